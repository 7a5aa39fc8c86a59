// Prints a TinyXML document with four blanks of indentation and CR LF line ends,
// in TinyXML's own printed layout (but that an element's only text stays on its
// line also when it is a CDATA section), escaping so that every value reads back as
// it was written: "&", "<", ">", quotes and tab, CR and LF are always escaped
// (TinyXML's printer would let "&#x..." through unchanged), and a blank in
// element text is escaped where TinyXML's white-space condensing would drop or
// merge it (at either end, or next to another blank).
#pragma once

#include <string>

class TiXmlDocument;

namespace services {
namespace xml {

// Appends the printed document to out.
void PrintDocument(const TiXmlDocument& document, std::string* out);

}  // namespace xml
}  // namespace services
