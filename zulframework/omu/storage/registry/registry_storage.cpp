/*
 * Presents a Windows registry key as a storage node: subkeys are child nodes and registry values
 * are the node's values. Open must succeed before the other methods are useful, as they work on
 * the key handle it stores. Children are separate objects with their own handle, opened relative
 * to this key and with the same view. Public methods that can throw run their body in Guarded,
 * which turns exceptions into result codes, while registry errors are returned as mapped codes.
 */
#include "omu/storage/registry/registry_storage.h"

#include <algorithm>
#include <cstring>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/object.h"
#include "omu/rtl/result.h"
#include "registry_value_io.h"
#include "root_keys.h"

namespace services {

using omu::result_t;
using omu::uint32;
using omu::types::variant_t;
namespace rs = registry_storage;

namespace {

// Name buffers of the index-based slots.
constexpr uint32 kNameBuffer = 256;

result_t Mapped(LSTATUS status) { return omu::ResultFromWin32Error(static_cast<uint32>(status)); }

// Throws instead of returning, so it may be used only in code that runs under Guarded.
void Require(bool condition, int line) {
  if (!condition) rs::ThrowInvalidArgument(line);
}

// Runs a slot's body; no exception leaves a slot.
template <class Body>
result_t Guarded(Body&& body) {
  try {
    return body();
  } catch (...) {
    return omu::ExceptionToResult();
  }
}

}  // namespace

RegistryStorage::RegistryStorage(omu::IServiceLocator* locator)
    : ObjectRootEx(locator), m_path(omu::Allocator<char>(GetAllocator())) {}

RegistryStorage::~RegistryStorage() {
  if (m_key) RegCloseKey(m_key);
}

result_t RegistryStorage::Open(HKEY parent, const char* path, omu::uint8 view, bool create) {
  return Guarded([&]() -> result_t {
    Require(path != nullptr, __LINE__);
    HKEY base = parent;
    const char* subkey = path;
    // Without a parent, the path itself must name a root key; MatchRootKey then supplies the base
    // and the rest of the path. With a parent, the path is taken relative to it.
    if (!parent && !rs::MatchRootKey(path, &base, &subkey)) return omu::errInvalidArgument;
    // The old key is closed before the new one is tried, so after a failed open the object has no
    // key. Clearing the member keeps the destructor from closing the same handle twice.
    if (m_key) {
      RegCloseKey(m_key);
      m_key = nullptr;
    }
    const REGSAM access = rs::AccessRights(view);
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(base, subkey, 0, access, &key);
    // Only a missing key leads to creation; other errors, such as denied access, are returned as
    // they are.
    if (status == ERROR_FILE_NOT_FOUND && create)
      status = RegCreateKeyExA(base, subkey, 0, nullptr, 0, access, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return Mapped(status);
    // The member takes the handle before the path is assigned; if that assignment throws, the
    // destructor still closes the key.
    m_key = key;
    m_path.assign(subkey);
    m_view = view;
    return omu::sOk;
  });
}

// Shared by AppendNode and both GetNode forms. It throws on null arguments, so callers wrap it in
// Guarded. On success the caller receives the child's reference; on failure *node stays null.
result_t RegistryStorage::OpenChild(const char* name, bool create, omu::IStorage** node) {
  Require(name != nullptr && node != nullptr, __LINE__);
  *node = nullptr;
  // An empty name would open this node's own key again, not a child.
  if (!*name) return omu::errInvalidArgument;
  using Node = omu::Object<RegistryStorage, omu::LocatorObjectFactory>;
  Node* child = nullptr;
  result_t result = Node::CreateInstance(GetServiceLocator(), &child);
  if (omu::Failed(result)) return result;
  result = child->Open(m_key, name, m_view, create);
  if (omu::Failed(result)) {
    // Drops the reference from CreateInstance, since the child that failed to open is not handed
    // out.
    child->Release();
    return result;
  }
  *node = child;
  return omu::sOk;
}

result_t RegistryStorage::AppendNode(const char* name, omu::IStorage** node) {
  return Guarded([&] { return OpenChild(name, true, node); });
}

result_t RegistryStorage::RemoveNode(const char* name) {
  return Guarded([&]() -> result_t {
    Require(name != nullptr, __LINE__);
    if (const auto deleteKeyEx = zulplatform::registry::LookUpDeleteKeyEx())
      return Mapped(deleteKeyEx(m_key, name, rs::ViewFlag(m_view), 0));
    // RegDeleteKeyA cannot be told which registry view to use. When a view is set and the extended
    // call is missing, throwing avoids deleting the key of the same name in the wrong view.
    if (rs::ViewFlag(m_view) != 0) throw omu::RuntimeError("registry_storage", __LINE__, omu::types::u16string_t());
    return Mapped(RegDeleteKeyA(m_key, name));
  });
}

result_t RegistryStorage::GetNode(uint32 index, omu::IStorage** node) {
  return Guarded([&]() -> result_t {
    Require(node != nullptr, __LINE__);
    // Registry key names have at most 255 characters, so the buffer holds any of them with its
    // terminator.
    char name[kNameBuffer];
    DWORD size = sizeof(name);
    const LSTATUS status = RegEnumKeyExA(m_key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return Mapped(status);
    return OpenChild(name, false, node);
  });
}

result_t RegistryStorage::GetNode(const char* name, omu::IStorage** node) {
  return Guarded([&] { return OpenChild(name, false, node); });
}

result_t RegistryStorage::GetName(char* buffer, uint32* size) {
  return Guarded([&]() -> result_t {
    Require(size != nullptr, __LINE__);
    const uint32 needed = static_cast<uint32>(m_path.size() + 1);
    // A null buffer asks for the size only, terminator included.
    if (!buffer) {
      *size = needed;
      return omu::sOk;
    }
    if (*size > 0) {
      // A short buffer gets a cut but terminated name, and *size then reports the full need: for
      // path "abc" and size 3, the buffer holds "ab", *size becomes 4 and the result is still
      // success. A larger *size is left as it was.
      const uint32 copied = std::min(*size - 1, needed - 1);
      std::memcpy(buffer, m_path.c_str(), copied);
      buffer[copied] = '\0';
    }
    *size = std::max(*size, needed);
    return omu::sOk;
  });
}

result_t RegistryStorage::GetNodesCount(uint32* count) {
  return Guarded([&]() -> result_t {
    Require(count != nullptr, __LINE__);
    DWORD subkeys = 0;
    const LSTATUS status = RegQueryInfoKeyA(m_key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return Mapped(status);
    *count = subkeys;
    return omu::sOk;
  });
}

result_t RegistryStorage::GetNodeName(uint32 index, char* buffer, uint32* size) {
  return Guarded([&]() -> result_t {
    Require(size != nullptr && (buffer != nullptr || *size == 0), __LINE__);
    // The size goes in as buffer capacity with the terminator and comes back as the name's length
    // without it. *size changes only on success.
    DWORD length = *size;
    const LSTATUS status = RegEnumKeyExA(m_key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return Mapped(status);
    *size = length;
    return omu::sOk;
  });
}

result_t RegistryStorage::GetValuesCount(uint32* count) {
  return Guarded([&]() -> result_t {
    Require(count != nullptr, __LINE__);
    DWORD values = 0;
    const LSTATUS status = RegQueryInfoKeyA(m_key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return Mapped(status);
    *count = values;
    return omu::sOk;
  });
}

result_t RegistryStorage::GetValueName(uint32 index, char* buffer, uint32* size) {
  return Guarded([&]() -> result_t {
    Require(size != nullptr && (buffer != nullptr || *size == 0), __LINE__);
    // Same size rule as in GetNodeName: capacity in, length without terminator out.
    DWORD length = *size;
    const LSTATUS status = RegEnumValueA(m_key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return Mapped(status);
    *size = length;
    return omu::sOk;
  });
}

result_t RegistryStorage::SetValue(const char* name, const variant_t* value, omu::storage_option_t option) {
  return Guarded([&]() -> result_t {
    Require(name != nullptr && value != nullptr, __LINE__);
    return rs::WriteValue(m_key, name, *value, option, GetAllocator());
  });
}

result_t RegistryStorage::GetValue(uint32 index, variant_t* value, omu::storage_option_t option) {
  return Guarded([&]() -> result_t {
    Require(value != nullptr, __LINE__);
    char name[kNameBuffer];
    uint32 size = sizeof(name);
    // Finds the name at this index, then reads by name. Any failure here, including an index past
    // the end or a name too long for the buffer, gives the same general error.
    if (omu::Failed(GetValueName(index, name, &size))) return omu::errUnspecified;
    return ReadValueByName(name, value, option);
  });
}

result_t RegistryStorage::GetValue(const char* name, variant_t* value, omu::storage_option_t option) {
  return Guarded([&] { return ReadValueByName(name, value, option); });
}

// Common end of both GetValue forms; its check throws, so it too must run under Guarded.
result_t RegistryStorage::ReadValueByName(const char* name, variant_t* value, omu::storage_option_t option) {
  Require(name != nullptr && value != nullptr, __LINE__);
  return rs::ReadValue(m_key, name, value, option, GetAllocator());
}

// This class keeps no pending writes of its own, as SetValue passes each value straight to
// WriteValue, so there is nothing to do.
result_t RegistryStorage::Flush() { return omu::sOk; }

}  // namespace services
