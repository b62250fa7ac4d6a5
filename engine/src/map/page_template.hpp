// The page templates in web/ hold {{name}} slots; writing one copies its text and
// lets the caller write each slot's part of the page.
#pragma once

#include "gps_track_speed.hpp"
#include "io/file_io.hpp"

#include <string>
#include <string_view>

namespace gps_track_speed::detail {

// fill(slot) writes the slot's part and returns false for a slot it doesn't know.
template <class Fill>
void write_template(AtomicOutputFile& file, std::string_view page, Fill&& fill)
{
    for (;;) {
        auto open = page.find("{{");
        if (open == std::string_view::npos) break;
        auto close = page.find("}}", open);
        file.write(page.substr(0, open));
        std::string_view slot = page.substr(open + 2, close - open - 2);
        page.remove_prefix(close + 2);
        if (!fill(slot)) throw Error("지도 페이지 틀에 알 수 없는 자리가 있습니다: " + std::string(slot));
    }
    file.write(page);
}

}  // namespace gps_track_speed::detail
