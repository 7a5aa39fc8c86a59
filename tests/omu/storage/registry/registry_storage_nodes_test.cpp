/*
 * Drives the registry storage factory and the nodes it hands out against real key operations. A
 * test gets a node from Open or Root, then works on it through IStorage: appending subkeys,
 * finding them by name or index, reading their names and removing them. RegistryOpen and
 * RegistryNodes are aliases of one fixture class, so they differ only in the suite name their
 * tests report under. The DenyAccessForTests and SetDeleteKeyExAvailableForTests switches bring on
 * failures that ordinary keys would not give.
 */
#include <cstring>

#include "omu/rtl/auto_object.h"
#include "omu/rtl/generic_object_factory.h"

#include "registry_fixture.h"

namespace {

using regfix::RegistryTest;
using omu::uint32;
using omu::types::variant_t;

using RegistryOpen = RegistryTest;

// Each path is opened with create set, so a refusal comes from the path itself and not from a
// missing key. A prefix match is not enough: "hkcux" and "HKEY_CURRENT_USERX" fail although they
// begin with a valid root, and "hkc" is too short. One leading backslash is accepted, two are not.
TEST_F(RegistryOpen, PathsBeginWithAWholeRootKeyName) {
  const struct {
    const char* path;
    omu::result_t result;
    const char* name;
  } cases[] = {
      {"\\HKLM\\Software", omu::sOk, "Software"},
      {"hklm\\Software", omu::sOk, "Software"},
      {"HKEY_CURRENT_USER\\Software\\Zul", omu::sOk, "Software\\Zul"},
      {"hkey_current_user\\Software", omu::sOk, "Software"},
      {"HKEY_USERS", omu::sOk, ""},
      {"hkdd\\x", omu::sOk, "x"},
      {"HKEY_CURRENT_USERX\\Software", omu::errInvalidArgument, nullptr},
      {"hkcux", omu::errInvalidArgument, nullptr},
      {"hkc\\Software", omu::errInvalidArgument, nullptr},
      {"Software\\Zul", omu::errInvalidArgument, nullptr},
      {"\\\\hklm\\Software", omu::errInvalidArgument, nullptr},
      {"", omu::errInvalidArgument, nullptr},
  };
  for (const auto& c : cases) {
    omu::objptr_t<omu::IStorage> node;
    EXPECT_EQ(c.result, Open(c.path, 0, true, node.Ref())) << c.path;
    // A null name marks the rows that must fail. An empty name cannot serve for that, because
    // "HKEY_USERS" alone opens the root itself and reports "".
    if (c.name) {
      ASSERT_TRUE(node) << c.path;
      EXPECT_EQ(c.name, NameOf(node.Get())) << c.path;
    } else {
      EXPECT_FALSE(node) << c.path;
    }
  }
}

TEST_F(RegistryOpen, MissingKeysAreCreatedOnlyWhenAsked) {
  omu::objptr_t<omu::IStorage> node;
  EXPECT_EQ(omu::errFileNotFound, Open("hkcu\\Software\\Absent", 0, false, node.Ref()));
  EXPECT_FALSE(node);
  // The key is created through view 1 and then found through view 2 in different letter case, so
  // neither the view nor the case separates the two paths here.
  EXPECT_EQ(omu::sOk, Open("hkcu\\Software\\Absent", 1, true, node.Ref()));
  EXPECT_EQ(omu::sOk, Open("HKCU\\SOFTWARE\\absent", 2, false, node.Ref()));

  EXPECT_EQ(omu::sOk, factory_->CreateInstance("hkcu\\Software\\Absent", node.Ref(), false));
  EXPECT_EQ(omu::errInvalidArgument, factory_->CreateInstance(nullptr, node.Ref(), true));
  EXPECT_EQ(omu::errInvalidArgument, factory_->CreateInstance("hkcu", nullptr, true));
  // The view is passed by pointer and may be null, unlike the output pointer.
  EXPECT_EQ(omu::sOk, factory2_->CreateInstance("hkcu\\Software\\Absent", nullptr, false, node.Ref()));

  // Access is denied last, when the key is known to exist, so the error cannot be mistaken for a
  // missing key.
  zulplatform::registry::DenyAccessForTests(true);
  EXPECT_EQ(omu::errAccessDenied, Open("hkcu\\Software\\Absent", 0, false, node.Ref()));
}

TEST_F(RegistryOpen, FactoryAnswersBothInterfacesWithOneObject) {
  void* first = nullptr;
  void* second = nullptr;
  void* primary = nullptr;
  ASSERT_EQ(omu::sOk, factory_->QueryInterface(0x7000ce82, &first));
  ASSERT_EQ(omu::sOk, factory_->QueryInterface(0x65507d11, &second));
  ASSERT_EQ(omu::sOk, factory_->QueryInterface(0, &primary));
  // The addresses are compared as void pointers, in the form QueryInterface returns them, since
  // two interfaces of one object may sit at different addresses. Id 0 must give the same pointer
  // as the first interface.
  EXPECT_EQ(first, static_cast<void*>(factory_.Get()));
  EXPECT_EQ(primary, first);
  EXPECT_EQ(second, static_cast<void*>(factory2_));
  // The pointer starts out non-null to show that a failed query clears it.
  void* none = &first;
  EXPECT_EQ(omu::errNoInterface, factory_->QueryInterface(0xfcbede64, &none));
  EXPECT_EQ(nullptr, none);
  // Gives back the references of the three successful queries; the failed one added none, and
  // factory_ keeps its own.
  for (int i = 0; i < 3; ++i) factory_->Release();
  EXPECT_EQ(0x6df6c1d8u, services::RegistryStorageFactory::kClassId);
  EXPECT_EQ(0x7000ce82u, services::RegistryStorageFactory::kSecondClassId);
}

TEST_F(RegistryOpen, ClassTableFactoryMakesItUnderEitherInterface) {
  omu::AutoObject<omu::GenericObjectFactory<services::RegistryStorageFactory>> classFactory;
  for (uint32 iid : {0x7000ce82u, 0x65507d11u}) {
    void* made = nullptr;
    ASSERT_EQ(omu::sOk, classFactory.CreateInstance(&locator_, iid, &made));
    omu::objptr_t<omu::IStorage> node;
    // The void pointer must be cast to exactly the interface that was asked for, because a cast
    // from void does not adjust the address.
    if (iid == 0x7000ce82u) {
      auto* factory = static_cast<omu::IRegistryStorageFactory*>(made);
      EXPECT_EQ(omu::sOk, factory->CreateInstance("hklm\\Software", node.Ref(), true));
      factory->Release();
    } else {
      auto* factory = static_cast<omu::IRegistryStorageFactory2*>(made);
      EXPECT_EQ(omu::sOk, factory->CreateInstance("hklm\\Software", nullptr, true, node.Ref()));
      factory->Release();
    }
    EXPECT_TRUE(node);
  }
}

using RegistryNodes = RegistryTest;

TEST_F(RegistryNodes, ChildrenAreSubkeysOpenedByNameOrIndex) {
  auto root = Root();
  omu::objptr_t<omu::IStorage> b, a, again, byIndex;
  // "bee" is added before "ant" so that index 0 tells creation order from alphabetical order.
  // Appending "bee" again opens the existing subkey, which leaves the count at 2.
  ASSERT_EQ(omu::sOk, root->AppendNode("bee", b.Ref()));
  ASSERT_EQ(omu::sOk, root->AppendNode("ant", a.Ref()));
  ASSERT_EQ(omu::sOk, root->AppendNode("bee", again.Ref()));
  uint32 count = 0;
  ASSERT_EQ(omu::sOk, root->GetNodesCount(&count));
  EXPECT_EQ(2u, count);

  variant_t value;
  value.assign(uint32{7});
  ASSERT_EQ(omu::sOk, b->SetValue("v", &value, 0));
  ASSERT_EQ(omu::sOk, root->GetNode(0u, byIndex.Ref()));
  EXPECT_EQ("bee", NameOf(byIndex.Get()));
  variant_t read;
  read.set_default(omu::types::vtUInt32);
  ASSERT_EQ(omu::sOk, again->GetValue("v", &read, 0));
  EXPECT_EQ(7u, read.as<uint32>());

  // Two subkeys make index 2 the first one out of range. A bad index and an unknown name give
  // different errors.
  EXPECT_EQ(omu::errPlatformUnspecified, root->GetNode(2u, byIndex.Ref()));
  EXPECT_EQ(omu::errFileNotFound, root->GetNode("wasp", byIndex.Ref()));
  EXPECT_EQ(omu::errInvalidArgument, root->GetNode(static_cast<const char*>(nullptr), byIndex.Ref()));
  EXPECT_EQ(omu::errInvalidArgument, root->AppendNode("x", nullptr));
  EXPECT_EQ(omu::errInvalidArgument, root->AppendNode("", byIndex.Ref()));
  EXPECT_EQ(omu::errInvalidArgument, root->GetNode("", byIndex.Ref()));

  // Four bytes hold "ant" and its terminator exactly. The size returned is 3, without the
  // terminator, so passing 3 back in is too small.
  char name[4];
  uint32 size = sizeof(name);
  EXPECT_EQ(omu::sOk, root->GetNodeName(1, name, &size));
  EXPECT_STREQ("ant", name);
  EXPECT_EQ(3u, size);
  size = 3;
  EXPECT_EQ(omu::errBufferTooSmall, root->GetNodeName(1, name, &size));
  size = 4;
  EXPECT_EQ(omu::errPlatformUnspecified, root->GetNodeName(2, name, &size));
  EXPECT_EQ(omu::errInvalidArgument, root->GetNodeName(0, nullptr, &size));
  EXPECT_EQ(omu::errInvalidArgument, root->GetNodeName(0, name, nullptr));

  // A child keeps its key after its parent is gone.
  root = nullptr;
  ASSERT_EQ(omu::sOk, a->SetValue("v", &value, 0));
  EXPECT_EQ(omu::sOk, a->Flush());
}

// GetName differs from GetNodeName: a short buffer gets a cut, terminated name and the call still
// succeeds, so the caller must compare sizes to notice.
TEST_F(RegistryNodes, GetNameCopiesWithinTheBufferAndReportsTheNeededSize) {
  auto root = Root("hkcu\\Software");
  omu::objptr_t<omu::IStorage> child;
  ASSERT_EQ(omu::sOk, root->AppendNode("abc", child.Ref()));
  uint32 size = 0;
  EXPECT_EQ(omu::sOk, child->GetName(nullptr, &size));
  EXPECT_EQ(4u, size);
  EXPECT_EQ("abc", NameOf(child.Get()));

  char buffer[8];
  // The filler shows where writing stops. With size 3 the buffer gets "So" and a terminator, byte
  // 3 stays 'x', and size becomes 9, which is "Software" plus its terminator. When the buffer is
  // large enough, size is left as passed.
  std::memset(buffer, 'x', sizeof(buffer));
  size = 3;
  EXPECT_EQ(omu::sOk, root->GetName(buffer, &size));
  EXPECT_STREQ("So", buffer);
  EXPECT_EQ('x', buffer[3]);
  EXPECT_EQ(9u, size);
  size = sizeof(buffer) + 0;
  char large[32];
  size = sizeof(large);
  EXPECT_EQ(omu::sOk, root->GetName(large, &size));
  EXPECT_STREQ("Software", large);
  EXPECT_EQ(32u, size);
  size = 0;
  EXPECT_EQ(omu::sOk, root->GetName(buffer, &size));
  EXPECT_EQ(9u, size);
  EXPECT_EQ(omu::errInvalidArgument, root->GetName(buffer, nullptr));
}

TEST_F(RegistryNodes, RemoveNodeDeletesLeafSubkeysInEveryView) {
  for (omu::uint8 view : {0, 1, 2, 7}) {
    auto root = Root("hkcu\\Software\\Removal", view);
    omu::objptr_t<omu::IStorage> parent, child;
    ASSERT_EQ(omu::sOk, root->AppendNode("parent", parent.Ref()));
    ASSERT_EQ(omu::sOk, parent->AppendNode("child", child.Ref()));
    // A key that still has a subkey is refused, so removal has to go from the leaves upward.
    EXPECT_EQ(omu::errAccessDenied, root->RemoveNode("parent"));
    EXPECT_EQ(omu::sOk, parent->RemoveNode("child"));
    EXPECT_EQ(omu::errFileNotFound, parent->RemoveNode("child"));
    EXPECT_EQ(omu::sOk, root->RemoveNode("parent"));
    uint32 count = 5;
    // The child node still holds its handle, but its key has been deleted, so calls on it fail.
    EXPECT_EQ(omu::errPlatformUnspecified, child->GetNodesCount(&count));
    EXPECT_EQ(omu::errInvalidArgument, root->RemoveNode(nullptr));
  }
}

// RegDeleteKey takes no view argument, so without RegDeleteKeyEx a removal in view 1 or 2 is
// refused. A child left behind does not disturb the next pass, as AppendNode opens an existing
// key.
TEST_F(RegistryNodes, WithoutDeleteKeyExOnlyTheDefaultViewCanRemove) {
  zulplatform::registry::SetDeleteKeyExAvailableForTests(false);
  for (omu::uint8 view : {0, 1, 2}) {
    auto root = Root("hkcu\\Software\\Fallback", view);
    omu::objptr_t<omu::IStorage> child;
    ASSERT_EQ(omu::sOk, root->AppendNode("child", child.Ref()));
    EXPECT_EQ(view == 0 ? omu::sOk : omu::errUnexpected, root->RemoveNode("child")) << int(view);
  }
}

}  // namespace
