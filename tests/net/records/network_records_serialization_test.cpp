// The network records as the serializers see them: what their field tables put
// into a storage tree, and that binary and storage round trips carry every
// described field (nested records and vectors included).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "omu/metainfo/serobj_registrar.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/objptr.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/memory_storage.h"
#include "support/test_locator.h"
#include "zulframework/records/records.h"

namespace {

using Names = std::vector<std::string>;
using zul::proto::ClientRequestData;
using zul::proto::InfrastructureRequest;
using zul::proto::ProductInfo;
using zulframework::service::ClientInfo;
using zulframework::service::IntercomponentRequest;
using zulframework::service::IntercomponentResult;

// The services a Serializers fixture hands out; a base so that they exist first.
struct Services {
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
};

// Both serializers share one locator and one registry. Store and Load work on the same root, so
// within a test Load reads back what Store wrote before it. Each test gets a new fixture and so a
// fresh tree.
class Serializers : public Services, public ::testing::Test {
 protected:
  // The serializers get an empty registry: nested records and vector elements
  // must be found through the tables alone.
  Serializers() : locator_(&allocator, &tracer), root_(test_support::MemoryStorage::CreateRoot()) {
    // ASSERT macros return from the function, which a constructor does not allow, so a failure is
    // only recorded here. The registry must be created before its pointer goes to the serializers
    // below.
    EXPECT_EQ(omu::CreateAndInit<omu::SerobjRegistrar>(&locator_, registry_.Ref()), omu::sOk);
    storage_.Attach(new services::StorageSerializer(&locator_, registry_.Get(), false));
    binary_.Attach(new services::BinarySerializer(&locator_, registry_.Get(), 0, false));
  }

  template <class T>
  omu::result_t Store(const T& record) {
    // The holder wants a mutable pointer even for writing a record out, hence the const_cast.
    const omu::anydescrptr_t<void> holder(const_cast<T*>(&record), &T::serObjDescriptor, nullptr);
    return storage_->Serialize(holder, root_.Get(), 0, nullptr);
  }

  template <class T>
  omu::result_t Load(T* record) {
    // The holder points at the caller's record, so the fields are filled in place.
    omu::anydescrptr_t<void> holder(record, &T::serObjDescriptor, nullptr);
    return storage_->Deserialize(holder, root_.Get(), 0, nullptr);
  }

  // Writes record to the binary stream and reads it back into *out.
  template <class T>
  void BinaryRoundTrip(const T& record, T* out) {
    unsigned char* buffer = nullptr;
    omu::uint32 size = 0;
    ASSERT_EQ(binary_->Serialize(&record, &T::serObjDescriptor, &allocator, &buffer, &size), omu::sOk);
    // Passing an existing record asks the serializer to fill it. The last check of this method
    // makes sure the pointer was not swapped for a newly created record.
    void* target = out;
    const omu::result_t read = binary_->Deserialize(buffer, size, &target, &T::serObjDescriptor);
    // The buffer came from the fixture's allocator and is the caller's to release. It is freed
    // before the result is asserted, because a failing ASSERT leaves the function at once.
    allocator.Free(buffer);
    ASSERT_EQ(read, omu::sOk);
    EXPECT_EQ(target, out);
  }

  test_support::MemoryStorage& root() { return *root_; }

 private:
  // Members are destroyed in reverse order: the serializers go first, then the tree, the registry
  // and at last the locator they were built with.
  test_support::TestLocator locator_;
  omu::objptr_t<omu::IStructMetaInfoRegistry> registry_;
  omu::objptr_t<test_support::MemoryStorage> root_;
  omu::objptr_t<services::StorageSerializer> storage_;
  omu::objptr_t<services::BinarySerializer> binary_;
};

omu::types::vector_t<omu::uint8> Bytes(std::initializer_list<omu::uint8> bytes) {
  omu::types::vector_t<omu::uint8> v;
  for (omu::uint8 b : bytes) v.push_back(b);
  return v;
}

// Repeats the byte twice, so UserData(3, 0x33) has key 3 and data {0x33, 0x33}.
zul::UserAdditionalData UserData(omu::uint32 key, omu::uint8 byte) {
  zul::UserAdditionalData d;
  d.dataKey = key;
  d.data = Bytes({byte, byte});
  return d;
}

// The argument ends up in version1 and in the last byte of machineId, so products made with
// different numbers can be told apart after a round trip.
ProductInfo Product(omu::uint8 version) {
  ProductInfo p;
  p.pcid = Bytes({1, 2, 3});
  p.version1 = version;
  p.version4 = 0x1234;
  p.hotfix = 9;
  p.machineId.bytes[0] = 0xab;
  // Together with byte 0 this marks both ends of the 16-byte identifier, so a shortened copy would
  // not compare equal.
  p.machineId.bytes[15] = version;
  p.userAdditionalData.push_back(UserData(7, 0x55));
  return p;
}

TEST_F(Serializers, DefaultClientRequestDataCarriesAllBitsOfClientProductInfo) {
  ASSERT_EQ(Store(ClientRequestData()), omu::sOk);
  const omu::types::variant_t* value = root().FindValue("clientProductInfo");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->as<omu::uint16>(), 65535);
  ClientRequestData read;
  // Clears the constructor's 0xFFFF, so the value seen after Load must have come from the tree.
  read.clientProductInfo = 0;
  ASSERT_EQ(Load(&read), omu::sOk);
  EXPECT_EQ(read.clientProductInfo, 0xFFFF);
}

