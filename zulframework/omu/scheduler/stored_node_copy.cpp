#include "stored_node_copy.h"

#include <cstring>

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "omu/types/variant.h"

namespace omu {
namespace scheduler {
namespace detail {
namespace {

constexpr uint32 kNameCapacity = 256;
constexpr int kMaxDepth = 64;

// Reads a name through either protocol of the storages: a bounded copy says
// when it cut the name, a size query fills the buffer without saying, so a
// full buffer counts as a name too long.
template <class Reader>
result_t ReadName(Reader read, char (&name)[kNameCapacity]) {
  uint32 size = kNameCapacity;
  name[0] = 0;
  const result_t result = read(name, &size);
  if (Failed(result)) return result;
  name[kNameCapacity - 1] = 0;
  return std::strlen(name) + 1 >= kNameCapacity ? errBufferTooSmall : sOk;
}

// The value as stored; a storage that hands out values only in a type the
// caller names (one that keeps them as text) gives it as text, which reads
// back as any type the text can stand for.
result_t ReadValue(IStorage* from, uint32 index, types::variant_t* value) {
  const result_t stored = from->GetValue(index, value, 0);
  if (Succeeded(stored)) return stored;
  value->assign(types::string_t());
  return from->GetValue(index, value, 0);
}

result_t CopyAt(IStorage* from, IStorage* to, int depth) {
  if (depth > kMaxDepth) return errUnspecified;
  char name[kNameCapacity];
  uint32 count = 0;
  result_t result = from->GetValuesCount(&count);
  for (uint32 i = 0; Succeeded(result) && i < count; ++i) {
    result = ReadName([&](char* buffer, uint32* size) { return from->GetValueName(i, buffer, size); }, name);
    types::variant_t value;
    if (Succeeded(result)) result = ReadValue(from, i, &value);
    if (Succeeded(result)) result = to->SetValue(name, &value, 0);
  }
  if (Succeeded(result)) result = from->GetNodesCount(&count);
  for (uint32 i = 0; Succeeded(result) && i < count; ++i) {
    result = ReadName([&](char* buffer, uint32* size) { return from->GetNodeName(i, buffer, size); }, name);
    objptr_t<IStorage> source;
    objptr_t<IStorage> target;
    if (Succeeded(result)) result = from->GetNode(i, source.Ref());
    if (Succeeded(result)) result = to->AppendNode(name, target.Ref());
    if (Succeeded(result) && (!source.Get() || !target.Get())) result = errUnspecified;
    if (Succeeded(result)) result = CopyAt(source.Get(), target.Get(), depth + 1);
  }
  return Failed(result) ? result : sOk;
}

}  // namespace

result_t CopyStoredNode(IStorage* from, IStorage* to) { return CopyAt(from, to, 0); }

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
