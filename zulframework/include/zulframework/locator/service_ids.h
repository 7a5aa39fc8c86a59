// The interface and class ids of the services that the proxy's locators create
// from the class tables.
#pragma once

#include "omu/types.h"

namespace zulframework {
namespace ids {

constexpr omu::uint32 kBinarySerializer = 0x239fc1db;  // omu::IBinarySerializer
constexpr omu::uint32 kBinarySerializerClass = 0x7bbedf0d;
constexpr omu::uint32 kStorageSerializer = 0x16fb48d6;  // omu::IStorageSerializer
constexpr omu::uint32 kStorageSerializerClass = 0x79131e29;
constexpr omu::uint32 kStorageSerializerFactory = 0xe2f30fb9;  // omu::IStorageSerializerFactory
constexpr omu::uint32 kStorageSerializerFactoryClass = 0x66053a85;
constexpr omu::uint32 kXmlStorageFactory = 0x570372fa;  // omu::IXmlStorageFactory
constexpr omu::uint32 kXmlStorageFactoryClass = 0x624d978f;
constexpr omu::uint32 kJsonStorageFactory = 0x2d52630a;  // omu::IJsonStorageFactory
constexpr omu::uint32 kJsonStorageFactoryClass = 0x0d08a85c;

}  // namespace ids
}  // namespace zulframework
