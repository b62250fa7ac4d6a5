/*
 * Inserts or replaces a pHYs chunk directly after IHDR in encoded PNG bytes held in a string.
 * set_png_resolution checks the signature and IHDR, finds IHDR's end from its length field, then
 * builds the pHYs chunk with put_u32 and seals it with crc32. A pHYs chunk already following IHDR
 * is overwritten whole. Bytes that fail a check are left unchanged.
 */
#include "plot/png_resolution.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace gps_track_speed::detail {

namespace {

constexpr std::string_view SIGNATURE = "\x89PNG\r\n\x1a\n";
constexpr std::size_t CHUNK_OVERHEAD = 12;  // length, type and CRC

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view bytes)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::uint32_t get_u32(std::string_view bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

void set_png_resolution(std::string& png, double dots_per_inch)
{
    const std::size_t ihdr = SIGNATURE.size();
    if (png.size() < ihdr + CHUNK_OVERHEAD + 13 || std::string_view(png).substr(0, ihdr) != SIGNATURE ||
        png.compare(ihdr + 4, 4, "IHDR") != 0)
        return;
    // The length field counts only IHDR's data; adding the 12 bytes of overhead gives the next
    // chunk's offset, 8 + 12 + 13 = 33 for a standard IHDR.
    const std::size_t after_ihdr = ihdr + CHUNK_OVERHEAD + get_u32(png, ihdr);
    if (after_ihdr > png.size()) return;

    // Pixels per metre; 200 dpi is 7874.
    const auto per_metre = static_cast<std::uint32_t>(std::lround(dots_per_inch / 0.0254));
    std::string chunk;
    put_u32(chunk, 9);
    chunk += "pHYs";
    put_u32(chunk, per_metre);
    put_u32(chunk, per_metre);
    chunk.push_back('\x01');  // unit: metre
    // The CRC covers the type and data, so the four length bytes are skipped.
    put_u32(chunk, crc32(std::string_view(chunk).substr(4)));

    std::size_t replace = 0;
    // With replace left at 0, png.replace only inserts.
    if (after_ihdr + CHUNK_OVERHEAD <= png.size() && png.compare(after_ihdr + 4, 4, "pHYs") == 0)
        replace = CHUNK_OVERHEAD + get_u32(png, after_ihdr);
    png.replace(after_ihdr, replace, chunk);
}

}  // namespace gps_track_speed::detail
