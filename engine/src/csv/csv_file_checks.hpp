// Checks and messages that both CSV readers share: the plain table reader and the
// reader of device dialects.
#pragma once

#include "gps_track_speed.hpp"

#include "text/quoted_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace gps_track_speed::detail {

// `shown` are the first header names (all of them, or as many as were kept) and
// `count` how many the header has.
inline std::string missing_columns_message(const std::vector<std::string>& shown, std::size_t count)
{
    // A file that isn't a track table can have a header of millions of names; the
    // list stops at a readable length and says how many there are.
    constexpr std::size_t LIST_BYTES = 1000;
    std::string list = "[";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) list += ", ";
        if (list.size() > LIST_BYTES) {
            list += "... (모두 " + std::to_string(count) + "개)";
            break;
        }
        list += detail::quoted_text(shown[i], 60);
    }
    list += "]";
    return "CSV 헤더에서 위도/경도/속도 컬럼을 찾지 못했습니다.\n"
           "현재 컬럼: " + list + "\n"
           "필수: Latitude, Longitude, Speed(km/h) (또는 Lat/Lon/Speed 등)";
}

// Loggers that lose power mid-write leave the file padded with NUL bytes.
inline void drop_trailing_nuls(std::string& data)
{
    while (!data.empty() && data.back() == '\0') data.pop_back();
}

// Text never holds NUL bytes, while images, archives and UTF-16 text are full of
// them; the start of the file tells, whatever its lines look like. Some loggers pad
// fields with NUL bytes: `padded_fields` lets a few of them through (UTF-16 text
// has one in every two bytes).
inline void refuse_non_text(const std::string& data, const std::string& where, bool padded_fields = false)
{
    const bool utf16_bom = data.size() >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') ||
                                                (data[0] == '\xFE' && data[1] == '\xFF'));
    constexpr std::size_t SNIFF_BYTES = 64 << 10;
    const std::size_t sniffed = std::min(data.size(), SNIFF_BYTES);
    const bool too_many_nuls =
        padded_fields ? static_cast<std::size_t>(std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sniffed), '\0')) * 4 > sniffed
                      : std::memchr(data.data(), '\0', sniffed) != nullptr;
    if (utf16_bom || too_many_nuls)
        throw Error(where + ": CSV 텍스트 파일이 아닙니다 (이진 파일이거나 UTF-16입니다). UTF-8 CSV로 저장해 주세요.",
                    where);
}

// About the number of rows, to size the columns at once.
inline std::size_t count_lines(std::string_view data)
{
    std::size_t lines = 1;
    for (const char* p = data.data(); (p = static_cast<const char*>(std::memchr(p, '\n', data.data() + data.size() - p)));
         ++p)
        ++lines;
    return lines;
}

// For each column up to the last chosen one, the quantity (slot) it feeds, or -1.
// Only as long as the last chosen column: a header may have millions of names.
template <std::size_t N>
std::vector<int> slots_of_columns(const std::array<std::optional<std::size_t>, N>& column_of)
{
    std::size_t chosen_end = 0;
    for (const auto& column : column_of)
        if (column) chosen_end = std::max(chosen_end, *column + 1);
    std::vector<int> slot_of_column(chosen_end, -1);
    for (std::size_t slot = 0; slot < N; ++slot)
        if (column_of[slot]) slot_of_column[*column_of[slot]] = static_cast<int>(slot);
    return slot_of_column;
}

// Room for the rows at once in the three sequences every point has.
inline void reserve_points(TrackData& track, std::size_t rows)
{
    for (auto* column : {&track.lat, &track.lon, &track.spd_kmh}) column->reserve(rows);
}

}  // namespace gps_track_speed::detail
