// Opening the root of an XML storage tree from its sources.
#include <string>

#include "omu/fileio/file_open.h"
#include "omu/result_codes.h"
#include "omu/rtl/check.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/result.h"
#include "omu/storage/xml/xml_storage.h"
#include "omu/text/conversions.h"
#include "omu/trace/trace.h"
#include "xml_document.h"
#include "xml_names.h"

namespace services {

using omu::sOk;
using result_t = omu::result_t;

namespace {

// Names the root element when a writable source is empty; CreateNew takes its name from the
// caller.
constexpr const char* kDefaultRootName = "root";

// Runs an opening step; a failure leaves the object with nothing to save.
template <class F>
result_t Opening(std::unique_ptr<xml::XmlDocument>& document, F&& body) noexcept {
  result_t result = omu::errUnexpected;
  try {
    document.reset(new xml::XmlDocument);
    result = body();
  } catch (...) {
    result = omu::ExceptionToResult();
  }
  // The storage object outlives the failed open, and its destructor saves a changed document that
  // has a target; without a target it cannot overwrite the source.
  if (omu::Failed(result) && document) document->ClearTarget();
  return result;
}

// Both callers run inside Opening, which turns an exception raised by this check into a result
// code.
std::string ToUtf8(const omu::types::u16string_t& text) {
  omu::types::string_t narrow;
  OMU_CHECK_SUCCEEDED(omu::text::detail::ConvertUtf16ToMbcs(text.data(), text.data() + text.size(), narrow));
  return std::string(narrow.data(), narrow.size());
}

}  // namespace

result_t XmlStorage::Parse(const char* text, XmlParseError* error) {
  const result_t parsed = m_document->Parse(text, error, GetTracer());
  if (omu::Failed(parsed)) return parsed;
  // m_element is set only after a successful parse, and its address is registered just as
  // OpenChild does for a child.
  m_element = m_document->RootElement();
  m_document->Register(m_element, &m_element);
  return sOk;
}

void XmlStorage::StartNewDocument(const char* rootXmlName) {
  m_document->StartNew(rootXmlName);
  m_element = m_document->RootElement();
  m_document->Register(m_element, &m_element);
  // A new document counts as changed from the start, so it is written to its target even if the
  // caller adds nothing.
  m_document->MarkChanged();
}

// Reads the whole stream into text, which must be empty on entry. An empty stream succeeds and
// leaves text empty; the caller decides whether that means a new document or an error.
result_t XmlStorage::ReadStream(omu::IIO* io, std::string* text, XmlParseError* error) {
  omu::uint64 size = 0;
  omu::detail::CheckSucceeded(io->GetSize(&size), "io->GetSize(ioSize)", __FILE__, __LINE__);
  if (size == 0) return sOk;
  // The whole stream and a terminating zero must fit one 32-bit read.
  if (size >= 0xFFFFFFFFu) return omu::errInvalidSize;
  // Reading starts at the beginning wherever the caller left the position.
  omu::detail::CheckSucceeded(io->Seek(omu::io_seek_method::Begin, 0, nullptr),
                              "io->Seek(omu::io_seek_method::Begin, 0, NULL)", __FILE__, __LINE__);
  // One byte more than the content is allocated and cut off again after the read: a stream of 10
  // bytes gets an 11-byte buffer and ends as a 10-byte string.
  text->assign(static_cast<std::size_t>(size) + 1, '\0');
  omu::uint32 read = 0;
  const result_t result = io->Read(&(*text)[0], static_cast<omu::uint32>(size), &read);
  if (omu::Failed(result)) {
    // The error record must be filled before CheckSucceeded, which leaves the function by
    // exception. Row and column are 0 because no text position is involved.
    if (error) {
      error->message = omu::text::ToUtf16("Can't read from IO object. Error code: ");
      error->message.append(omu::GetResultCodeText(result));
      error->row = 0;
      error->column = 0;
    }
    omu::detail::CheckSucceeded(result, "result", __FILE__, __LINE__);
  }
  // A short read is a failure; parsing part of the document and saving it later would lose the
  // rest.
  if (read < size) return omu::errUnexpected;
  text->resize(read);
  // A zero byte would end the text early; the rest would be lost at the next save.
  if (text->find('\0') != std::string::npos) {
    OMU_TRACE(GetTracer(), 300) << "XML storage: the document holds a zero byte";
    return omu::errMediaError;
  }
  return sOk;
}

result_t XmlStorage::OpenText(const char* text) {
  return Opening(m_document, [&]() -> result_t {
    if (!text) return omu::errInvalidArgument;
    // No target is set in this method, so the storage has nowhere to save to and is read-only.
    m_readOnly = true;
    return Parse(text, nullptr);
  });
}

result_t XmlStorage::OpenWideText(omu::types::u16string_t* text, bool readOnly) {
  return Opening(m_document, [&]() -> result_t {
    if (!text) return omu::errInvalidArgument;
    m_readOnly = readOnly;
    if (text->empty()) {
      // An empty source can only lead to a new document, which makes no sense for a reader, so it
      // is refused.
      if (readOnly) return omu::errUnspecified;
      StartNewDocument(kDefaultRootName);
    } else {
      // The temporary UTF-8 string lives until the end of this statement, which covers the whole
      // parse.
      const result_t parsed = Parse(ToUtf8(*text).c_str(), nullptr);
      if (omu::Failed(parsed)) return parsed;
    }
    // The caller's string is both source and save target, so it has to live as long as the storage
    // can save. It is set last, after the steps that can fail.
    m_document->SetTarget(text);
    return sOk;
  });
}

result_t XmlStorage::OpenFile(const omu::types::u16string_t& fileName, bool readOnly) {
  return Opening(m_document, [&]() -> result_t {
    m_readOnly = readOnly;
    std::string path = ToUtf8(fileName);
    std::string text;
    {
      // The inner block releases the file object before the path becomes the save target, so the
      // reader does not hold the file open.
      omu::objptr_t<omu::IIO> file;
      const result_t createResult =
          omu::OpenFileIO(path.c_str(), omu::FileAccess::Read, omu::FileDisposition::OpenExisting, file.Ref());
      // A missing file is treated like an empty one: text stays empty, and a writable open starts
      // a new document that reaches the disk at the first save. Other errors leave by exception.
      if (createResult != omu::errFileNotFound) {
        omu::detail::CheckSucceeded(createResult, "createResult", __FILE__, __LINE__);
        const result_t read = ReadStream(file.Get(), &text, nullptr);
        if (omu::Failed(read)) return read;
      }
    }
    if (text.empty()) {
      if (readOnly) return omu::errUnspecified;
      StartNewDocument(kDefaultRootName);
    } else {
      const result_t parsed = Parse(text.c_str(), nullptr);
      if (omu::Failed(parsed)) return parsed;
    }
    m_document->SetTarget(std::move(path));
    return sOk;
  });
}

// Opens a storage over an IO object that also becomes the save target. emptyIsNew decides whether
// an empty stream may start a new document.
result_t XmlStorage::OpenStream(omu::IIO* io, bool readOnly, bool emptyIsNew, XmlParseError* error) {
  return Opening(m_document, [&]() -> result_t {
    if (!io) return omu::errInvalidArgument;
    m_readOnly = readOnly;
    std::string text;
    const result_t read = ReadStream(io, &text, error);
    if (omu::Failed(read)) return read;
    if (text.empty()) {
      // This test comes first, so without emptyIsNew an empty stream gives errUnexpected whether
      // or not the open is read-only.
      if (!emptyIsNew) return omu::errUnexpected;
      if (readOnly) return omu::errUnspecified;
      StartNewDocument(kDefaultRootName);
    } else {
      const result_t parsed = Parse(text.c_str(), error);
      if (omu::Failed(parsed)) return parsed;
    }
    m_document->SetTarget(io);
    return sOk;
  });
}

// Starts a document without reading io, so content already in the stream is not looked at. The new
// document is written on Flush or at the last release.
result_t XmlStorage::CreateNew(omu::IIO* io, const char* rootName) {
  return Opening(m_document, [&]() -> result_t {
    if (!io || !rootName || !*rootName) return omu::errInvalidArgument;
    const std::string xmlName = xml::XmlNameOf(rootName);
    // The check is made on the translated name, since that is what goes into the document.
    if (!xml::IsWritableXmlName(xmlName)) return omu::errInvalidArgument;
    StartNewDocument(xmlName.c_str());
    m_document->SetTarget(io);
    return sOk;
  });
}

}  // namespace services
