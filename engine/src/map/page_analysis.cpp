/*
 * Picks the analysis the page's panel shows, either the caller's or one run here. It writes that
 * analysis as the track data's "analysis" key and passes its point times on to the speed chart.
 */
#include "map/page_analysis.hpp"

#include "analysis/analysis_json.hpp"
#include "analysis/track_view.hpp"

namespace gps_track_speed::detail {

PageAnalysis::PageAnalysis(const std::vector<double>& lat, const std::vector<double>& lon,
                           const std::vector<double>& spd_kmh, const MapOptions& opt)
{
    // Set before the option check, so time_ms still finds the caller's times when the panel is
    // off.
    caller_ = opt.track_analysis;
    if (!opt.analysis) return;
    if (opt.track_analysis) {
        analysis_ = opt.track_analysis;
        return;
    }
    AnalysisOptions options = opt.analysis_options;
    // The map's cancel applies unless the analysis options carry their own.
    if (!options.cancel) options.cancel = opt.cancel;
    own_ = analyse_track_view({lat, lon, spd_kmh, opt.ele, opt.time_str}, options);
    analysis_ = &*own_;
}

const std::vector<std::int64_t>* PageAnalysis::time_ms() const
{
    const TrackAnalysis* read = analysis_ ? analysis_ : caller_;
    return read && read->time_ms ? &*read->time_ms : nullptr;
}

void PageAnalysis::write_key(AtomicOutputFile& file) const
{
    if (!analysis_) return;
    std::string out = ",\"analysis\":";
    append_analysis_json(out, *analysis_, true);
    file.write(out);
}

}  // namespace gps_track_speed::detail
