// services::RegistryStorage: one node of a storage tree (omu::IStorage) kept in
// the registry: a node is a key, a child node a subkey, a value a registry
// value. Made by services::RegistryStorageFactory (the root) and by
// AppendNode / GetNode (children), as Object<RegistryStorage, LocatorObjectFactory>.
//
// The node owns its key handle from a successful Open until its destruction;
// children hold keys of their own and may outlive their parent. Nothing is
// cached: every read and write goes to the registry at once, so Flush has
// nothing to do. A missing value or subkey gives 0x80010102, a subkey index
// past the last 0x80010100, a refusal of the registry 0x80000045. A child
// name must not be empty (0x80000046): that would name this node's own key.
//
// Names: GetName answers the key path the node was opened with (for the root
// the path after the root-key name) by the size-query protocol: a null buffer
// gives its length + 1; a buffer receives at most *size - 1 characters and a
// terminator, and *size becomes the larger of the given and the needed size
// (so a cut name shows as *size grown). GetNodeName and GetValueName copy as
// the enumerations do: *size in characters, the length copied on success,
// 0x80000044 when the name and its terminator do not fit.
//
// Values are written by the variant's tag: bool and integers of up to 32 bits
// as REG_DWORD, 64-bit integers and date-times as REG_QWORD, doubles as an
// 8-byte REG_BINARY, strings as REG_SZ, byte ranges and vectors as REG_BINARY;
// tags 0, 1, 13 and 17 write nothing. Reading converts into the tag the
// caller's variant names (a numeric text is parsed; a text that is not a
// number, or a double that is not 8 bytes, gives 0x8000005d); an empty
// variant takes the value's own type.
//
// Not thread-safe: a node is used by one thread at a time.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/serialization/storage/istorage.h"
#include "omu/types/basic_string.h"
#include "win32/registry.h"

namespace services {

class RegistryStorage : public omu::IStorage, public omu::ObjectRootEx<omu::StoreServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(omu::IStorage)

  explicit RegistryStorage(omu::IServiceLocator* locator);
  ~RegistryStorage() override;

  // Opens (closing any key held before) the key at path below parent, or,
  // with a null parent, the key that path names from its root-key name on.
  // With create set a missing key is created. view: 0, 1 or 2 (see above).
  omu::result_t Open(HKEY parent, const char* path, omu::uint8 view, bool create);

  omu::result_t AppendNode(const char* name, omu::IStorage** node) override;
  omu::result_t RemoveNode(const char* name) override;
  omu::result_t GetNode(omu::uint32 index, omu::IStorage** node) override;
  omu::result_t GetNode(const char* name, omu::IStorage** node) override;
  omu::result_t GetName(char* buffer, omu::uint32* size) override;
  omu::result_t GetNodesCount(omu::uint32* count) override;
  omu::result_t GetNodeName(omu::uint32 index, char* buffer, omu::uint32* size) override;
  omu::result_t GetValuesCount(omu::uint32* count) override;
  omu::result_t GetValueName(omu::uint32 index, char* buffer, omu::uint32* size) override;
  omu::result_t SetValue(const char* name, const omu::types::variant_t* value, omu::storage_option_t option) override;
  omu::result_t GetValue(omu::uint32 index, omu::types::variant_t* value, omu::storage_option_t option) override;
  omu::result_t GetValue(const char* name, omu::types::variant_t* value, omu::storage_option_t option) override;
  omu::result_t Flush() override;

 private:
  omu::result_t OpenChild(const char* name, bool create, omu::IStorage** node);
  omu::result_t ReadValueByName(const char* name, omu::types::variant_t* value, omu::storage_option_t option);

  HKEY m_key = nullptr;
  omu::types::string_t m_path;
  omu::uint8 m_view = 0;
};

}  // namespace services
