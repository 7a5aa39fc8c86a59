// The serialization class table and the serializer factories.
#include <gtest/gtest.h>

#include "omu/module/class_lookup.h"
#include "omu/storage/data_storage/serializable_data_storage_factory.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/registry/registry_storage_factory.h"
#include "omu/storage/xml/values_free_storage_adapter_factory.h"
#include "omu/storage/xml/xml_storage_factory.h"
#include "omu/rtl/module_lock.h"
#include "omu/serialization/factory/serialization_class_table.h"
#include "omu/serialization/factory/serializer_factories.h"
#include "omu/serialization/serializer_fixture.h"
#include "support/capturing_tracer.h"

namespace serfix {
namespace {

namespace ser = omu::serialization;

// Fixture for the table's tests: a test gets a class factory by id through Factory, then lets it
// create objects under the shared locator. The locator counts its references, so a test can check
// afterwards that a released object gave its hold back.
class SerializationClassTable : public ::testing::Test {
 protected:
  // Looks the class id up in the serialization table with a null first argument. A failed lookup
  // is reported through EXPECT, as ASSERT can't be used in a function that returns a value, and an
  // empty pointer comes back; callers that use -> on the result need an id the table knows.
  omu::objptr_t<omu::IObjectFactory> Factory(uint32 classId) {
    omu::objptr_t<omu::IObjectFactory> factory;
    EXPECT_EQ(ser::GetObjectFactory(nullptr, classId, factory.Ref()), omu::sOk);
    return factory;
  }

