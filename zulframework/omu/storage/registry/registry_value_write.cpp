/*
 * Stores a variant as a registry value whose type follows from the variant's base tag. WriteValue
 * passes narrow data through SetRaw and UTF-16 text through SetWideString; with a converter,
 * WriteConverted stores the text it produces instead. The integer widths and text terminators
 * written here are what the readers in this directory expect back. ThrowInvalidArgument is defined
 * here too, for use by the reading side.
 */
#include <cstring>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/result.h"
#include "omu/text/conversions.h"
#include "registry_value_io.h"

namespace services {
namespace registry_storage {

using omu::result_t;
using omu::uint32;
using omu::types::variant_t;
namespace vt = omu::types;

void ThrowInvalidArgument(int line) { throw omu::InvalidArgumentException("registry_storage", line); }

namespace {

result_t SetRaw(HKEY key, const char* name, DWORD type, const void* data, std::size_t size) {
  // The registry takes the length as a 32-bit DWORD; a larger size would be cut silently by the
  // cast below.
  if (size > 0xFFFFFFFFu) return omu::errInvalidArgument;
  return omu::ResultFromWin32Error(static_cast<uint32>(
      RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size))));
}

result_t SetDword(HKEY key, const char* name, uint32 value) { return SetRaw(key, name, REG_DWORD, &value, 4); }

result_t SetQword(HKEY key, const char* name, omu::uint64 value) { return SetRaw(key, name, REG_QWORD, &value, 8); }

result_t SetWideString(HKEY key, const char* name, const vt::u16string_t& text) {
  // The W form of the call is needed to store UTF-16 text unchanged, and it wants the name in
  // UTF-16 as well.
  vt::u16string_t wideName;
  const result_t converted = omu::text::detail::ConvertMbcsToUtf16(name, name + std::strlen(name), wideName);
  if (omu::Failed(converted)) return converted;
  // The length counts bytes and includes the terminator: a text of 2 units takes (2 + 1) * 2 = 6
  // bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
  if (bytes > 0xFFFFFFFFu) return omu::errInvalidArgument;
  return omu::ResultFromWin32Error(static_cast<uint32>(RegSetValueExW(
      key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(bytes))));
}

// The converter's text of value as REG_SZ; a second call with a buffer of the
// size the first one asked for.
result_t WriteConverted(HKEY key, const char* name, const variant_t& value, omu::IStorageValueConverter* converter,
                        omu::IAllocator* allocator) {
  char local[256];
  // In: the room in the buffer. When the converter answers errBufferTooSmall, it holds the size
  // needed and sets the length of the second buffer.
  uint32 size = sizeof(local);
  result_t result = converter->ToText(&value, local, &size);
  // Guarantees an end for strnlen, whatever the converter wrote. The stored text is thus at most
  // 255 characters plus its terminator.
  local[sizeof(local) - 1] = '\0';
  if (result != omu::errBufferTooSmall) {
    if (omu::Failed(result)) return result;
    return SetRaw(key, name, REG_SZ, local, ::strnlen(local, sizeof(local) - 1) + 1);
  }
  // Without a size there is nothing to allocate for a second attempt.
  if (size == 0) return omu::errUnspecified;
  vt::string_t buffer{omu::Allocator<char>(allocator)};
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return omu::errUnspecified;
  }
  uint32 again = size;
  // There is no third attempt; a failure of this call goes back to the caller. The count passed in
  // is a copy, because size is still needed to bound the strnlen below.
  result = converter->ToText(&value, buffer.data(), &again);
  if (omu::Failed(result)) return result;
  return SetRaw(key, name, REG_SZ, buffer.c_str(), ::strnlen(buffer.c_str(), size) + 1);
}

}  // namespace

result_t WriteValue(HKEY key, const char* name, const variant_t& value, omu::storage_option_t option,
                    omu::IAllocator* allocator) {
  if (option) return WriteConverted(key, name, value, reinterpret_cast<omu::IStorageValueConverter*>(option), allocator);
  switch (value.base_tag()) {
    // Nothing is written for these, and a value already stored under the name is not removed.
    case vt::vtEmpty:
    case vt::vtNull:
    case vt::vtObject:
    case vt::vtRecord:
      return omu::sOk;
    case vt::vtBool:
      // Any non-zero byte is normalised to 1.
      return SetDword(key, name, *static_cast<const unsigned char*>(value.value_ptr()) != 0 ? 1 : 0);
    // Signed types are sign-extended to 32 bits first: int8 -1 is stored as 0xFFFFFFFF, and
    // reading it back into an int8 truncates it to -1 again. Unsigned types are zero-extended, so
    // uint8 255 is stored as 255.
    case vt::vtInt8: return SetDword(key, name, static_cast<uint32>(static_cast<omu::int32>(value.as<omu::int8>())));
    case vt::vtInt16: return SetDword(key, name, static_cast<uint32>(static_cast<omu::int32>(value.as<omu::int16>())));
    case vt::vtInt32: return SetDword(key, name, static_cast<uint32>(value.as<omu::int32>()));
    case vt::vtUInt32: return SetDword(key, name, value.as<uint32>());
    case vt::vtUInt8: return SetDword(key, name, value.as<omu::uint8>());
    case vt::vtUInt16: return SetDword(key, name, value.as<omu::uint16>());
    case vt::vtInt64: return SetQword(key, name, static_cast<omu::uint64>(value.as<omu::int64>()));
    case vt::vtUInt64:
    case vt::vtDateTime:
      return SetQword(key, name, value.as<omu::uint64>());
    case vt::vtDouble: return SetRaw(key, name, REG_BINARY, value.value_ptr(), sizeof(double));
    case vt::vtString: {
      const vt::string_t& text = value.as<vt::string_t>();
      // The extra byte stores the terminator. A 0 inside the text is stored too, but
      // ReadNarrowText stops at it.
      return SetRaw(key, name, REG_SZ, text.c_str(), text.size() + 1);
    }
    case vt::vtU16String: return SetWideString(key, name, value.as<vt::u16string_t>());
    case vt::vtByteRange: {
      const vt::byte_range_t& range = value.as<vt::byte_range_t>();
      return SetRaw(key, name, REG_BINARY, range.begin, static_cast<std::size_t>(range.end - range.begin));
    }
    case vt::vtByteVector: {
      const vt::byte_vector_t& bytes = value.as<vt::byte_vector_t>();
      return SetRaw(key, name, REG_BINARY, bytes.data(), bytes.size());
    }
    default:
      return omu::errInvalidType;
  }
}

}  // namespace registry_storage
}  // namespace services
