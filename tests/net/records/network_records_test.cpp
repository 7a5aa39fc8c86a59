// The network record types: identities, type names, field tables, embedded
// records, vector helpers and construction defaults.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "omu/serialization/descriptor/serobj.h"
#include "support/counting_allocator.h"
#include "zulframework/records/records.h"

namespace {

using namespace zul;
using namespace zul::proto;
using zulframework::service::ClientInfo;
using zulframework::service::IntercomponentRequest;
using zulframework::service::IntercomponentResult;

// Pairs a descriptor with the compiler's own sizeof for the type, so that loops over many records
// can check one against the other without knowing the type.
struct Described {
  const omu::SerObjDescriptor* descriptor;
  std::size_t size;
};

template <class T>
Described Describe() {
  return Described{&T::serObjDescriptor, sizeof(T)};
}

// The list is built on the first call and then shared. The loops over all records see only what is
// listed here, so a new record type has to be added by hand.
const std::vector<Described>& AllRecords() {
  static const std::vector<Described> all = {
      Describe<ModuleVersionNumber>(),  Describe<ModuleInfoParsed>(),     Describe<UserAdditionalData>(),
      Describe<ProductStatisticInfo>(), Describe<OsStatisticInfo>(),      Describe<CommonStatisticInfo>(),
      Describe<ProductInfo>(),          Describe<ClientRequestData>(),    Describe<InfrastructureRequest>(),
      Describe<ServiceResponseData>(),  Describe<InfrastructureResponse>(), Describe<EncInfraRequestFull>(),
      Describe<EncInfraRequestToken>(), Describe<EncInfraResponse>(),     Describe<ClientInfo>(),
      Describe<IntercomponentRequest>(), Describe<IntercomponentResult>(),
  };
  return all;
}

// Tables carry no length; the walk ends at a terminator entry, whose name is not collected. A
// table without one would be read past its end.
std::vector<std::string> FieldNames(const omu::SerObjDescriptor& d) {
  std::vector<std::string> names;
  for (const omu::SerObjFieldDescriptor* f = d.fields; !f->IsEndOfTable(); ++f) names.push_back(f->name);
  return names;
}

// Ids and names are pinned as literals, to the letter, so a change to either fails here even if
// the code stays consistent with itself.
TEST(NetworkRecords, DescribedRecordsHaveTheirIdsAndTypeNames) {
  struct Case {
    // A reference, so the table holds the real descriptors and not copies of them.
    const omu::SerObjDescriptor& descriptor;
    omu::uint32 id;
    const char* name;
  };
  const Case cases[] = {
      {ModuleVersionNumber::serObjDescriptor, 0xd9147425, "ModuleVersionNumber"},
      {ModuleInfoParsed::serObjDescriptor, 0x776a3e46, "ModuleInfoParsed"},
      {UserAdditionalData::serObjDescriptor, 0x52519c10, "UserAdditionalData"},
      {ProductInfo::serObjDescriptor, 0x8d501ec5, "ProductInfo"},
      {ClientRequestData::serObjDescriptor, 0x3e03c2a5, "ClientRequestData"},
      {ServiceResponseData::serObjDescriptor, 0x939dedf6, "ServiceResponseData"},
      {ClientInfo::serObjDescriptor, 0x7c8b7177, "zulframework::serviceClientInfo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.descriptor.serializationId, c.id);
    EXPECT_STREQ(c.descriptor.typeName, c.name);
  }
}

// The set starts with the ids of other families, so a record clashing with one of those fails just
// like two records sharing an id.
TEST(NetworkRecords, IdsAreDistinctAndEveryDescriptorMatchesItsType) {
  // Ids of the other record families of the module.
  std::set<omu::uint32> ids = {0xe3e842c7, 0xa27cc0f9, 0x8afdef28, 0x5aaf69c8, 0xa8860bae, 0x6e3fbe91,
                               0x874a7faa, 0xd6426858, 0x141c3d6c, 0xd5974e38, 0xfa494d3a, 0x8447e76f,
                               0xb169848c, 0x31752e60};
  for (const Described& r : AllRecords()) {
    SCOPED_TRACE(r.descriptor->typeName);
    // insert reports false in second when the id is already in the set.
    EXPECT_TRUE(ids.insert(r.descriptor->serializationId).second);
    EXPECT_EQ(r.descriptor->size, r.size);
    ASSERT_NE(r.descriptor->helper, nullptr);
    for (const omu::SerObjFieldDescriptor* f = r.descriptor->fields; !f->IsEndOfTable(); ++f) {
      // Embedded records have a field size of 0, so for them this bounds only where the field
      // starts. For fields with a real size it shows that they end inside the record.
      EXPECT_LE(f->offset + f->size, r.size) << f->name;
      EXPECT_EQ(f->handler, nullptr);
      EXPECT_EQ(f->option, 0u);
      EXPECT_EQ(f->reserved, 0u);
    }
  }
}

// Vectors compare element by element, so a swapped pair of fields fails as well as a missing or
// renamed one. The literals have to be updated along with the tables.
TEST(NetworkRecords, FieldTablesListFieldsInSerializationOrder) {
  struct Case {
    const omu::SerObjDescriptor& descriptor;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {ModuleVersionNumber::serObjDescriptor, {"major", "minor", "revision", "build"}},
      {ModuleInfoParsed::serObjDescriptor, {"name", "versionNumber"}},
      {UserAdditionalData::serObjDescriptor, {"dataKey", "data"}},
      {ProductStatisticInfo::serObjDescriptor, {"modulesInfo", "patchesInfo", "updateTarget"}},
      {OsStatisticInfo::serObjDescriptor,
       {"platformId", "osMajor", "osMinor", "build", "servicePack", "edition", "osProperties", "processorType"}},
      {CommonStatisticInfo::serObjDescriptor,
       {"platformId", "osMajor", "osMinor", "build", "servicePack", "modulesInfo", "patchesInfo", "updateTarget",
        "osProperties"}},
      {ProductInfo::serObjDescriptor,
       {"pcid", "version1", "version2", "version3", "version4", "hotfix", "type", "machineId", "userAdditionalData"}},
      {ClientRequestData::serObjDescriptor, {"requestId", "data", "clientProductInfo", "clientId", "userAdditionalData"}},
      {InfrastructureRequest::serObjDescriptor,
       {"keyId", "header", "have_to_answer", "requests", "productInfo", "clientCapabilities", "clientTimeout",
        "clientProductInfos"}},
      {ServiceResponseData::serObjDescriptor, {"requestId", "error", "data", "signature", "ttl"}},
      {InfrastructureResponse::serObjDescriptor, {"keyId", "responses", "signature", "serverTime"}},
      {EncInfraRequestFull::serObjDescriptor, {"data", "encAesKey", "rsaKeyId"}},
      {EncInfraRequestToken::serObjDescriptor, {"data", "encSessionToken"}},
      {EncInfraResponse::serObjDescriptor, {"data", "encSessionToken"}},
      {ClientInfo::serObjDescriptor, {"product_info_", "protocol_", "ip_address_", "port_"}},
      {IntercomponentRequest::serObjDescriptor,
       {"service_id", "infrastructure_data", "request_id", "client_info", "timestamp_received", "version"}},
      {IntercomponentResult::serObjDescriptor,
       {"infrastructure_data", "request_id", "error_code", "timestamp_received", "client_timeout", "version"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldNames(c.descriptor), c.names) << c.descriptor.typeName;
}

TEST(NetworkRecords, ClientInfoTableLeavesTheTrailingVectorUndescribed) {
  const omu::SerObjFieldDescriptor* f = ClientInfo::serObjDescriptor.fields;
  // The field's type id is the id of the embedded record itself, while plain fields such as the
  // strings below use small numbers.
  EXPECT_EQ(f[0].typeId, ProductInfo::serObjId);
  EXPECT_EQ(f[0].flags, 0x20010000u);
  EXPECT_EQ(f[0].GetNestedDescriptor(), &ProductInfo::serObjDescriptor);
  EXPECT_EQ(f[1].typeId, 33u);
  // Offsets are compared with offsetof, so they follow the struct if its layout changes.
  EXPECT_EQ(f[1].offset, offsetof(ClientInfo, protocol_));
  EXPECT_EQ(f[2].typeId, 33u);
  EXPECT_EQ(f[3].typeId, 17u);
  EXPECT_EQ(f[3].offset, offsetof(ClientInfo, port_));
  EXPECT_EQ(f[3].size, sizeof(omu::uint16));
  // The terminator right after the fourth field shows that additional_data_ has no entry, although
  // the struct has that member.
  EXPECT_TRUE(f[4].IsEndOfTable());
}

TEST(NetworkRecords, IntercomponentResultIsOrderedByItsTableNotItsMembers) {
  const omu::SerObjFieldDescriptor* f = IntercomponentResult::serObjDescriptor.fields;
  EXPECT_EQ(f[0].offset, offsetof(IntercomponentResult, infrastructure_data));
  EXPECT_EQ(f[0].flags, 0x2000u);
  EXPECT_EQ(f[2].offset, offsetof(IntercomponentResult, error_code));
  // error_code lies before infrastructure_data in memory but comes after it in the table, as entry
  // 2 against entry 0. Code that walks the table must not expect growing offsets.
  EXPECT_LT(offsetof(IntercomponentResult, error_code), offsetof(IntercomponentResult, infrastructure_data));
}

TEST(NetworkRecords, EmbeddedRecordsAndVectorsReachTheirNestedDescriptors) {
  struct Case {
    const omu::SerObjFieldDescriptor& field;
    const omu::SerObjDescriptor* nested;
  };
  // The indexes are positions in the field tables: versionNumber, productInfo and client_info.
  // Adding a field ahead of one of them shifts its index.
  const Case embedded[] = {
      {ModuleInfoParsed::serObjDescriptor.fields[1], &ModuleVersionNumber::serObjDescriptor},
      {InfrastructureRequest::serObjDescriptor.fields[4], &ProductInfo::serObjDescriptor},
      {IntercomponentRequest::serObjDescriptor.fields[3], &ClientInfo::serObjDescriptor},
  };
  for (const Case& c : embedded) {
    EXPECT_EQ(c.field.flags, 0x20010000u) << c.field.name;
    // An embedded field gives no size of its own; the size is found through its type info, as
    // checked below.
    EXPECT_EQ(c.field.size, 0u);
    EXPECT_EQ(c.field.typeId, c.nested->serializationId);
    EXPECT_EQ(c.field.GetNestedDescriptor(), c.nested);
    EXPECT_EQ(c.field.GetTypeInfo()->size, c.nested->size);
  }
  // Again table positions: modulesInfo, userAdditionalData, requests, clientProductInfos and
  // responses.
  const Case vectors[] = {
      {ProductStatisticInfo::serObjDescriptor.fields[0], &ModuleInfoParsed::serObjDescriptor},
      {ProductInfo::serObjDescriptor.fields[8], &UserAdditionalData::serObjDescriptor},
      {InfrastructureRequest::serObjDescriptor.fields[3], &ClientRequestData::serObjDescriptor},
      {InfrastructureRequest::serObjDescriptor.fields[7], &ProductInfo::serObjDescriptor},
      {InfrastructureResponse::serObjDescriptor.fields[1], &ServiceResponseData::serObjDescriptor},
  };
  for (const Case& c : vectors) {
    // 0x12000 is 0x10000, which embedded records also carry, plus 0x2000, which a plain byte
    // vector has alone.
    EXPECT_EQ(c.field.flags, 0x12000u) << c.field.name;
    EXPECT_EQ(c.field.typeId, c.nested->serializationId);
    const omu::SerObjDescriptor* item = nullptr;
    // The vector helper leads from the field to its element's descriptor, so elements can be
    // handled without looking up their type id in a registry.
    ASSERT_EQ(c.field.GetVectorHelper()->GetItemDescriptor(&item), omu::sOk);
    EXPECT_EQ(item, c.nested);
    omu::uint32 size = 0;
    c.field.GetVectorHelper()->GetItemSize(&size);
    EXPECT_EQ(size, c.nested->size);
  }
}

TEST(NetworkRecords, ByteIdentifierAndIdentifierVectorFields) {
  const omu::SerObjFieldDescriptor* p = ProductInfo::serObjDescriptor.fields;
  EXPECT_EQ(p[0].typeId, 15u);
  EXPECT_EQ(p[0].flags, 0x2000u);
  const omu::SerObjDescriptor* none = nullptr;
  // Bytes are not records, so the helper has no descriptor to give and says so with an error code
  // instead of a null result.
  EXPECT_EQ(p[0].GetVectorHelper()->GetItemDescriptor(&none), omu::errNotFound);
  EXPECT_EQ(p[7].flags, 0x4000u);
  EXPECT_EQ(p[7].size, 16u);
  // A single identifier is described by its flag and its size of 16 alone, without type info.
  EXPECT_EQ(p[7].typeInfo, nullptr);
  const omu::SerObjFieldDescriptor& patches = ProductStatisticInfo::serObjDescriptor.fields[1];
  // 0x6000 joins the 0x2000 of the byte vector with the 0x4000 of the single identifier above. The
  // element size of 16 below matches that identifier too.
  EXPECT_EQ(patches.flags, 0x6000u);
  omu::uint32 size = 0;
  patches.GetVectorHelper()->GetItemSize(&size);
  EXPECT_EQ(size, 16u);
  // Entry 2 is have_to_answer, and entry 3 in the next lines is serverTime, which takes 8 bytes.
  EXPECT_EQ(InfrastructureRequest::serObjDescriptor.fields[2].typeId, 38u);
  EXPECT_EQ(InfrastructureResponse::serObjDescriptor.fields[3].typeId, 39u);
  EXPECT_EQ(InfrastructureResponse::serObjDescriptor.fields[3].size, 8u);
}

TEST(NetworkRecords, ConstructionDefaults) {
  const ClientRequestData request;
  EXPECT_EQ(request.clientProductInfo, 0xFFFF);
  EXPECT_EQ(request.requestId, 0u);
  EXPECT_TRUE(request.data.empty());

  const ClientInfo client;
  EXPECT_TRUE(client.protocol_.empty());
  EXPECT_TRUE(client.ip_address_.empty());
  EXPECT_EQ(client.port_, 0);
  EXPECT_TRUE(client.product_info_.pcid.empty());
  EXPECT_EQ(client.product_info_.machineId, omu::guid_t{});
  EXPECT_FALSE(InfrastructureRequest().have_to_answer);
  EXPECT_EQ(InfrastructureResponse().serverTime, 0u);

  // Through the helper, as a serializer creates records.
  alignas(ClientRequestData) unsigned char place[sizeof(ClientRequestData)];
  // A null source asks for a default-constructed record. The constructor must run here too, as
  // zeroed memory would lack the 0xFFFF.
  ClientRequestData::serObjDescriptor.helper->Construct(place, nullptr);
  EXPECT_EQ(reinterpret_cast<ClientRequestData*>(place)->clientProductInfo, 0xFFFF);
  // The memory is a local array, so the object is destroyed by hand and nothing is freed.
  ClientRequestData::serObjDescriptor.helper->Destroy(place);
}

// Takes each record through the steps a caller knowing only the descriptor would use: create a
// default, create a copy of it, assign, destroy and free.
TEST(NetworkRecords, EveryRecordIsCreatedCopiedAndDestroyedThroughItsHelper) {
  test_support::CountingAllocator allocator;
  for (const Described& r : AllRecords()) {
    const omu::SerObjDescriptorHelper* helper = r.descriptor->helper;
    void* first = helper->Create(nullptr, &allocator);
    ASSERT_NE(first, nullptr) << r.descriptor->typeName;
    // With a source given, Create makes a copy of it; with null, as above, it makes a default
    // record.
    void* second = helper->Create(first, &allocator);
    ASSERT_NE(second, nullptr);
    // The source comes first and the target second.
    helper->Assign(first, second);
    EXPECT_FALSE(helper->IsCustom());
    helper->Destroy(first);
    helper->Destroy(second);
    // Destroy only ends the object; its memory goes back in a separate step. Leaving out either
    // Free would keep the live count above zero.
    allocator.Free(first);
    allocator.Free(second);
  }
  EXPECT_EQ(allocator.live(), 0);
}

TEST(NetworkRecords, ClientInfoCopyKeepsTheFilledFields) {
  ClientInfo info;
  info.protocol_ = "TCP";
  info.ip_address_ = "127.0.0.1";
  info.port_ = 40000;
  UserAdditionalData extra;
  extra.dataKey = 3;
  // This vector is not in the field table, yet the copy must have it: Assign copies the whole
  // object, not just the described fields as serialization does.
  info.additional_data_.push_back(extra);
  ClientInfo copy;
  ClientInfo::serObjDescriptor.helper->Assign(&info, &copy);
  EXPECT_EQ(copy.protocol_, "TCP");
  EXPECT_EQ(copy.ip_address_, "127.0.0.1");
  EXPECT_EQ(copy.port_, 40000);
  // Asserted, because the next line indexes the first element.
  ASSERT_EQ(copy.additional_data_.size(), 1u);
  EXPECT_EQ(copy.additional_data_[0].dataKey, 3u);
}

}  // namespace
