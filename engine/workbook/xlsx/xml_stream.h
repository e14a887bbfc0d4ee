// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace anaf::detail {

class ZipArchive;

// What a part's parser is told. Names are local names: a namespace prefix ("x:c") is
// dropped, so workbooks written with prefixed elements read like the others.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const char** attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view) {}
};

// Streams the zip entry `part` through expat chunk by chunk. Documents with a DTD are
// refused (no entity declarations, hence no entity expansion and no external entities).
// Malformed XML, and anything the handler throws, ends the parse; malformed XML becomes an
// InputError naming the part and line.
void parse_xml_part(const ZipArchive& zip, const std::string& part, std::uint64_t max_bytes,
                    XmlHandler& handler);

// The value of the attribute with this local name, or nullptr.
const char* find_attribute(const char** attributes, std::string_view local_name);

// The local part of an element or attribute name.
std::string_view local_name(const char* name);

// Undoes the _xHHHH_ escapes that OOXML uses for characters XML cannot carry ("_x000D_"
// is a carriage return, "_x005F_" a literal underscore).
std::string unescape_ooxml(std::string text);

}  // namespace anaf::detail
