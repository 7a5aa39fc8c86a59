// Module-wide pointers to the record descriptors of the thread settings records.
//
// Each record's defining unit stores its descriptor's address here from a static
// initialiser at load; the descriptor sets read them when they register their
// descriptors. A pointer is null until its record's unit is loaded. The pointers
// are constant-initialised (null before any static initialiser runs), so the order
// of initialisation between units does not matter.
#pragma once

namespace omu {

struct SerObjDescriptor;

namespace classinfo {

// ThreadManagerSettings (serialization id 0xb169848c).
extern const SerObjDescriptor* threadManagerSettings;
// ThreadPoolSettings (0x8447e76f).
extern const SerObjDescriptor* threadPoolSettings;
// ThreadPoolParams (0x31752e60).
extern const SerObjDescriptor* threadPoolParams;

}  // namespace classinfo
}  // namespace omu
