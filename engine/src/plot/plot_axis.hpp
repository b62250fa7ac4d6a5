// Axis ranges and "nice" tick values for the track plot. Kept apart from the
// drawing so that the choice of ticks can be checked without rendering text.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace gps_track_speed::detail {

// The shown range of one axis: the data's range widened by a small margin.
struct AxisRange {
    double lo = 0.0;
    double hi = 1.0;
};

// The range shown for data from data_lo to data_hi (both finite, lo <= hi).
// A degenerate range (all points equal on this axis) borrows half the other
// axis's span on each side, so a track due north shows its longitude with the
// same degree scale as its latitude; with nothing to borrow it gets a few tens
// of metres. Ranges narrower than about 10 cm are widened to that, so labels
// never need more than seven or eight decimals.
AxisRange axis_range(double data_lo, double data_hi, double other_span);

struct AxisTicks {
    std::vector<double> values;        // ascending, inside the range
    std::vector<std::string> labels;   // plain decimal text, one per value
};

// The extent of a label along the axis (width on a horizontal axis, height on
// a vertical one), in the same unit as axis_length.
using LabelExtent = std::function<double(const std::string&)>;

// Ticks at multiples of 1, 2, 2.5 or 5 times a power of ten: the finest step that
// gives at most max_ticks ticks and leaves at least min_gap between
// neighbouring labels. At least one tick is given for any range of positive width.
AxisTicks choose_ticks(const AxisRange& range, double axis_length, int max_ticks, double min_gap,
                       const LabelExtent& label_extent);

}  // namespace gps_track_speed::detail
