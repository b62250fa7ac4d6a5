// Records a picture's resolution in PNG bytes, which cairo leaves out.
#pragma once

#include <string>

namespace gps_track_speed::detail {

// Inserts (or replaces) the pHYs chunk right after IHDR so that viewers and
// printers know the picture's physical size. `png` must start with the PNG
// signature and IHDR, as every PNG encoder writes it; otherwise it is left as is.
void set_png_resolution(std::string& png, double dots_per_inch);

}  // namespace gps_track_speed::detail
