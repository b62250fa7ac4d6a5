/*
 * Turns a byte offset reported by pugixml into a 1-based line and column counted in characters,
 * and formats it as Korean text. For UTF-8 and any encoding not listed as converted, the offset
 * indexes the file's bytes directly, so only non-continuation bytes are counted. For UTF-16,
 * UTF-32 and Latin-1 the offset is in pugixml's UTF-8 copy, so the file's own units are decoded
 * and each character's UTF-8 length is summed until the offset is reached. Position keeps the
 * running count for both paths.
 */
#include "gpx/xml_position.hpp"

#include <algorithm>
#include <cstdint>

namespace gps_track_speed::detail {

namespace {

// Only '\n' starts a new line, so in a "\r\n" pair the '\r' counts as one more column on the line
// it ends.
struct Position {
    std::size_t line = 1, column = 1;
    void advance(std::uint32_t code_point)
    {
        if (code_point == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
};

// Measures progress through pugixml's UTF-8 copy: U+00E9 gives 2, U+AC00 gives 3.
std::size_t utf8_length(std::uint32_t code_point)
{
    return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// Code units of `width` bytes, in the byte order given.
std::uint32_t unit_at(std::string_view bytes, std::size_t at, std::size_t width, bool big_endian)
{
    // Callers keep at + width within bytes; for 0x12 0x34 with width 2 this gives 0x1234
    // big-endian and 0x3412 little-endian.
    std::uint32_t unit = 0;
    for (std::size_t k = 0; k < width; ++k) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k]));
        unit |= big_endian ? byte << (8 * (width - 1 - k)) : byte << (8 * k);
    }
    return unit;
}

// Walks the file's characters until their UTF-8 form reaches `offset` bytes.
Position decoded_position(std::string_view bytes, pugi::xml_encoding encoding, std::size_t offset)
{
    const bool utf16 = encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be;
    const bool utf32 = encoding == pugi::encoding_utf32_le || encoding == pugi::encoding_utf32_be;
    const bool big_endian = encoding == pugi::encoding_utf16_be || encoding == pugi::encoding_utf32_be;
    // Latin-1 takes the width-1 path, so each byte is one code point and a byte of 0x80 or more
    // counts as 2 UTF-8 bytes.
    const std::size_t width = utf16 ? 2 : utf32 ? 4 : 1;
    Position pos;
    std::size_t converted = 0;
    // A trailing partial unit is never read.
    for (std::size_t at = 0; at + width <= bytes.size() && converted < offset;) {
        std::uint32_t code_point = unit_at(bytes, at, width, big_endian);
        at += width;
        // A high surrogate followed by a low one becomes one code point, e.g. D83D DE00 gives
        // 0x1F600 and counts 4 bytes; an unpaired surrogate counts alone as 3.
        if (utf16 && code_point >= 0xD800 && code_point < 0xDC00 && at + 2 <= bytes.size()) {
            const std::uint32_t low = unit_at(bytes, at, 2, big_endian);
            if (low >= 0xDC00 && low < 0xE000) {
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        converted += utf8_length(code_point);
        pos.advance(code_point);
    }
    return pos;
}

Position utf8_position(std::string_view text, std::size_t offset)
{
    Position pos;
    // An offset past the end stops at the last byte.
    const std::size_t end = std::min(offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) pos.advance(c);  // count characters, not UTF-8 continuation bytes
    }
    return pos;
}

}  // namespace

XmlPosition xml_position(std::string_view file_bytes, pugi::xml_encoding encoding, std::ptrdiff_t offset)
{
    const std::size_t at = offset < 0 ? 0 : static_cast<std::size_t>(offset);
    const bool converted = encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be ||
                           encoding == pugi::encoding_utf32_le || encoding == pugi::encoding_utf32_be ||
                           encoding == pugi::encoding_latin1;
    const Position pos = converted ? decoded_position(file_bytes, encoding, at) : utf8_position(file_bytes, at);
    return {static_cast<std::size_t>(pos.line), static_cast<std::size_t>(pos.column)};
}

std::string xml_position_text(const XmlPosition& pos)
{
    return std::to_string(pos.line) + "번째 줄, " + std::to_string(pos.column) + "번째 글자";
}

std::string xml_position_text(std::string_view file_bytes, pugi::xml_encoding encoding, std::ptrdiff_t offset)
{
    return xml_position_text(xml_position(file_bytes, encoding, offset));
}

}  // namespace gps_track_speed::detail
