// A binary serializer over the fixture locator, with helpers that write a record
// to a byte vector and read one back. Include from one source file per binary.
#pragma once

#include <vector>

#include "omu/rtl/objptr.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "serializer_fixture.h"

namespace serfix {

using Bytes = std::vector<unsigned char>;

class BinaryFixture {
 public:
  BinaryFixture() { m_serializer.Attach(new services::BinarySerializer(&m_locator, nullptr, 0, true)); }

  omu::IBinarySerializer2* serializer2() { return m_serializer.Get(); }
  omu::IBinarySerializer* serializer1() { return m_serializer.Get(); }
  Locator& locator() { return m_locator; }

  // The stream of record (type T) written with flags; *result receives the code.
  template <class T>
  Bytes Write(const T& record, uint32 flags = 0, omu::result_t* result = nullptr) {
    const omu::anydescrptr_t<void> holder(const_cast<T*>(&record), &T::serObjDescriptor, nullptr);
    const omu::BinaryStreamHeader header{flags, 0};
    omu::range output{nullptr, nullptr};
    const omu::result_t r = m_serializer->Serialize(&holder, omu::AllocStd::Instance(), &header, &output, nullptr);
    if (result) *result = r;
    Bytes bytes;
    if (omu::Succeeded(r)) {
      bytes.assign(output.begin, output.end);
      omu::AllocStd::Instance()->Free(output.begin);
    }
    return bytes;
  }

  // Reads bytes into record (type T, filled in place) with flags.
  template <class T>
  omu::result_t Read(const Bytes& bytes, T* record, uint32 flags = 0, uint32* consumed = nullptr) {
    omu::anydescrptr_t<void> holder(record, &T::serObjDescriptor, nullptr);
    omu::BinaryStreamHeader header{flags, 0};
    omu::const_range input{bytes.data(), bytes.data() + bytes.size()};
    const omu::result_t r = m_serializer->Deserialize(&holder, &header, &input, nullptr);
    if (consumed) *consumed = static_cast<uint32>(input.end - input.begin);
    return r;
  }

 private:
  Locator m_locator;
  omu::objptr_t<services::BinarySerializer> m_serializer;
};

// Serialization-id bytes of the fixture records, as the stream writes them.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace serfix
