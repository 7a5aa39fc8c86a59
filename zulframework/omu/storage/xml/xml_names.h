// Node and value names of a storage tree as XML element and attribute names.
//
// A name whose first character is an ASCII letter is used as it is; any other
// name gets the prefix "item_" (vector item 0003 becomes item_0003). Names come
// from outside data (record keys among them), so a name that is to be written
// must be a valid XML name after the prefix (letters, digits, "_", "-", ".",
// and the non-ASCII name characters of XML 1.0; no ":", which would claim a
// namespace); otherwise it is refused.
#pragma once

#include <string>

namespace services {
namespace xml {

// The XML name of name. REQUIRES: name not null.
std::string XmlNameOf(const char* name);

// Whether xmlName may be written as an element or attribute name.
bool IsWritableXmlName(const std::string& xmlName);

}  // namespace xml
}  // namespace services
