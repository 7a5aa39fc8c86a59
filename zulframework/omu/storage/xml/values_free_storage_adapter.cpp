/*
 * Presents an inner storage, in which values are kept as child elements, as a storage with
 * separate nodes and values. Walk sorts the inner children into the two kinds and names them;
 * ChildAt and ChildNamed find one either by walking or through a cache per kind, and the interface
 * methods build on these. Changes clear the cache of the kind concerned. Attach must come first,
 * because the storage operations use m_inner unchecked. Helpers throw on inner failures, and
 * Guarded turns that into result codes at the interface.
 */
#include "omu/storage/xml/values_free_storage_adapter.h"

#include <cstdio>
#include <cstring>

#include "omu/result_codes.h"
#include "omu/rtl/check.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/object.h"
#include "omu/serialization/storage/name_buffer.h"
#include "omu/types/variant.h"

namespace omu {

using types::variant_t;

namespace {

using Adapter = Object<ValuesFreeStorageAdapter, SimpleObjectFactory>;

// The one value kept directly on the inner node; reads and writes of this name go straight to it.
constexpr const char* kUniqueId = "unique_id";
// Put on a new node so that, while it has no content, IsValueChild does not take it for a value.
constexpr const char* kEmptyMarker = "empty";
constexpr const char* kItem = "item";

// Decides between a name and a position. Whatever does not begin with an ASCII letter is a
// position, so "7", "_x" and an empty name are all stored as "item" elements.
bool BeginsWithLetter(const char* name) {
  return (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
}

// The inner name of a value or node: itself, or "item" for a position.
const char* LayoutName(const char* name) { return BeginsWithLetter(name) ? name : kItem; }

types::string_t PositionName(uint32 position) {
  // Four is the minimum width: 7 gives "0007" and 12345 gives "12345". The largest uint32 has ten
  // digits, so the buffer suffices.
  char text[16];
  std::snprintf(text, sizeof text, "%04u", position);
  return types::string_t(text);
}

// The "%04u" form a position name is reported under; false for a name that
// gives no position (negative).
bool NormalPositionName(const char* name, types::string_t* out) {
  int position = 0;
  // Text without a leading number counts as position 0. "7" and "0007" both become "0007", "12abc"
  // becomes "0012" and "_x" becomes "0000".
  if (std::sscanf(name, "%d", &position) != 1) position = 0;
  if (position < 0) return false;
  *out = PositionName(static_cast<uint32>(position));
  return true;
}

// The name of the inner child at index, whatever its length.
types::string_t InnerChildName(IStorage* inner, uint32 index) {
  char local[128];
  uint32 size = sizeof local;
  OMU_CHECK_SUCCEEDED(inner->GetNodeName(index, local, &size));
  // Names up to 126 characters are done with one call. A longer one might have been cut at the end
  // of the local buffer, so its size is asked for and it is read again into a string of that size.
  if (size + 1 < sizeof local) return types::string_t(local, size);
  uint32 needed = 0;
  OMU_CHECK_SUCCEEDED(inner->GetNodeName(index, nullptr, &needed));
  types::string_t name(needed, '\0');
  uint32 room = needed;
  OMU_CHECK_SUCCEEDED(inner->GetNodeName(index, &name[0], &room));
  name.resize(room);
  return name;
}

// Every operation: inner failures travel as check failures and come back as codes.
template <class F>
result_t Guarded(F&& body) noexcept {
  // The function is noexcept, so an exception leaving it would end the program; everything thrown
  // in body is caught here.
  try {
    return body();
  } catch (...) {
    return detail::TranslateExceptionSilently();
  }
}

}  // namespace

ValuesFreeStorageAdapter::ValuesFreeStorageAdapter(IServiceLocator* locator)
    : ObjectRootEx(locator), m_nodes(GetAllocator()), m_values(GetAllocator()) {}

void* ValuesFreeStorageAdapter::omuFindInterface(uint32 iid) noexcept {
  if (iid == 0 || iid == OMU_UUID_OF(IStorage)) return static_cast<IStorage*>(this);
  if (iid == OMU_UUID_OF(IXmlValuesFreeStorageAdapterSettings))
    return static_cast<IXmlValuesFreeStorageAdapterSettings*>(this);
  // The XML node interface is offered only if the inner storage has it too, since location queries
  // are forwarded. The pointer obtained is just a probe; what is returned is this object's own
  // interface.
  if (iid == OMU_UUID_OF(IXmlStorageNode) && m_inner) {
    objptr_t<IXmlStorageNode> node;
    if (Succeeded(m_inner->QueryInterface(iid, node.RefVoid())) && node) return static_cast<IXmlStorageNode*>(this);
  }
  return nullptr;
}

void ValuesFreeStorageAdapter::Attach(IStorage* inner, const char* name, uint32 flags) {
  m_inner = inner;
  m_name.assign(name ? name : "");
  m_flags = flags;
}

// Wraps a child in an adapter of its own. The flags are copied at this moment, so a later SetFlags
// on the parent does not reach it. The reference from CreateInstance passes to the caller.
IStorage* ValuesFreeStorageAdapter::NewAdapter(IStorage* inner, const char* name) {
  Adapter* adapter = nullptr;
  OMU_CHECK_SUCCEEDED(Adapter::CreateInstance(GetServiceLocator(), &adapter));
  adapter->Attach(inner, name, m_flags);
  return static_cast<IStorage*>(adapter);
}

uint32 ValuesFreeStorageAdapter::InnerCount() {
  uint32 count = 0;
  OMU_CHECK_SUCCEEDED(m_inner->GetNodesCount(&count));
  return count;
}

// A child is a value when it has neither values nor nodes of its own and no readable "empty"
// marker. The marker is what tells a node that is still empty from a value.
bool ValuesFreeStorageAdapter::IsValueChild(IStorage* child) {
  uint32 values = 0;
  uint32 nodes = 0;
  OMU_CHECK_SUCCEEDED(child->GetValuesCount(&values));
  OMU_CHECK_SUCCEEDED(child->GetNodesCount(&nodes));
  if (values != 0 || nodes != 0) return false;
  variant_t marker;
  return Failed(child->GetValue(kEmptyMarker, &marker, 0));
}

// Visits the inner children of one kind in document order until visit returns true, and returns
// whether it was stopped that way. Kinds are judged by reading each child, so a walk costs several
// inner calls per child.
template <class Visit>
bool ValuesFreeStorageAdapter::Walk(Kind kind, Visit&& visit) {
  const uint32 count = InnerCount();
  uint32 items = 0;
  for (uint32 i = 0; i < count; ++i) {
    objptr_t<IStorage> node;
    OMU_CHECK_SUCCEEDED(m_inner->GetNode(i, node.Ref()));
    if (!KindOf(node.Get(), kind)) continue;
    Child child;
    // The index among all inner children, not just those of this kind; RemoveChild relies on that.
    child.innerIndex = i;
    child.name = InnerChildName(m_inner.Get(), i);
    // Positions are counted per kind and only over "item" elements. With the inner children item
    // (value), item (node), item (value), the values are named "0000" and "0001" and have the
    // inner indices 0 and 2.
    if (child.name == kItem) child.name = PositionName(items++);
    child.node = std::move(node);
    if (visit(std::move(child))) return true;
  }
  return false;
}

void ValuesFreeStorageAdapter::BuildCache(Kind kind) {
  ChildCache& cache = CacheOf(kind);
  cache.Clear();
  try {
    Walk(kind, [&](Child&& child) {
      cache.Add(std::move(child));
      return false;
    });
    cache.Seal();
  } catch (...) {
    // Releases the children collected so far, so that a half-filled cache is never used, and lets
    // the error travel on to Guarded.
    cache.Clear();
    throw;
  }
}

// Tells the caller whether to answer from the cache, building it if needed. The flag is tested
// first, so setting it bypasses even a valid cache at once.
bool ValuesFreeStorageAdapter::UseCache(Kind kind) {
  if (m_flags & valuesFreeNoMarkerNoCache) return false;
  // A valid cache stands until this adapter changes its kind of children.
  if (CacheOf(kind).valid()) return true;
  // Counts inner children of both kinds. Below the threshold a walk is used and no cache is built.
  if (InnerCount() < kCacheThreshold) return false;
  BuildCache(kind);
  return true;
}

bool ValuesFreeStorageAdapter::ChildAt(Kind kind, uint32 index, Child* out) {
  if (UseCache(kind)) {
    const Child* found = CacheOf(kind).At(index);
    if (found) *out = *found;
    return found != nullptr;
  }
  // Counts children of the wanted kind only, because Walk has already skipped the others. An index
  // past the end visits them all and gives false.
  uint32 at = 0;
  return Walk(kind, [&](Child&& child) {
    if (at++ != index) return false;
    *out = std::move(child);
    return true;
  });
}

bool ValuesFreeStorageAdapter::ChildNamed(Kind kind, const char* name, Child* out) {
  // Position names are brought to the reported form first, so "7" finds the child listed as
  // "0007". A negative position matches nothing.
  types::string_t key;
  if (BeginsWithLetter(name)) {
    key.assign(name);
  } else if (!NormalPositionName(name, &key)) {
    return false;
  }
  if (UseCache(kind)) {
    const Child* found = CacheOf(kind).Find(key.c_str());
    if (found) *out = *found;
    return found != nullptr;
  }
  if (BeginsWithLetter(name)) {
    // The inner lookup finds the first child of that name; it must be of the kind.
    objptr_t<IStorage> node;
    const result_t result = m_inner->GetNode(name, node.Ref());
    // Only the two not-found codes mean there is no such child; other failures are raised.
    if (result == errPathNotFound || result == errFileNotFound) return false;
    OMU_CHECK_SUCCEEDED(result);
    if (!KindOf(node.Get(), kind)) return false;
    // Marks a child found by the inner lookup, which already is the first of its name, so
    // RemoveChild can skip its search for earlier ones.
    out->innerIndex = kNotWalked;
    out->name = key;
    out->node = std::move(node);
    return true;
  }
  // The number of a position exists only through the walk's counting; the inner storage knows
  // these children just as "item".
  return Walk(kind, [&](Child&& child) {
    if (child.name != key) return false;
    *out = std::move(child);
    return true;
  });
}

bool ValuesFreeStorageAdapter::HasUniqueId() {
  uint32 values = 0;
  // Asking for the count first spares the named read on a node without values.
  OMU_CHECK_SUCCEEDED(m_inner->GetValuesCount(&values));
  if (values == 0) return false;
  variant_t id;
  return Succeeded(m_inner->GetValue(kUniqueId, &id, 0));
}

result_t ValuesFreeStorageAdapter::RemoveEmptyMarker() {
  variant_t marker;
  // A node without the marker needs no change, so this is a success. Otherwise an empty variant is
  // written over the marker, the same form SetValue treats as a removal.
  if (Failed(m_inner->GetValue(kEmptyMarker, &marker, 0))) return sOk;
  const variant_t none;
  return m_inner->SetValue(kEmptyMarker, &none, 0);
}

result_t ValuesFreeStorageAdapter::RemoveChild(Kind kind, const char* name) {
  Child child;
  // Removing a missing value succeeds, while a missing node is an error.
  if (!ChildNamed(kind, name, &child)) return kind == Kind::Node ? errPathNotFound : sOk;
  const char* elementName = LayoutName(name);
  // The inner storage removes the first child of a name: only that one can go.
  if (child.innerIndex != kNotWalked) {
    // Looks for an earlier inner child, of either kind, with the same element name. If a node
    // "item" stands before the value "0000", removal by name would hit the node, so the call is
    // refused.
    for (uint32 i = 0; i < child.innerIndex; ++i) {
      if (InnerChildName(m_inner.Get(), i) == elementName) return errNotSupported;
    }
  }
  return m_inner->RemoveNode(elementName);
}

result_t ValuesFreeStorageAdapter::AppendNode(const char* name, IStorage** node) {
  return Guarded([&]() -> result_t {
    if (!name || !node) return errInvalidArgument;
    *node = nullptr;
    // This node is about to get a child, so it no longer needs the marker that kept it from
    // looking like a value.
    const result_t unmarked = RemoveEmptyMarker();
    if (Failed(unmarked)) return unmarked;
    objptr_t<IStorage> child;
    OMU_CHECK_SUCCEEDED(m_inner->AppendNode(LayoutName(name), child.Ref()));
    // Positions and names in the node cache no longer match the inner storage after the append.
    m_nodes.Clear();
    // Marks the new child as a node. Its own adapter takes the marker away with the first value or
    // node added to it.
    if (!(m_flags & valuesFreeNoMarkerNoCache)) {
      variant_t marker;
      marker.assign(int32(1));
      child->SetValue(kEmptyMarker, &marker, 0);
    }
    *node = NewAdapter(child.Get(), name);
    return sOk;
  });
}

result_t ValuesFreeStorageAdapter::RemoveNode(const char* name) {
  return Guarded([&]() -> result_t {
    if (!name) return errInvalidArgument;
    const result_t result = RemoveChild(Kind::Node, name);
    m_nodes.Clear();
    return result;
  });
}

result_t ValuesFreeStorageAdapter::GetNode(uint32 index, IStorage** node) {
  return Guarded([&]() -> result_t {
    if (!node) return errInvalidArgument;
    Child child;
    if (!ChildAt(Kind::Node, index, &child)) return errPathNotFound;
    *node = NewAdapter(child.node.Get(), child.name.c_str());
    return sOk;
  });
}

result_t ValuesFreeStorageAdapter::GetNode(const char* name, IStorage** node) {
  return Guarded([&]() -> result_t {
    if (!name || !node) return errInvalidArgument;
    Child child;
    if (!ChildNamed(Kind::Node, name, &child)) return errPathNotFound;
    *node = NewAdapter(child.node.Get(), child.name.c_str());
    return sOk;
  });
}

result_t ValuesFreeStorageAdapter::GetName(char* buffer, uint32* size) {
  return Guarded([&]() -> result_t {
    // A child reached by position reports the name it was found under, such as "0003", and not the
    // inner "item". Only an adapter without a name asks the inner storage.
    if (m_name.empty()) return m_inner->GetName(buffer, size);
    return storage::CopyNameSizeQuery(m_name.data(), m_name.size(), buffer, size);
  });
}

result_t ValuesFreeStorageAdapter::GetNodesCount(uint32* count) {
  return Guarded([&]() -> result_t {
    if (!count) return errInvalidArgument;
    if (UseCache(Kind::Node)) {
      *count = m_nodes.size();
      return sOk;
    }
    uint32 n = 0;
    // The comma expression counts the child and yields false, which keeps the walk going to the
    // end.
    Walk(Kind::Node, [&](Child&&) { return ++n, false; });
    *count = n;
    return sOk;
  });
}

result_t ValuesFreeStorageAdapter::GetNodeName(uint32 index, char* buffer, uint32* size) {
  return Guarded([&]() -> result_t {
    Child child;
    if (!ChildAt(Kind::Node, index, &child)) return errPathNotFound;
    return storage::CopyNameSizeQuery(child.name.data(), child.name.size(), buffer, size);
  });
}

result_t ValuesFreeStorageAdapter::GetValuesCount(uint32* count) {
  return Guarded([&]() -> result_t {
    if (!count) return errInvalidArgument;
    uint32 n = 0;
    if (UseCache(Kind::Value)) {
      n = m_values.size();
    } else {
      Walk(Kind::Value, [&](Child&&) { return ++n, false; });
    }
    *count = n + (HasUniqueId() ? 1 : 0);
    return sOk;
  });
}

result_t ValuesFreeStorageAdapter::GetValueName(uint32 index, char* buffer, uint32* size) {
  return Guarded([&]() -> result_t {
    // The direct value takes index 0 when present and shifts the child values up by one. GetValue
    // by index uses the same order, and GetValuesCount includes it, so the three must change
    // together.
    if (HasUniqueId()) {
      if (index == 0) return storage::CopyNameSizeQuery(kUniqueId, std::strlen(kUniqueId), buffer, size);
      --index;
    }
    Child child;
    if (!ChildAt(Kind::Value, index, &child)) return errFileNotFound;
    return storage::CopyNameSizeQuery(child.name.data(), child.name.size(), buffer, size);
  });
}

result_t ValuesFreeStorageAdapter::SetValue(const char* name, const variant_t* value, storage_option_t option) {
  return Guarded([&]() -> result_t {
    if (!name || !value) return errInvalidArgument;
    // Runs before the kind of write is known, so the marker goes even when the call then removes a
    // value.
    const result_t unmarked = RemoveEmptyMarker();
    if (Failed(unmarked)) return unmarked;
    // Not kept as a child, so the value cache is not affected.
    if (std::strcmp(name, kUniqueId) == 0) return m_inner->SetValue(name, value, option);
    // Setting an empty variant deletes the value.
    if (value->empty()) {
      const result_t removed = RemoveChild(Kind::Value, name);
      m_values.Clear();
      return removed;
    }
    // Cleared before the append, so that a failure in the following steps cannot leave an outdated
    // cache behind.
    m_values.Clear();
    objptr_t<IStorage> child;
    // Each call adds an element; an earlier one of that name is not looked for. For a position the
    // number is not stored: "0007" adds an "item" whose reported number follows from its place
    // among the items.
    OMU_CHECK_SUCCEEDED(m_inner->AppendNode(LayoutName(name), child.Ref()));
    return child->SetValue("", value, option);
  });
}

result_t ValuesFreeStorageAdapter::GetValue(uint32 index, variant_t* value, storage_option_t option) {
  return Guarded([&]() -> result_t {
    if (!value) return errInvalidArgument;
    if (HasUniqueId()) {
      if (index == 0) return m_inner->GetValue(kUniqueId, value, option);
      --index;
    }
    Child child;
    if (!ChildAt(Kind::Value, index, &child)) return errFileNotFound;
    return child.node->GetValue("", value, option);
  });
}

result_t ValuesFreeStorageAdapter::GetValue(const char* name, variant_t* value, storage_option_t option) {
  return Guarded([&]() -> result_t {
    if (!name || !value) return errInvalidArgument;
    if (std::strcmp(name, kUniqueId) == 0) return m_inner->GetValue(name, value, option);
    Child child;
    if (!ChildNamed(Kind::Value, name, &child)) return errFileNotFound;
    return child.node->GetValue("", value, option);
  });
}

result_t ValuesFreeStorageAdapter::Flush() {
  return Guarded([&]() -> result_t { return m_inner->Flush(); });
}

result_t ValuesFreeStorageAdapter::GetLocation(uint32* row, uint32* column) {
  return Guarded([&]() -> result_t {
    // The location is that of the inner node; a storage without XML locations gives
    // errNotImplemented.
    objptr_t<IXmlStorageNode> node;
    if (Failed(m_inner->QueryInterface(OMU_UUID_OF(IXmlStorageNode), node.RefVoid())) || !node)
      return errNotImplemented;
    return node->GetLocation(row, column);
  });
}

result_t ValuesFreeStorageAdapter::GetAttributeLocation(const char* name, uint32* row, uint32* column) {
  return Guarded([&]() -> result_t {
    if (!name) return errInvalidArgument;
    objptr_t<IXmlStorageNode> node;
    if (std::strcmp(name, kUniqueId) == 0) {
      if (Failed(m_inner->QueryInterface(OMU_UUID_OF(IXmlStorageNode), node.RefVoid())) || !node)
        return errNotImplemented;
      return node->GetAttributeLocation(name, row, column);
    }
    // Other values are elements in the inner storage, so the location reported is that of the
    // element, not of an attribute.
    Child child;
    if (!ChildNamed(Kind::Value, name, &child)) return errNotFound;
    if (Failed(child.node->QueryInterface(OMU_UUID_OF(IXmlStorageNode), node.RefVoid())) || !node)
      return errNotImplemented;
    return node->GetLocation(row, column);
  });
}

result_t ValuesFreeStorageAdapter::GetFlags(uint32* flags) {
  if (!flags) return errInvalidArgument;
  *flags = m_flags;
  return sOk;
}

result_t ValuesFreeStorageAdapter::SetFlags(uint32 flags) {
  // Takes effect at the next lookup or append of this adapter; adapters already handed out for
  // children keep their own flags.
  m_flags = flags;
  return sOk;
}

}  // namespace omu
