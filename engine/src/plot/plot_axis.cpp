#include "plot/plot_axis.hpp"

#include "text/number_text.hpp"

#include <algorithm>
#include <cmath>

namespace gps_track_speed::detail {

namespace {

// About 11 cm of latitude: finer ranges carry no information from a GPS logger.
constexpr double MIN_SPAN_DEG = 1e-6;
// Half the range shown when a track is a single spot, about 55 m either side.
constexpr double SPOT_HALF_SPAN_DEG = 5e-4;
constexpr double MARGIN = 0.05;

// A step of mantissa × 10^exponent, the mantissa one of 1, 2, 25 (that is 2.5 one
// power lower) and 5. Tick values are formed as (k × mantissa) / 10^-exponent for
// negative exponents, so each is the double nearest to its decimal value and its
// fixed text with -exponent decimals is exact.
struct Step {
    int mantissa;
    int exponent;

    double size() const { return mantissa * std::pow(10.0, exponent); }
    double value(long long k) const
    {
        double km = static_cast<double>(k) * mantissa;
        return exponent >= 0 ? km * std::pow(10.0, exponent) : km / std::pow(10.0, -exponent);
    }
    Step next() const
    {
        switch (mantissa) {
        case 1: return {2, exponent};
        case 2: return {25, exponent - 1};
        case 25: return {5, exponent + 1};
        default: return {1, exponent + 1};
        }
    }
};

AxisTicks ticks_for(const AxisRange& range, const Step& step)
{
    AxisTicks t;
    const double s = step.size();
    long long k = static_cast<long long>(std::ceil(range.lo / s));
    while (step.value(k) < range.lo) ++k;
    while (step.value(k - 1) >= range.lo) --k;
    const int decimals = std::max(0, -step.exponent);
    for (; step.value(k) <= range.hi; ++k) {
        const double v = step.value(k);
        t.values.push_back(v);
        std::string text;
        append_fixed(text, v, decimals);
        t.labels.push_back(std::move(text));
        if (t.values.size() > 1000) break;  // unreachable for the steps tried; a guard only
    }
    return t;
}

bool labels_fit(const AxisTicks& t, const AxisRange& range, double axis_length, double min_gap,
                const LabelExtent& label_extent, double step_size)
{
    if (t.values.size() < 2) return true;
    const double spacing = step_size / (range.hi - range.lo) * axis_length;
    double previous = label_extent(t.labels[0]);
    for (std::size_t i = 1; i < t.labels.size(); ++i) {
        const double current = label_extent(t.labels[i]);
        if ((previous + current) / 2.0 + min_gap > spacing) return false;
        previous = current;
    }
    return true;
}

}  // namespace

AxisRange axis_range(double data_lo, double data_hi, double other_span)
{
    // Halves first, so that extreme values can't overflow.
    const double centre = data_lo / 2.0 + data_hi / 2.0;
    const double span = data_hi - data_lo;
    const double min_span = std::max(MIN_SPAN_DEG, std::max(std::fabs(data_lo), std::fabs(data_hi)) * 1e-9);
    double half;
    if (span == 0.0)
        half = other_span > 0.0 && std::isfinite(other_span) ? other_span / 2.0 : SPOT_HALF_SPAN_DEG;
    else if (span < min_span)
        half = min_span / 2.0;
    else
        return {data_lo - MARGIN * span, data_hi + MARGIN * span};
    half = std::max(half, min_span / 2.0);
    return {centre - half, centre + half};
}

AxisTicks choose_ticks(const AxisRange& range, double axis_length, int max_ticks, double min_gap,
                       const LabelExtent& label_extent)
{
    const double span = range.hi - range.lo;
    if (!(span > 0.0) || !std::isfinite(span) || axis_length <= 0.0) return {};
    max_ticks = std::max(max_ticks, 2);

    Step step{1, static_cast<int>(std::floor(std::log10(span / max_ticks))) - 1};
    AxisTicks previous;
    for (int tries = 0; tries < 60; ++tries, step = step.next()) {
        const double size = step.size();
        if (span / size > max_ticks + 1.0) continue;  // clearly too many; skip without building them
        // Steps too fine for doubles to tell neighbouring ticks of this magnitude apart.
        if (std::max(std::fabs(range.lo), std::fabs(range.hi)) / size > 1e15) continue;
        AxisTicks t = ticks_for(range, step);
        if (t.values.empty()) {
            // The step outgrew the range before the labels fitted: keep the one
            // tick of the last finer step that lies nearest the middle.
            if (previous.values.empty()) return previous;
            const double middle = range.lo + span / 2.0;
            std::size_t best = 0;
            for (std::size_t i = 1; i < previous.values.size(); ++i)
                if (std::fabs(previous.values[i] - middle) < std::fabs(previous.values[best] - middle)) best = i;
            return {{previous.values[best]}, {previous.labels[best]}};
        }
        if (static_cast<int>(t.values.size()) <= max_ticks &&
            labels_fit(t, range, axis_length, min_gap, label_extent, size))
            return t;
        previous = std::move(t);
    }
    return previous;
}

}  // namespace gps_track_speed::detail
