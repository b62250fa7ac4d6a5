/*
 * Splits a CSV body into pieces that start at line beginnings so that several threads can each
 * read one: even_cuts spreads byte offsets evenly, and piece_starts moves each one to the start of
 * the next line.
 */
#include "csv/csv_pieces.hpp"

#include <algorithm>
#include <cstring>

namespace gps_track_speed::detail {

std::vector<std::size_t> piece_starts(std::string_view data, std::size_t body, std::span<const std::size_t> cuts)
{
    std::vector<std::size_t> starts;
    // Any quote in the body gives no pieces at all, since a quoted field may hold a newline and a
    // cut after it could fall inside a field.
    if (body >= data.size() || std::memchr(data.data() + body, '"', data.size() - body)) return starts;
    for (const std::size_t cut : cuts) {
        if (cut >= data.size()) continue;
        const void* feed = std::memchr(data.data() + cut, '\n', data.size() - cut);
        if (!feed) continue;
        const auto start = static_cast<std::size_t>(static_cast<const char*>(feed) - data.data()) + 1;
        if (start > body && start < data.size()) starts.push_back(start);
    }
    std::sort(starts.begin(), starts.end());
    // Two cuts within the same line give the same start, so the starts are sorted and repeats
    // dropped.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

std::vector<std::size_t> even_cuts(std::size_t body, std::size_t size, unsigned threads, std::size_t min_piece_bytes)
{
    std::vector<std::size_t> cuts;
    if (body >= size || threads < 2) return cuts;
    const std::size_t bytes = size - body;
    // Each piece is kept at least min_piece_bytes long: a 1000-byte body, four threads and a
    // 300-byte minimum give three pieces, cut at 333 and 666.
    const std::size_t pieces = std::min<std::size_t>(threads, bytes / std::max<std::size_t>(min_piece_bytes, 1));
    for (std::size_t k = 1; k < pieces; ++k) cuts.push_back(body + bytes / pieces * k);
    return cuts;
}

}  // namespace gps_track_speed::detail
