#include "analysis/best_runs.hpp"
#include "analysis/laps.hpp"
#include "analysis/splits.hpp"
#include "analysis/summary.hpp"
#include "analysis/track_series.hpp"
#include "analysis/track_view.hpp"
#include "analysis/work_beside.hpp"
#include "io/huge_page_allocator.hpp"
#include "track/point_count.hpp"

#include <atomic>
#include <utility>

namespace gps_track_speed {

namespace detail {

TrackAnalysis analyse_track_view(const TrackView& track, const AnalysisOptions& options, AnalysisThreads threads)
{
    // A process's second analysis tells that more may follow (the window, job after
    // job): from then on the regions of the analyses' arrays are kept for the next.
    static std::atomic<int> analyses{0};
    if (analyses.fetch_add(1, std::memory_order_relaxed) == 1) RegionCache::keep_released();
    const bool two = threads == AnalysisThreads::two ||
                     (threads == AnalysisThreads::by_length &&
                      point_count(track.lat, track.lon, track.spd_kmh) >= TWO_THREADS_MIN_POINTS);
    TrackSeries s = build_track_series(track, options.cancel, two);
    // The summary and the best runs read the series alone; the laps and splits,
    // worked out beside them, need nothing of theirs. (Of a circuit or a drive the
    // two sides take about as long.)
    auto beside = start_beside(two, [&] {
        TrackAnalysis part;
        summarise_track(track, s, options.recorded_speeds, part);
        part.best_runs = best_runs(track, s, options.recorded_speeds, options.cancel);
        return part;
    });
    TrackAnalysis out;
    time_laps(track, s, options, out);
    // Laps say more of a track that goes round; splits are for one that doesn't.
    if (out.laps.empty()) {
        out.splits = kilometre_splits(s);
        out.mile_splits = mile_splits(s);
    }
    TrackAnalysis part = beside.get();
    out.summary = part.summary;
    out.moving_ms = std::move(part.moving_ms);
    out.ascent_m = std::move(part.ascent_m);
    out.descent_m = std::move(part.descent_m);
    out.best_runs = std::move(part.best_runs);
    // Nothing reads the series any more.
    out.time_ms = std::move(s.time_ms);
    return out;
}

}  // namespace detail

TrackAnalysis analyse_track(const TrackData& track, const AnalysisOptions& options)
{
    return detail::analyse_track_view(
        {track.lat, track.lon, track.spd_kmh, track.ele ? &*track.ele : nullptr, track.time_str ? &*track.time_str : nullptr},
        options);
}

}  // namespace gps_track_speed
