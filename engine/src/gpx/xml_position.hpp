// Where in a user's XML file a parse error lies, as a person counts it.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// "N번째 줄, M번째 글자": the 1-based line and column, in characters, of the
// byte `offset` of the text that pugixml parsed. For a file in UTF-16, UTF-32 or
// Latin-1 pugixml parses a UTF-8 copy, so the offset is counted in that copy and
// the position is found by decoding the file's own bytes.
std::string xml_position_text(std::string_view file_bytes, pugi::xml_encoding encoding, std::ptrdiff_t offset);

// The same position as numbers (line and column from 1), and in words.
struct XmlPosition {
    std::size_t line = 0, column = 0;
};
XmlPosition xml_position(std::string_view file_bytes, pugi::xml_encoding encoding, std::ptrdiff_t offset);
std::string xml_position_text(const XmlPosition& pos);

}  // namespace gps_track_speed::detail
