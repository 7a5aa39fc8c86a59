/*
 * Implements a tagged value: m_tag says what the raw bytes of m_value hold, and the operations
 * switch on it to construct, copy or destroy the right type. Strings, vectors and records are
 * owned, an object is held by one counted reference, and scalars and by-reference values are plain
 * bytes. clear() must run before the bytes are reused for another type, while CopyFrom and
 * MoveFrom fill a variant that is still empty.
 */
#include "omu/types/variant.h"

namespace omu {
namespace types {
namespace {

template <class T>
T& At(unsigned char* area) noexcept {
  return *std::launder(reinterpret_cast<T*>(area));
}

template <class T>
void Destroy(unsigned char* area) noexcept {
  At<T>(area).~T();
}

}  // namespace

variant_t& variant_t::operator=(const variant_t& other) {
  if (this == &other) return *this;
  unsigned char* source = const_cast<unsigned char*>(other.m_value);
  switch (other.m_tag) {
    case vtObject:
      assign(At<IObject*>(source));
      break;
    case vtString:
      assign(At<string_t>(source));
      break;
    case vtU16String:
      assign(At<u16string_t>(source));
      break;
    case vtByteVector:
      assign(At<byte_vector_t>(source));
      break;
    case vtRecord:
      assign(At<record_holder_t>(source));
      break;
    // Scalars and by-reference values own nothing, so their bytes can be copied; a copied
    // reference points to the same variable.
    default:
      clear();
      std::memcpy(m_value, other.m_value, sizeof(m_value));
      m_tag = other.m_tag;
      break;
  }
  return *this;
}

void variant_t::clear() noexcept {
  const uint32 tag = m_tag;
  // Emptied before the value goes, so that code reached through Release or a destructor finds an
  // empty variant and cannot free the value twice.
  m_tag = vtEmpty;
  switch (tag) {
    case vtObject:
      if (IObject* object = At<IObject*>(m_value)) object->Release();
      break;
    case vtString:
      Destroy<string_t>(m_value);
      break;
    case vtU16String:
      Destroy<u16string_t>(m_value);
      break;
    case vtRecord:
      Destroy<record_holder_t>(m_value);
      break;
    case vtByteVector:
      Destroy<byte_vector_t>(m_value);
      break;
    default:
      break;
  }
}

void variant_t::assign(IObject* v) noexcept {
  // Must come before clear(): if this variant holds the last reference to v, the count goes 1, 2,
  // 1 instead of reaching 0.
  if (v) v->AddRef();
  clear();
  At<IObject*>(m_value) = v;
  m_tag = vtObject;
}

void variant_t::assign(const char* v) { assign(string_t(v)); }

void variant_t::assign(const char16_t* v) { assign(u16string_t(v)); }

void variant_t::assign(const byte_vector_t& v) {
  // Assigning in place avoids destroying v before it is read when v is the vector held here.
  if (m_tag == vtByteVector) {
    At<byte_vector_t>(m_value) = v;
    return;
  }
  AssignValue(vtByteVector, v);
}

void variant_t::assign(const record_holder_t& v, IAllocator* allocator) {
  // Cloned first, so a throwing clone leaves the old value in place and v may be the record held
  // here.
  record_holder_t clone;
  clone.assign(v, allocator);
  clear();
  ::new (static_cast<void*>(m_value)) record_holder_t(std::move(clone));
  m_tag = vtRecord;
}

// Unlike assign, wraps object as it is, without a clone. It must not be the record already held,
// which clear() destroys.
void variant_t::attach_record(void* object, const SerObjDescriptor* descriptor,
                              IAllocator* allocator) noexcept {
  clear();
  ::new (static_cast<void*>(m_value)) record_holder_t(object, descriptor, allocator);
  m_tag = vtRecord;
}

// Only the address is kept: value must stay alive as long as it is used through this variant, and
// clear() leaves it alone.
void variant_t::assign_ref(uint32 baseTag, void* value) noexcept {
  clear();
  At<void*>(m_value) = value;
  m_tag = baseTag | vtByRef;
}

void variant_t::set_default(uint32 tag) {
  clear();
  switch (tag) {
    case vtNull:
      m_tag = vtNull;
      return;
    case vtBool:
    case vtInt8:
    case vtInt16:
    case vtInt32:
    case vtInt64:
    case vtUInt8:
    case vtUInt16:
    case vtUInt32:
    case vtUInt64:
    case vtDateTime:
      AssignScalar(tag, uint64(0));
      return;
    case vtDouble:
      assign(0.0);
      return;
    case vtString:
      AssignValue(vtString, string_t());
      return;
    case vtU16String:
      AssignValue(vtU16String, u16string_t());
      return;
    case vtByteVector:
      AssignValue(vtByteVector, byte_vector_t());
      return;
    case vtRecord:
      ::new (static_cast<void*>(m_value)) record_holder_t();
      m_tag = vtRecord;
      return;
    // Tags without a default, vtObject among them, leave the variant empty.
    default:
      return;
  }
}

void* variant_t::value_ptr() noexcept {
  if (is_ref()) return At<void*>(m_value);
  if (m_tag == vtEmpty || m_tag == vtNull) return nullptr;
  return m_value;
}

// Needs a variant tagged vtEmpty: the string and vector cases build over m_value without clearing
// it, and assign() clears by the tag. m_tag is set last, so a throwing copy leaves the variant
// empty.
void variant_t::CopyFrom(const variant_t& other) {
  unsigned char* source = const_cast<unsigned char*>(other.m_value);
  switch (other.m_tag) {
    case vtObject:
      assign(At<IObject*>(source));
      return;
    case vtString:
      ::new (static_cast<void*>(m_value)) string_t(At<string_t>(source));
      break;
    case vtU16String:
      ::new (static_cast<void*>(m_value)) u16string_t(At<u16string_t>(source));
      break;
    case vtByteVector:
      ::new (static_cast<void*>(m_value)) byte_vector_t(At<byte_vector_t>(source));
      break;
    case vtRecord:
      assign(At<record_holder_t>(source));
      return;
    default:
      std::memcpy(m_value, other.m_value, sizeof(m_value));
      break;
  }
  m_tag = other.m_tag;
}

void variant_t::MoveFrom(variant_t& other) noexcept {
  unsigned char* source = other.m_value;
  switch (other.m_tag) {
    case vtString:
      ::new (static_cast<void*>(m_value)) string_t(std::move(At<string_t>(source)));
      break;
    case vtU16String:
      ::new (static_cast<void*>(m_value)) u16string_t(std::move(At<u16string_t>(source)));
      break;
    case vtByteVector:
      ::new (static_cast<void*>(m_value)) byte_vector_t(std::move(At<byte_vector_t>(source)));
      break;
    case vtRecord:
      ::new (static_cast<void*>(m_value)) record_holder_t(std::move(At<record_holder_t>(source)));
      break;
    default:
      std::memcpy(m_value, other.m_value, sizeof(m_value));
      break;
  }
  m_tag = other.m_tag;
  // An object pointer was moved as raw bytes, so clearing other would release the reference; a
  // moved-from string, vector or record still has to be destroyed.
  if (m_tag == vtObject)
    other.m_tag = vtEmpty;  // the reference moved with the pointer
  else
    other.clear();
}

}  // namespace types
}  // namespace omu
