#include "omu/storage/json/json_storage.h"

#include <cstring>
#include <new>

#include "json_value_codec.h"
#include "omu/fileio/stream_content.h"
#include "omu/rtl/result_boundary.h"
#include "omu/rtl/object.h"
#include "omu/serialization/storage/name_buffer.h"
#include "omu/storage/json/json_text.h"

namespace services {

using omu::result_t;
using omu::uint32;
using omu::types::string_t;
using omu::types::variant_t;

namespace {

using NodeObject = omu::Object<JsonStorage, omu::SimpleObjectFactory>;

constexpr char kUniqueId[] = "unique_id";
// The most one stream Write is asked to take.
constexpr uint32 kWriteChunk = 0x10000000;

// Decides whether a first name starts a list: 0 and 000 do, while 1, 10 and the empty name do not.
bool IsAllZeros(const char* name) {
  if (!*name) return false;
  for (; *name; ++name)
    if (*name != '0') return false;
  return true;
}

result_t CopyRange(JsonRange name, char* buffer, uint32* size) {
  return omu::storage::CopyNameBounded(name.begin, static_cast<std::size_t>(name.end - name.begin), buffer, size);
}

// The text a converter gives for value, asking again with the size it needs.
result_t ConvertToText(omu::IStorageValueConverter* converter, const variant_t& value, string_t* text) {
  char small[64];
  uint32 size = sizeof(small);
  result_t result = converter->ToText(&value, small, &size);
  if (result == omu::sOk) {
    // The text ends at the first zero byte, or at the end of the buffer if there is none.
    text->append(small, static_cast<string_t::size_type>(strnlen(small, sizeof(small))));
    return result;
  }
  // Just one code leads to a second try, and size must by then hold the room the converter needs.
  // A second failure is returned as it is.
  if (result != omu::errBufferTooSmall || size == 0) return result;
  string_t buffer(static_cast<string_t::size_type>(size), '\0');
  result = converter->ToText(&value, buffer.data(), &size);
  if (result == omu::sOk) text->append(buffer.data(), static_cast<string_t::size_type>(strnlen(buffer.data(), buffer.size())));
  return result;
}

}  // namespace

JsonStorage::~JsonStorage() {
  if (m_owner) m_owner->Unhold(m_held);
}

result_t JsonStorage::Container(JsonContainer** container) noexcept {
  *container = nullptr;
  JsonRange text{};
  if (JsonContainer::IsRemoved(m_item) || m_owner->TextOf(m_item, &text)) return omu::errInvalidState;
  *container = JsonContainer::ContainerOf(m_item);
  return omu::sOk;
}

JsonContainer* JsonStorage::ReplaceContainer(bool list) { return m_owner->SetEmptyContainer(m_item, list); }

bool JsonStorage::Removed() const noexcept { return JsonContainer::IsRemoved(m_item); }

void JsonStorage::Attach(JsonStorage* parent, JsonContainer* owner, JsonItem* item, JsonRange name) {
  m_name.assign(name.begin, static_cast<string_t::size_type>(name.end - name.begin));
  m_root = parent->m_root;
  m_parent = static_cast<omu::IStorage*>(parent);
  m_depth = parent->m_depth + 1;
  m_held = owner->Hold(item);
  m_owner = owner;
  m_item = item;
}

void JsonStorage::AppendPath(string_t* path) const {
  if (!m_parent) return;
  static_cast<const JsonStorage*>(m_parent.Get())->AppendPath(path);
  if (!path->empty()) path->push_back('.');
  path->append(m_name.data(), m_name.size());
}

result_t JsonStorage::EnsureContainer(const char* firstName, JsonContainer** container) {
  const result_t found = Container(container);
  if (found != omu::sOk) return found;
  // A node's first child or value decides its kind; an empty container (an
  // appended node, or [] or {} read from a document) takes the kind asked for.
  if (*container && (*container)->Size() > 0) return omu::sOk;
  if (!*firstName) return omu::errInvalidArgument;
  const bool wantsList = IsAllZeros(firstName);
  if (*container && (*container)->IsList() == wantsList) return omu::sOk;
  *container = ReplaceContainer(wantsList);
  return omu::sOk;
}

result_t JsonStorage::OpenChild(JsonContainer* owner, JsonItem* item, JsonRange name, omu::IStorage** node) {
  omu::objptr_t<JsonStorage> child;
  const result_t created = NodeObject::CreateInstance(GetServiceLocator(), child.Ref());
  if (created != omu::sOk) return created;
  child->Attach(this, owner, item, name);
  *node = child.Detach();
  return omu::sOk;
}

result_t JsonStorage::AppendNode(const char* name, omu::IStorage** node) {
  if (!name || !node) return omu::errInvalidArgument;
  *node = nullptr;
  return omu::ResultBoundary([&]() -> result_t {
    JsonContainer* container = nullptr;
    const result_t current = Container(&container);
    if (current != omu::sOk) return current;
    // The reader reads no deeper, so such a tree could not be read back.
    if (m_depth >= kJsonMaxDepth) return omu::errUnexpected;
    const result_t made = EnsureContainer(name, &container);
    if (made != omu::sOk) return made;
    const JsonRange range = MakeJsonRange(name);
    // The new node is an empty container at once, so that it counts, is found
    // and is removed as a node, also when nothing is ever put into it.
    JsonItem* item = nullptr;
    const result_t added = container->AddContainerItem(range, false, &item);
    if (added != omu::sOk) return added;
    return OpenChild(container, item, range, node);
  });
}

result_t JsonStorage::RemoveNode(const char* name) {
  if (!name) return omu::errInvalidArgument;
  return omu::ResultBoundary([&]() -> result_t {
    JsonContainer* container = nullptr;
    const result_t found = Container(&container);
    if (found != omu::sOk) return found;
    // Nothing was ever put into this node, so there is nothing to remove.
    if (!container) return omu::errNotFound;
    // A list answers sFalse for a position past its end, and that is passed on unchanged.
    return container->Remove(MakeJsonRange(name));
  });
}

result_t JsonStorage::ItemAtIndex(uint32 index, bool containers, string_t* nameBuffer, JsonRange* name,
                                  JsonContainer** owner, JsonItem** item) {
  const result_t found = Container(owner);
  if (found != omu::sOk) return found;
  if (!*owner || (*owner)->ItemAt(index, containers, nameBuffer, name, item) != omu::sOk) return omu::errNotFound;
  return omu::sOk;
}

result_t JsonStorage::ItemNamed(JsonRange name, JsonContainer** owner, JsonItem** item) {
  const result_t found = Container(owner);
  if (found != omu::sOk) return found;
  if (!*owner) return omu::errNotFound;
  const result_t result = (*owner)->FindItem(name, item);
  return result == omu::sFalse ? omu::errNotFound : result;
}

result_t JsonStorage::CountItems(bool containers, uint32* count) {
  if (!count) return omu::errInvalidArgument;
  JsonContainer* container = nullptr;
  const result_t found = Container(&container);
  if (found != omu::sOk) return found;
  // A node without a container is simply empty, so its count is 0 and not an error.
  if (!container) {
    *count = 0;
    return omu::sOk;
  }
  return container->Count(count, containers);
}

result_t JsonStorage::CopyItemName(uint32 index, bool containers, char* buffer, uint32* size) {
  if (!buffer || !size || *size == 0) return omu::errInvalidArgument;
  return omu::ResultBoundary([&]() -> result_t {
    string_t nameBuffer;
    JsonRange name{};
    JsonContainer* owner = nullptr;
    JsonItem* item = nullptr;
    const result_t found = ItemAtIndex(index, containers, &nameBuffer, &name, &owner, &item);
    return found != omu::sOk ? found : CopyRange(name, buffer, size);
  });
}

result_t JsonStorage::GetNode(uint32 index, omu::IStorage** node) {
  if (!node) return omu::errInvalidArgument;
  *node = nullptr;
  return omu::ResultBoundary([&]() -> result_t {
    string_t nameBuffer;
    JsonRange name{};
    JsonContainer* owner = nullptr;
    JsonItem* item = nullptr;
    const result_t found = ItemAtIndex(index, true, &nameBuffer, &name, &owner, &item);
    return found != omu::sOk ? found : OpenChild(owner, item, name, node);
  });
}

result_t JsonStorage::GetNode(const char* name, omu::IStorage** node) {
  if (!name || !node) return omu::errInvalidArgument;
  *node = nullptr;
  return omu::ResultBoundary([&]() -> result_t {
    const JsonRange range = MakeJsonRange(name);
    JsonContainer* owner = nullptr;
    JsonItem* item = nullptr;
    const result_t found = ItemNamed(range, &owner, &item);
    if (found != omu::sOk) return found;
    if (!JsonContainer::ContainerOf(item)) return omu::errNotFound;
    return OpenChild(owner, item, range, node);
  });
}

result_t JsonStorage::GetName(char* buffer, uint32* size) {
  if (Removed()) return omu::errInvalidState;
  return omu::ResultBoundary([&]() -> result_t {
    string_t path;
    AppendPath(&path);
    return omu::storage::CopyNameBounded(path.data(), path.size(), buffer, size);
  });
}

result_t JsonStorage::GetNodesCount(uint32* count) { return CountItems(true, count); }

result_t JsonStorage::GetValuesCount(uint32* count) { return CountItems(false, count); }

result_t JsonStorage::GetNodeName(uint32 index, char* buffer, uint32* size) {
  return CopyItemName(index, true, buffer, size);
}

result_t JsonStorage::GetValueName(uint32 index, char* buffer, uint32* size) {
  return CopyItemName(index, false, buffer, size);
}

result_t JsonStorage::SetValue(const char* name, const variant_t* value, omu::storage_option_t option) {
  if (!name || !value) return omu::errInvalidArgument;
  if (Removed()) return omu::errInvalidState;
  if (m_root->Settings().skipUniqueId && std::strcmp(name, kUniqueId) == 0) return omu::sOk;
  return omu::ResultBoundary([&]() -> result_t {
    JsonContainer* container = nullptr;
    const result_t made = EnsureContainer(name, &container);
    if (made != omu::sOk) return made;
    string_t text(omu::Allocator<char>(m_root->ValueAllocator()));
    bool quoted = true;
    const result_t encoded =
        option ? ConvertToText(reinterpret_cast<omu::IStorageValueConverter*>(option), *value, &text)
               : json_detail::EncodeJsonValue(*value, &text, &quoted);
    if (encoded != omu::sOk) return encoded;
    const JsonRange range = MakeJsonRange(name);
    const JsonRange textRange{text.data(), text.data() + text.size()};
    // The first item of that name takes the value; a name not there yet is added.
    JsonItem* item = nullptr;
    if (container->FindItem(range, &item) == omu::sOk && item) {
      container->SetText(item, textRange, quoted);
      return omu::sOk;
    }
    return container->AddTextItem(range, textRange, quoted, &item);
  });
}

result_t JsonStorage::Decode(const JsonContainer* owner, const JsonItem* item, variant_t* value,
                             omu::storage_option_t option) {
  JsonRange text{};
  if (!owner->TextOf(item, &text)) return omu::errNotFound;
  const std::size_t length = static_cast<std::size_t>(text.end - text.begin);
  if (option) {
    return reinterpret_cast<omu::IStorageValueConverter*>(option)->FromText(text.begin, static_cast<uint32>(length),
                                                                           value);
  }
  return json_detail::DecodeJsonValue(text.begin, length, value);
}

result_t JsonStorage::GetValue(uint32 index, variant_t* value, omu::storage_option_t option) {
  if (!value) return omu::errInvalidArgument;
  return omu::ResultBoundary([&]() -> result_t {
    string_t nameBuffer;
    JsonRange name{};
    JsonContainer* owner = nullptr;
    JsonItem* item = nullptr;
    const result_t found = ItemAtIndex(index, false, &nameBuffer, &name, &owner, &item);
    return found != omu::sOk ? found : Decode(owner, item, value, option);
  });
}

result_t JsonStorage::GetValue(const char* name, variant_t* value, omu::storage_option_t option) {
  if (!name || !value) return omu::errInvalidArgument;
  return omu::ResultBoundary([&]() -> result_t {
    JsonContainer* owner = nullptr;
    JsonItem* item = nullptr;
    const result_t found = ItemNamed(MakeJsonRange(name), &owner, &item);
    if (found == omu::errInvalidState) return found;
    return found != omu::sOk ? omu::errNotFound : Decode(owner, item, value, option);
  });
}

result_t JsonStorage::Flush() {
  if (Removed()) return omu::errInvalidState;
  return omu::ResultBoundary([&]() -> result_t { return m_root->WriteDocument(); });
}

// The root serves as its own m_root. It does not go through Attach, so m_rootReference is not
// pointed back at itself.
JsonStorageRoot::JsonStorageRoot(omu::IServiceLocator* locator) : JsonStorage(locator) { m_root = this; }

JsonStorageRoot::~JsonStorageRoot() {
  if (m_document) m_document->Destroy();
}

result_t JsonStorageRoot::Container(JsonContainer** container) noexcept {
  *container = nullptr;
  if (m_document && m_document->IsScalar()) return omu::errInvalidState;
  *container = static_cast<JsonContainer*>(m_document);
  return omu::sOk;
}

JsonContainer* JsonStorageRoot::ReplaceContainer(bool list) {
  omu::IAllocator* allocator = ValueAllocator();
  JsonContainer* made = list ? static_cast<JsonContainer*>(MakeJsonList(allocator))
                             : static_cast<JsonContainer*>(MakeJsonHash(allocator));
  if (m_document) m_document->Destroy();
  m_document = made;
  return made;
}

result_t JsonStorageRoot::Bind(omu::IIO* target, const JsonStorageSettings* settings) {
  m_settings = settings ? *settings : kDefaultJsonStorageSettings;
  m_stream = target;
  // The document starts where the stream stands now; WriteDocument returns to this place and
  // leaves the bytes before it alone.
  m_origin = 0;
  if (target) {
    const result_t position = target->GetPosition(&m_origin);
    if (position != omu::sOk) return position;
  }
  return omu::sOk;
}

result_t JsonStorageRoot::Load(omu::IIO* source) {
  JsonInputIO input(source);
  // The parser fills m_document directly, so a partial tree left by a failed read is freed by the
  // destructor.
  const result_t read = JsonParseValue(&input, &m_document, ValueAllocator());
  if (read != omu::sOk) return read;
  // A storage node has to be able to hold children, so a document that is a bare value such as 42
  // is refused.
  if (m_document && m_document->IsScalar()) return omu::errUnexpected;
  return omu::sOk;
}

result_t JsonStorageRoot::WriteDocument() {
  if (!m_document || !m_stream) return omu::errInvalidState;
  string_t text;
  JsonOutput<string_t> out(&text);
  const JsonFormat format{m_settings.format, m_settings.step, m_settings.arrow};
  const result_t written = WriteJsonValue(m_document, &out, false, 0, format);
  if (written != omu::sOk) return written;

  // The new document replaces the old one whole or not at all where the stream allows it.
  const omu::StreamContentResult replaced =
      omu::ReplaceStreamContent(m_stream.Get(), m_origin, text.data(), text.size(), kWriteChunk);
  return replaced.failed == omu::StreamStep::kShortWrite ? omu::errOutOfMemory : replaced.result;
}

}  // namespace services
