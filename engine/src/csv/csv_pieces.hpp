// Cutting a table's rows into pieces that threads read side by side. A piece
// begins where a line begins, so each piece is a table of whole rows; the rows are
// joined again in file order.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace gps_track_speed::detail {

// Where pieces of the rows from `body` on begin, for cuts at the given byte
// offsets: each cut moves on to the start of the line after the first line feed at
// or after it; starts at or before `body` or at the end are left out, and repeats
// too. None when a double quote follows `body` anywhere: a quoted field may hold a
// line break, and then a line feed need not end a row.
std::vector<std::size_t> piece_starts(std::string_view data, std::size_t body, std::span<const std::size_t> cuts);

// Cuts that share the bytes from `body` on evenly among `threads` pieces, as many
// as leave each piece at least `min_piece_bytes`.
std::vector<std::size_t> even_cuts(std::size_t body, std::size_t size, unsigned threads, std::size_t min_piece_bytes);

}  // namespace gps_track_speed::detail
