// The JSON document model: scalars (text marked quoted or bare), lists and
// hashes (objects whose members keep insertion order and may repeat a key).
//
// Values are plain polymorphic objects, not counted: a container owns the values
// in its slots and destroys them with itself; whoever holds a top value calls
// Destroy() on it. Every value is made with an omu::IAllocator (null: the process
// heap) and gives its memory back there; a failed allocation throws
// std::bad_alloc. A slot (IJsonValue**) stays at one address for as long as its
// item is in its container. Not thread-safe: one document, one thread.
#pragma once

#include "omu/result_codes.h"
#include "omu/types/basic_string.h"

namespace services {

class IJsonOutput;
struct JsonFormat;

// A text range [begin, end) of narrow characters; not zero-terminated.
struct JsonRange {
  const char* begin;
  const char* end;
};

class IJsonValue {
 public:
  // Slot 0: frees the value and everything it owns.
  virtual void Destroy() noexcept = 0;
  // Slots 1-3: the kind.
  virtual bool IsScalar() const noexcept = 0;
  virtual bool IsList() const noexcept = 0;
  virtual bool IsHash() const noexcept = 0;
  // Slot 4: appends an item named name with a null value and returns its slot.
  // A list takes only the decimal form of its count (0x80000046 otherwise); a
  // hash takes any key, also a repeated one. Scalars: 0x80000042.
  virtual omu::result_t Add(JsonRange name, IJsonValue*** slot) = 0;
  // Slot 5: removes and destroys the item of that name (a hash: its first member
  // of that key, 0x8000004c when none; a list: the item at that position, 1 when
  // none). Scalars: 0x80000042.
  virtual omu::result_t Remove(JsonRange name) = 0;
  // Slot 6: the slot of the item of that name (a hash: 0x8000004c when none; a
  // list: 1 when none), null *slot when not found. Scalars: 0x80000042.
  virtual omu::result_t Find(JsonRange name, IJsonValue*** slot) = 0;
  // Slot 7: how many items hold a list or hash (containers true) or anything
  // else, null values included (containers false). Scalars: 0 and 0x80000042.
  virtual omu::result_t Count(omu::uint32* count, bool containers) = 0;
  // Slot 8: the index-th item of the asked kind: its name (a list: the decimal
  // index, written into nameBuffer; a hash: the key) and its slot; 0x8000004c
  // with cleared outputs when there is none. Null arguments: 0x80000046.
  virtual omu::result_t GetAt(omu::uint32 index, bool containers, omu::types::string_t* nameBuffer,
                              JsonRange* name, IJsonValue*** slot) = 0;
  // Slot 9: writes the value (see json_writer.h for the layout).
  virtual omu::result_t Write(IJsonOutput* out, bool newlineBefore, omu::uint32 indent,
                              const JsonFormat* format) const = 0;

 protected:
  ~IJsonValue() = default;
};

// Writer layout: mode < 0 compact, else indented (a hash member's value is
// indented by mode more); step: blanks added per level, negative for none;
// arrow != 0 writes "=>" between keys and values instead of ":".
struct JsonFormat {
  omu::int32 mode;
  omu::int32 step;
  omu::uint32 arrow;
};

}  // namespace services