TEST_F(Serializers, ClientInfoWritesOnlyItsDescribedFields) {
  ClientInfo info;
  info.protocol_ = "UDP";
  info.ip_address_ = "10.0.0.1";
  info.port_ = 65000;
  // Filled on purpose: the vector is not in the field table, so it must be missing from the tree
  // and empty after Load.
  info.additional_data_.push_back(UserData(1, 2));
  ASSERT_EQ(Store(info), omu::sOk);
  // unique_id comes from the serializer, not from the field table. The embedded product is the
  // first field of the table but shows up as a child node, not among the values.
  EXPECT_EQ(root().ValueNames(), (Names{"unique_id", "protocol_", "ip_address_", "port_"}));
  EXPECT_EQ(root().ChildNames(), (Names{"product_info_"}));

  ClientInfo read;
  ASSERT_EQ(Load(&read), omu::sOk);
  EXPECT_EQ(read.protocol_, "UDP");
  EXPECT_EQ(read.ip_address_, "10.0.0.1");
  EXPECT_EQ(read.port_, 65000);
  EXPECT_TRUE(read.additional_data_.empty());
}

TEST_F(Serializers, IntercomponentResultIsWrittenInTableOrder) {
  ASSERT_EQ(Store(IntercomponentResult()), omu::sOk);
  EXPECT_EQ(root().ValueNames(), (Names{"unique_id", "infrastructure_data", "request_id", "error_code",
                                        "timestamp_received", "client_timeout", "version"}));
}

// clientProductInfo of the nested request is left alone, so it keeps its default of 0xFFFF. The
// other values are mostly non-default, so a field lost on the way shows up.
InfrastructureRequest FilledRequest() {
  InfrastructureRequest request;
  request.keyId = 17;
  request.header = Bytes({0xde, 0xad});
  request.have_to_answer = true;
  ClientRequestData data;
  data.requestId = 5;
  data.data = Bytes({4});
  data.clientId = 77;
  data.userAdditionalData.push_back(UserData(3, 0x33));
  request.requests.push_back(data);
  request.productInfo = Product(2);
  // Sets the highest and the lowest of 32 bits, so a value cut to fewer bits would differ.
  request.clientCapabilities = 0x80000001;
  request.clientTimeout = 3000;
  request.clientProductInfos.push_back(Product(3));
  request.clientProductInfos.push_back(Product(4));
  return request;
}

// Compares partly with the written record and partly with literals taken from FilledRequest, so
// the two functions must be changed together. Sizes are asserted before elements are indexed; a
// failed ASSERT leaves only this helper, not the calling test.
void ExpectSameRequest(const InfrastructureRequest& read, const InfrastructureRequest& written) {
  EXPECT_EQ(read.keyId, written.keyId);
  EXPECT_EQ(read.header, written.header);
  EXPECT_EQ(read.have_to_answer, written.have_to_answer);
  ASSERT_EQ(read.requests.size(), 1u);
  EXPECT_EQ(read.requests[0].requestId, 5u);
  EXPECT_EQ(read.requests[0].clientProductInfo, 0xFFFF);
  EXPECT_EQ(read.requests[0].clientId, 77u);
  ASSERT_EQ(read.requests[0].userAdditionalData.size(), 1u);
  EXPECT_EQ(read.requests[0].userAdditionalData[0].data, Bytes({0x33, 0x33}));
  EXPECT_EQ(read.productInfo.version1, 2);
  EXPECT_EQ(read.productInfo.version4, 0x1234);
  EXPECT_EQ(read.productInfo.machineId, written.productInfo.machineId);
  EXPECT_EQ(read.productInfo.pcid, written.productInfo.pcid);
  EXPECT_EQ(read.clientCapabilities, 0x80000001u);
  EXPECT_EQ(read.clientTimeout, 3000u);
  ASSERT_EQ(read.clientProductInfos.size(), 2u);
  // Index 1 is Product(4), so this also checks that the vector kept its order.
  EXPECT_EQ(read.clientProductInfos[1].version1, 4);
  ASSERT_EQ(read.clientProductInfos[1].userAdditionalData.size(), 1u);
  EXPECT_EQ(read.clientProductInfos[1].userAdditionalData[0].dataKey, 7u);
}

TEST_F(Serializers, InfrastructureRequestSurvivesBothRoundTrips) {
  const InfrastructureRequest written = FilledRequest();
  InfrastructureRequest fromBinary;
  BinaryRoundTrip(written, &fromBinary);
  ExpectSameRequest(fromBinary, written);

  ASSERT_EQ(Store(written), omu::sOk);
  // A second, fresh target, so nothing read from the binary stream can hide a field missing in
  // storage.
  InfrastructureRequest fromStorage;
  ASSERT_EQ(Load(&fromStorage), omu::sOk);
  ExpectSameRequest(fromStorage, written);
}

TEST_F(Serializers, IntercomponentRequestCarriesItsEmbeddedClientInfo) {
  IntercomponentRequest written;
  written.service_id = "svc";
  written.request_id = "r-1";
  written.infrastructure_data = Bytes({9, 8, 7});
  // All eight bytes differ, so a cut or reordered 64-bit value cannot pass.
  written.timestamp_received = 0x0123456789abcdefULL;
  written.client_info.protocol_ = "TCP";
  written.client_info.port_ = 443;
  // Puts a record two levels down: the product sits in the client info, which sits in the request.
  written.client_info.product_info_ = Product(6);
  written.version = 2;

  IntercomponentRequest read;
  BinaryRoundTrip(written, &read);
  EXPECT_EQ(read.service_id, "svc");
  EXPECT_EQ(read.request_id, "r-1");
  EXPECT_EQ(read.infrastructure_data, written.infrastructure_data);
  EXPECT_EQ(read.timestamp_received, written.timestamp_received);
  EXPECT_EQ(read.client_info.protocol_, "TCP");
  EXPECT_EQ(read.client_info.port_, 443);
  EXPECT_EQ(read.client_info.product_info_.version1, 6);
  EXPECT_EQ(read.version, 2u);
}

}  // namespace