  Locator locator;
};

TEST_F(SerializationClassTable, AnswersItsClassIds) {
  for (uint32 id : {ser::clsidBinarySerializer, ser::clsidStorageSerializer, ser::clsidBinarySerializerFactory,
                    ser::clsidStorageSerializerFactory, services::JsonStorageFactory::kClassId}) {
    const auto factory = Factory(id);
    EXPECT_TRUE(factory) << std::hex << id;
    // The first factory is still held here, so an equal address means the same object and not a
    // new one placed in freed memory.
    EXPECT_EQ(Factory(id).Get(), factory.Get());
  }
}

TEST_F(SerializationClassTable, UnknownClassIdGivesNotImplemented) {
  // Starts out non-null so that the null check below proves the failed lookup wrote the pointer.
  // It is a raw pointer, so nothing calls Release on the made-up address.
  omu::IObjectFactory* factory = reinterpret_cast<omu::IObjectFactory*>(0x1);
  EXPECT_EQ(ser::GetObjectFactory(nullptr, 0, &factory), omu::errNotImplemented);
  EXPECT_EQ(factory, nullptr);
}

TEST_F(SerializationClassTable, ModuleLookupAsksThisTableFirst) {
  omu::objptr_t<omu::IObjectFactory> fromModule;
  ASSERT_EQ(omu::GetObjectFactory(ser::clsidBinarySerializer, fromModule.Ref()), omu::sOk);
  // Equal addresses, not just equal result codes, show that the module lookup ended in this
  // table's own factory.
  EXPECT_EQ(fromModule.Get(), Factory(ser::clsidBinarySerializer).Get());
}

// One creation: the class whose factory is used, the interface asked of it, and the code
// CreateInstance must return.
struct CreationCase {
  uint32 classId;
  uint32 iid;
  omu::result_t expected;
};

class ClassCreation : public SerializationClassTable, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(ClassCreation, CreatesAndQueries) {
  // Taken before anything is created, so the test compares with a base count and doesn't depend on
  // what other tests left alive.
  const uint32 liveBefore = omu::detail::GetModuleObjectCount();
  {
    // Lives in its own block so that its reference is gone before the counts below are read.
    omu::objptr_t<omu::IObject> object;
    EXPECT_EQ(Factory(GetParam().classId)->CreateInstance(&locator, GetParam().iid, object.RefVoid()),
              GetParam().expected);
    // The out pointer is filled exactly when the creation succeeds; a refused interface must leave
    // it empty.
    EXPECT_EQ(static_cast<bool>(object), GetParam().expected == omu::sOk);
  }
  // Holds for the refused rows too: an object built before its interface was found missing has to
  // be destroyed by the creation itself.
  EXPECT_EQ(omu::detail::GetModuleObjectCount(), liveBefore);
  EXPECT_EQ(locator.refs(), 0u);
}

// The errNoInterface rows use a known class with an interface it lacks, such as the binary
// serializer asked for IStorageSerializer. An interface id of 0 is a valid request and succeeds.
// The registry storage factory appears under two class ids.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassCreation,
    ::testing::Values(
        CreationCase{ser::clsidBinarySerializer, OMU_UUID_OF(omu::IBinarySerializer2), omu::sOk},
        CreationCase{ser::clsidBinarySerializer, OMU_UUID_OF(omu::IBinarySerializer), omu::sOk},
        CreationCase{ser::clsidBinarySerializer, OMU_UUID_OF(omu::IStorageSerializer), omu::errNoInterface},
        CreationCase{ser::clsidStorageSerializer, OMU_UUID_OF(omu::IStorageSerializer), omu::sOk},
        CreationCase{ser::clsidStorageSerializer, OMU_UUID_OF(omu::IStorageSerializer2), omu::sOk},
        CreationCase{ser::clsidBinarySerializerFactory, OMU_UUID_OF(omu::IBinarySerializerFactory), omu::sOk},
        CreationCase{ser::clsidBinarySerializerFactory, 0, omu::sOk},
        CreationCase{ser::clsidBinarySerializerFactory, OMU_UUID_OF(omu::IStorageSerializerFactory),
                     omu::errNoInterface},
        CreationCase{ser::clsidStorageSerializerFactory, OMU_UUID_OF(omu::IStorageSerializerFactory), omu::sOk},
        CreationCase{services::JsonStorageFactory::kClassId, OMU_UUID_OF(omu::IJsonStorageFactory), omu::sOk},
        CreationCase{services::JsonStorageFactory::kClassId, OMU_UUID_OF(omu::IStorage), omu::errNoInterface},
        CreationCase{services::XmlStorageFactory::kClassId, OMU_UUID_OF(omu::IXmlStorageFactory), omu::sOk},
        CreationCase{services::XmlStorageFactory2::kClassId, OMU_UUID_OF(omu::IXmlStorageFactory2), omu::sOk},
        CreationCase{omu::ValuesFreeStorageAdapterFactoryImpl::kClassId,
                     OMU_UUID_OF(omu::IValuesFreeStorageAdapterFactory), omu::sOk},
        CreationCase{services::RegistryStorageFactory::kClassId, OMU_UUID_OF(omu::IRegistryStorageFactory2), omu::sOk},
        CreationCase{services::RegistryStorageFactory::kSecondClassId, OMU_UUID_OF(omu::IRegistryStorageFactory),
                     omu::sOk},
        CreationCase{omu::SerializableDataStorageFactory::kClassId, OMU_UUID_OF(omu::ISerializableDataStorageFactory),
                     omu::sOk}));

TEST_F(SerializationClassTable, CreationFailureIsTracedAndTranslated) {
  test_support::CapturingTracer tracer;
  locator.SetTracer(&tracer);
  // Without an allocator the object can't be built, while the tracer set above stays reachable to
  // receive the message.
  locator.SetAllocator(nullptr);
  omu::objptr_t<omu::IObject> object;
  EXPECT_EQ(Factory(ser::clsidBinarySerializer)->CreateInstance(&locator, 0, object.RefVoid()),
            omu::errConstructionFailed);
  EXPECT_FALSE(object);
  // ASSERT, since the next line reads the first message.
  ASSERT_EQ(tracer.Messages().size(), 1u);
  EXPECT_EQ(tracer.Messages()[0].level, 300);
  EXPECT_TRUE(tracer.HasMessageContaining("Can't create object"));
}

TEST_F(SerializationClassTable, SerializerFactoriesMakeSerializersWithTheirRegistry) {
  omu::objptr_t<omu::IBinarySerializerFactory> binaryFactory;
  ASSERT_EQ(Factory(ser::clsidBinarySerializerFactory)
                ->CreateInstance(&locator, OMU_UUID_OF(omu::IBinarySerializerFactory), binaryFactory.RefVoid()),
            omu::sOk);
  // Declared before the serializers made over it, so it is destroyed after them.
  Registry own;
  own.RegisterMetaInfo(&VersionNumber::serObjDescriptor);
  omu::objptr_t<omu::IBinarySerializer2> binary;
  ASSERT_EQ(binaryFactory->CreateBinarySerializer(&own, 1, false, binary.Ref()), omu::sOk);
  ASSERT_TRUE(binary);
  VersionNumber version{1, 2, 3, 4};
  const omu::anydescrptr_t<void> holder(&version, &VersionNumber::serObjDescriptor, nullptr);
  const omu::BinaryStreamHeader header{0, 0};
  uint32 size = 0;
  // The size passed in is 0, so the call reports errBufferTooSmall and writes the 17 bytes needed
  // into it.
  EXPECT_EQ(binary->GetSerializedSize(&holder, &header, &size, nullptr), omu::errBufferTooSmall);
  EXPECT_EQ(size, 17u);

  omu::objptr_t<omu::IBinarySerializer2> refused;
  // A failure inside the factory comes back as errConstructionFailed, the same code the class
  // table gives for a failed creation.
  EXPECT_EQ(binaryFactory->CreateBinarySerializer(nullptr, 2, true, refused.Ref()), omu::errConstructionFailed);
  EXPECT_FALSE(refused);

  omu::objptr_t<omu::IStorageSerializerFactory> storageFactory;
  ASSERT_EQ(Factory(ser::clsidStorageSerializerFactory)
                ->CreateInstance(&locator, OMU_UUID_OF(omu::IStorageSerializerFactory), storageFactory.RefVoid()),
            omu::sOk);
  omu::objptr_t<omu::IStorageSerializer2> storage;
  // The same registry serves the storage serializer, so one registry can be shared by both kinds.
  EXPECT_EQ(storageFactory->CreateStorageSerializer(&own, false, storage.Ref()), omu::sOk);
  EXPECT_TRUE(storage);
}

}  // namespace
}  // namespace serfix
