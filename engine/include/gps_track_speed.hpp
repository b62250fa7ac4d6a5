// The track engine: reads GPS tracks from CSV and GPX files, maps speeds to
// colours, and writes the HTML speed map, the PNG plot and the GPX 1.1 file.
// Free functions that keep no state between calls; no Qt, no UI. A call may share
// its work among threads of its own (the CSV reader reads a large table in pieces),
// which all end before it returns.
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gps_track_speed {

// The one failure type of the engine. what() is the message shown to the user, unchanged.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A failure about a named file: `path` as the message names it, and where known
    // the line and column (from 1; a CSV file's field, an XML file's character) at
    // which the file went wrong.
    Error(const std::string& message, std::string path, std::size_t line = 0, std::size_t column = 0);

    // Empty when the message names no file.
    const std::string& path() const noexcept;
    std::size_t line() const noexcept;    // 0 when unknown
    std::size_t column() const noexcept;  // 0 when unknown
    // Set by a reading with LoadOptions::tell_auto_speed that failed: the same bytes
    // read with auto_speed give a track with speeds.
    bool auto_speed_reads_file() const noexcept;
    void set_auto_speed_reads_file();

private:
    struct Where {
        std::string path;
        std::size_t line = 0, column = 0;
        bool auto_speed_reads_file = false;
    };
    std::shared_ptr<Where> where_;  // shared, so that copying an Error never throws
};

// A caller's request to stop a long call, set from another thread or from a signal
// handler (the flag is lock-free). A call given one checks it between pieces of its
// work (a few thousand points, a megabyte of output) and ends by throwing Cancelled;
// an output it had not yet put in place is left exactly as it was. The calls that
// take no flag never stop early.
using CancelFlag = std::atomic<bool>;

// Thrown when the caller's CancelFlag was set. Not an Error: nothing went wrong, and
// a front end says so instead of showing a message.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

namespace detail {
// Memory for a TextColumn's buffers: a large one in a region of its own that starts
// on a huge page (a million time texts fault in a few dozen pages, not thousands),
// a small one from the heap.
void* allocate_column_bytes(std::size_t bytes);
void free_column_bytes(void* p, std::size_t bytes) noexcept;

template <class T>
struct ColumnAllocator {
    using value_type = T;
    ColumnAllocator() = default;
    template <class U>
    ColumnAllocator(const ColumnAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_column_bytes(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { free_column_bytes(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const ColumnAllocator<U>&) const noexcept
    {
        return true;
    }
};
}  // namespace detail

// A sequence of texts kept end to end in one buffer, with the offset at which each
// ends. A track's million time texts are two allocations here, where a vector of
// std::string makes one for each text longer than a string's own small buffer (any
// date and time). Elements read as std::string_view, valid until the column changes.
class TextColumn {
public:
    class const_iterator;
    using iterator = const_iterator;
    using value_type = std::string_view;
    using reference = std::string_view;
    using const_reference = std::string_view;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    TextColumn() = default;
    TextColumn(std::initializer_list<std::string_view> texts);
    TextColumn(const std::vector<std::string>& texts);

    std::size_t size() const noexcept { return ends_.size(); }
    bool empty() const noexcept { return ends_.empty(); }
    // The bytes of all texts together.
    std::size_t text_bytes() const noexcept { return chars_.size(); }

    // Each text is a const view, so that an assignment to one (meant to change the
    // column's text) doesn't compile.
    const std::string_view operator[](std::size_t i) const noexcept
    {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {chars_.data() + begin, ends_[i] - begin};
    }
    // operator[] that throws std::out_of_range past the end.
    const std::string_view at(std::size_t i) const;
    const std::string_view front() const noexcept { return (*this)[0]; }
    const std::string_view back() const noexcept { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;

    // Adds a copy of `text` (which may be one of this column's own) after the last.
    void push_back(std::string_view text)
    {
        const std::less<const char*> before;
        if (!chars_.empty() && !before(text.data(), chars_.data()) && before(text.data(), chars_.data() + chars_.size())) {
            push_back(std::string(text));
            return;
        }
        chars_.insert(chars_.end(), text.begin(), text.end());
        ends_.push_back(chars_.size());
    }
    // Adds the texts of `other` after the last.
    void append(const TextColumn& other);
    // Room for `texts` texts of `bytes` bytes in all without moving the buffers.
    void reserve(std::size_t texts, std::size_t bytes);
    void clear() noexcept;

    friend bool operator==(const TextColumn& a, const TextColumn& b) noexcept
    {
        return a.ends_.size() == b.ends_.size() && a.chars_.size() == b.chars_.size() &&
               std::equal(a.ends_.begin(), a.ends_.end(), b.ends_.begin()) &&
               std::equal(a.chars_.begin(), a.chars_.end(), b.chars_.begin());
    }

private:
    std::vector<char, detail::ColumnAllocator<char>> chars_;
    std::vector<std::size_t, detail::ColumnAllocator<std::size_t>> ends_;
};

class TextColumn::const_iterator {
public:
    using iterator_concept = std::random_access_iterator_tag;
    // Its elements are values (views), not references, which the older iterator
    // categories above input iterators require.
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using reference = std::string_view;
    using difference_type = std::ptrdiff_t;

    const_iterator() = default;
    const std::string_view operator*() const noexcept { return (*column_)[index_]; }
    const std::string_view operator[](difference_type n) const noexcept { return (*column_)[index_ + n]; }
    const_iterator& operator++() noexcept { return ++index_, *this; }
    const_iterator operator++(int) noexcept { return {column_, index_++}; }
    const_iterator& operator--() noexcept { return --index_, *this; }
    const_iterator operator--(int) noexcept { return {column_, index_--}; }
    const_iterator& operator+=(difference_type n) noexcept { return index_ += n, *this; }
    const_iterator& operator-=(difference_type n) noexcept { return index_ -= n, *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) noexcept { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) noexcept { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) noexcept { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept
    {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) noexcept { return a.index_ <=> b.index_; }

private:
    friend class TextColumn;
    const_iterator(const TextColumn* column, std::size_t index) : column_(column), index_(index) {}
    const TextColumn* column_ = nullptr;
    std::size_t index_ = 0;
};

inline TextColumn::const_iterator TextColumn::begin() const noexcept { return {this, 0}; }
inline TextColumn::const_iterator TextColumn::end() const noexcept { return {this, size()}; }

// A track as parallel per-point sequences in file order. lat, lon and spd_kmh
// always have one entry per point; an optional sequence is either absent or
// exactly as long as lat, never filled with placeholders.
struct TrackData {
    std::vector<double> lat, lon, spd_kmh;
    std::optional<std::vector<double>> ele;            // missing cells are NaN
    std::optional<TextColumn> time_str;                // as written in the file, never parsed
    std::optional<std::vector<std::int64_t>> rtk;      // RTK fix code, CSV only
};

// Reads a logger's CSV table. With return_full false only lat, lon and spd_kmh are filled.
// A large table whose rows hold no double quote is read in pieces side by side, one
// per processor (up to four); the result, and any failure with its line, is what a
// reading from the first row to the last gives.
TrackData load_csv(const std::filesystem::path& in_csv, bool return_full = false);

// Reads every track point of a GPX file (any version), all tracks joined.
TrackData load_gpx(const std::filesystem::path& in_gpx, bool return_full = false);

// Chooses the reader by the file name's extension: ".gpx" (any case) reads GPX, anything else CSV.
TrackData load_track(const std::filesystem::path& in_path, bool return_full = false);

struct LoadOptions {
    bool full = false;        // as return_full above
    // Read files as devices and apps write them: speeds recorded in other units
    // (m/s, knots, mph), speeds derived from times and positions where none is
    // recorded, and the CSV dialects of loggers (";" or tab separators, decimal
    // commas, preamble lines, a units row, hemisphere letters, date and time columns).
    // Off, the readers follow the plain rules of the functions above exactly.
    bool auto_speed = false;
    // With auto_speed off: find out, from the same read, whether reading the file
    // with auto_speed would give speeds where this reading found none
    // (LoadReport::auto_speed_reads_speeds).
    bool tell_auto_speed = false;
    const CancelFlag* cancel = nullptr;  // stops reading (and deriving speeds) when set
};

// No vehicle, aircraft included, goes faster: a recorded speed whose magnitude is
// beyond it is a damaged value (1e308, say) and is read as a missing one, as nan
// and inf are. Every speed a reader returns then has a short text in the outputs.
inline constexpr double MAX_SPEED_KMH = 100000.0;

enum class SpeedUnit { kmh, m_per_s, knots, mph };

// Where the speeds of a read track came from, in points. The counts add up to the
// number of points.
struct LoadReport {
    std::size_t recorded_kmh = 0;     // a speed the file records in km/h
    std::size_t recorded_other = 0;   // a speed the file records in another unit, converted
    std::size_t derived = 0;          // derived from times and positions
    std::size_t without_speed = 0;    // nothing gave a speed: 0 km/h
    // The unit of the recorded speeds that were not km/h (the most common one).
    std::optional<SpeedUnit> other_unit;
    // A CSV speed column whose name states no unit, and the unit it was read in
    // after comparing its values with the speeds derived from times.
    std::optional<SpeedUnit> bare_column_unit;
    // Recorded speeds beyond MAX_SPEED_KMH, read as missing: the plain CSV reading
    // drops their rows (so these are not among the points counted above); the other
    // readings count the point under whatever gave its speed instead.
    std::size_t beyond_max_speed = 0;
    // Asked for with LoadOptions::tell_auto_speed: the file records no speed this
    // reading takes, while auto_speed would read or derive some.
    bool auto_speed_reads_speeds = false;
    // Asked for with LoadOptions::tell_auto_speed: the file's bare speed column, read
    // here as km/h, holds this other unit by the device reading (judged on the file's
    // first rows, against the speeds their positions and times give).
    std::optional<SpeedUnit> auto_speed_unit;
    // Rows or points whose latitude lies beyond ±90° or longitude beyond ±180°: left
    // out as rows with a missing value are (not among the points counted above).
    std::size_t out_of_range = 0;
    // A recorded speed whose unit the file states in no words (a GPX speed element,
    // a SOG column, a bare Speed column) is conventionally in `conventional_unit`;
    // compared with the speeds derived from positions and times it clearly was in
    // `judged_unit`, and was read so. Both empty when the convention stood.
    std::optional<SpeedUnit> conventional_unit;
    std::optional<SpeedUnit> judged_unit;
};

struct LoadResult {
    TrackData track;
    LoadReport report;
};

// The readers above with options, and a report of where the speeds came from.
LoadResult load_csv(const std::filesystem::path& in_csv, const LoadOptions& options);
LoadResult load_gpx(const std::filesystem::path& in_gpx, const LoadOptions& options);
LoadResult load_track(const std::filesystem::path& in_path, const LoadOptions& options);

// The readers on a file's bytes, which the calls above read from the file once.
// `where` names the file in messages; read_track picks the format by its extension,
// as load_track does. The bytes are taken (a GPX document is parsed in place).
LoadResult read_csv(std::string bytes, std::string_view where, const LoadOptions& options = {});
LoadResult read_gpx(std::string bytes, std::string_view where, const LoadOptions& options = {});
LoadResult read_track(std::string bytes, std::string_view where, const LoadOptions& options = {});

// A place on the Earth in decimal degrees.
struct LatLon {
    double lat = 0.0, lon = 0.0;
};

// What the analysis of a track is asked to do.
struct AnalysisOptions {
    // The start/finish line's place: the gate runs through the track's nearest point
    // there, across the track's direction. Without it the line is found where the
    // track comes back to the same place in the same direction again and again.
    std::optional<LatLon> start_line = std::nullopt;
    // Sectors of a lap: this many, split at equal shares of the best lap's distance,
    // unless sector_lines names gates (each through the best lap's nearest point).
    int sectors = 3;
    std::vector<LatLon> sector_lines = {};
    // Whether spd_kmh holds speeds the file recorded (a logger's Doppler speeds).
    // Results over a time window use them then; otherwise every speed comes from
    // positions and times.
    bool recorded_speeds = true;
    const CancelFlag* cancel = nullptr;
};

inline constexpr int MAX_SECTORS = 100;

// Figures of the whole track. Values the track can't give (times, elevations) are absent.
struct TrackSummary {
    std::size_t point_count = 0;
    double distance_m = 0.0;                        // great-circle, along the placed points
    std::optional<double> duration_s;               // first time to last
    std::optional<double> moving_time_s;            // steps at 1 km/h or more (see analysis/summary.hpp)
    std::optional<double> avg_speed_kmh;            // distance / duration
    std::optional<double> moving_avg_speed_kmh;     // distance while moving / moving time
    std::optional<double> max_speed_kmh;            // the fastest speed of spd_kmh ...
    std::optional<std::size_t> max_speed_index;     // ... and its point
    std::optional<double> ascent_m, descent_m;      // with a noise threshold (see analysis/summary.hpp)
    std::optional<double> logging_rate_hz;          // points per second at the usual interval
};

enum class LapKind { out, lap, in };

struct Lap {
    int number = 0;                 // the out-lap is 0, the laps 1, 2, ..., the in-lap the last
    LapKind kind = LapKind::lap;
    double start_s = 0.0, end_s = 0.0;  // crossing times, seconds after the track's first time
    double time_s = 0.0;
    std::int64_t start_time_ms = 0;     // the start crossing, ms since 1970 UTC
    std::vector<std::optional<double>> sectors_s;  // empty for the out- and in-lap
    std::optional<double> max_speed_kmh, min_speed_kmh;
    // The first and last point inside the lap; absent for a lap with no point inside.
    std::optional<std::size_t> start_index, end_index;
    double start_distance_m = 0.0, end_distance_m = 0.0;  // cumulative distance at the crossings
};

struct Split {
    int number = 0;
    double distance_m = 0.0;
    double time_s = 0.0;
    std::optional<double> avg_speed_kmh;
    std::size_t start_index = 0, end_index = 0;
};

// The fastest average speed over a stretch of a kind ("2 s", "500 m", "alpha 500", ...).
struct BestRun {
    std::string name;
    std::optional<double> speed_kmh;  // absent when the track holds no such stretch
    std::optional<std::int64_t> start_time_ms;
    std::size_t start_index = 0, end_index = 0;
    // The runs of a result made of several ("5x10 s"), fastest first.
    struct Part {
        double speed_kmh = 0.0;
        std::int64_t start_time_ms = 0;
        std::size_t start_index = 0, end_index = 0;
    };
    std::vector<Part> parts;
};

struct TrackAnalysis {
    TrackSummary summary;
    std::optional<LatLon> start_line = std::nullopt;
    std::vector<Lap> laps;                 // out-lap, laps, in-lap; empty without a line crossed twice
    std::optional<int> best_lap;           // number of the fastest lap
    std::optional<double> theoretical_best_s;  // the best sector times added up
    std::vector<Split> splits;             // per kilometre, for tracks without laps
    std::vector<Split> mile_splits;        // the same per statute mile (1609.344 m), for pages in mph
    std::vector<BestRun> best_runs;        // always the same names in the same order
    // Per point, from the first: moving time in ms (with times), ascent and descent
    // in metres (with elevations), for the figures of any stretch.
    std::optional<std::vector<std::int64_t>> moving_ms;
    std::optional<std::vector<double>> ascent_m, descent_m;
    // Per point, its time as the file wrote it read to ms since 1970 UTC, when every
    // point's time reads: what the analysis worked from, for a caller that needs the
    // times too (the map page's speed chart takes them from here instead of reading
    // the texts again).
    std::optional<std::vector<std::int64_t>> time_ms;
};

// The summary, laps and sectors, splits and best runs of a track. Pure: reads
// nothing, writes nothing. A start or sector line given in options that no point
// of the track comes near (within 100 m) is refused with Error.
TrackAnalysis analyse_track(const TrackData& track, const AnalysisOptions& options = {});

// The analysis as a JSON document (the per-point series left out), for scripts.
std::string summary_json_text(const TrackAnalysis& analysis);

// Writes summary_json_text to a file, all or nothing.
void write_summary_json(const TrackAnalysis& analysis, const std::filesystem::path& out_json,
                        const CancelFlag* cancel = nullptr);

// The analysis as a readable table of plain text lines (summary, laps or splits, best runs).
std::string summary_table_text(const TrackAnalysis& analysis);

// One line for a status bar: distance, duration, average and top speed, and the best lap.
std::string summary_line_text(const TrackAnalysis& analysis);

// "#RRGGBB": blue at 0 km/h, pure red at vmax * threshold, black at vmax.
std::string speed_to_hex(double speed_kmh, double vmax = 300.0, double threshold = 0.9);

// A colour scale that fits the track (--vmax auto): the smallest value with two
// significant digits above the 99.5th percentile (nearest rank) of the finite
// speeds, so that 318.5 km/h gives 320 and 42.6 km/h 43; at least
// AUTO_VMAX_FLOOR_KMH, which a track without finite speeds gets, so that a track
// that hardly moves keeps its position noise blue.
inline constexpr double AUTO_VMAX_FLOOR_KMH = 10.0;
double auto_vmax_kmh(const std::vector<double>& spd_kmh);

struct MapOptions {
    double vmax = 300.0;
    double threshold = 0.9;
    double weight = 5;        // line width in pixels, truncated toward zero
    int zoom_start = 18;
    std::string tiles = "OpenStreetMap";
    double point_step = 1;    // a circle every this many points (at least 1 after truncation)
    double label_step = 5;    // a speed label every this many points (at least 1 after truncation)
    bool fit_track = false;   // open with the whole track in view instead of zoom_start at the centre
    // The speed unit the page opens with: "km/h", "mph", "kn", "m/s" or "pace" (min/km,
    // offered for slow tracks only; the page opens in km/h where it isn't). The viewer
    // can switch it on the page; the page data stays in km/h.
    std::string unit = "km/h";
    // The speed chart panel under the map; false writes the map page alone.
    bool chart = true;
    // What the chart adds when the track has it: elevations (NaN where missing) for its
    // readout, times as the file wrote them for its time axis. Borrowed, not copied.
    const std::vector<double>* ele = nullptr;
    const TextColumn* time_str = nullptr;
    // The analysis panel's data (summary, laps, best runs); false leaves it out.
    bool analysis = true;
    // The analysis to write, already made by the caller from this track (its point
    // times also serve the speed chart); without one the page makes its own from the
    // track with analysis_options.
    const TrackAnalysis* track_analysis = nullptr;
    AnalysisOptions analysis_options = {};
    const CancelFlag* cancel = nullptr;  // stops building and writing the page when set
};

// Writes the standalone interactive HTML speed map. Needs at least two points.
void save_speed_map(const std::vector<double>& lat, const std::vector<double>& lon,
                    const std::vector<double>& spd_kmh, const std::filesystem::path& out_html,
                    const MapOptions& opt = {});

// Whether this build draws PNG plots. The plot needs cairo and pango, which a build
// may leave out (the Windows build cross-compiled on Debian, which has no Windows
// builds of them); maybe_save_png then throws Error for any path it is given.
bool png_plot_available();

// Writes the PNG plot of the track; does nothing for an empty path or fewer than two points.
void maybe_save_png(const std::vector<double>& lat, const std::vector<double>& lon,
                    const std::vector<double>& spd_kmh, const std::filesystem::path& out_png,
                    double vmax = 300.0, double threshold = 0.9);

struct PlotOptions {
    double vmax = 300.0;
    double threshold = 0.9;
    const CancelFlag* cancel = nullptr;  // stops drawing and writing when set
    // Called when the picture is ready, before it replaces the file; what it throws
    // leaves the file as it was. Lets a caller draw ahead and write in its own order.
    std::function<void()> before_commit = nullptr;
};

// maybe_save_png with options.
void maybe_save_png(const std::vector<double>& lat, const std::vector<double>& lon,
                    const std::vector<double>& spd_kmh, const std::filesystem::path& out_png,
                    const PlotOptions& opt);

// Loads what the PNG plot sets its text with (the font configuration and fonts) on
// the calling thread, where maybe_save_png then finds it. The font libraries start
// a thread for it and abort the process if they can't, so a job that will write a
// plot calls this first, before a large track takes the memory.
void prepare_png_fonts();

// Writes a GPX 1.1 file with one track whose points carry speed_kmh (and rtk) in their extensions.
void save_gpx(const std::vector<double>& lat, const std::vector<double>& lon,
              const std::vector<double>& spd_kmh, const std::filesystem::path& out_gpx,
              const std::optional<std::vector<double>>& ele = std::nullopt,
              const std::optional<TextColumn>& time_str = std::nullopt,
              const std::optional<std::vector<std::int64_t>>& rtk = std::nullopt,
              std::string_view track_name = "GPS Track");

struct GpxOptions {
    std::string_view track_name = "GPS Track";
    const CancelFlag* cancel = nullptr;  // stops writing when set
    // Called when the file is ready, before it replaces the old one; what it throws
    // leaves the old one as it was. Lets a caller write ahead and finish in its own order.
    std::function<void()> before_commit = nullptr;
};

// save_gpx of a whole track (its ele, time_str and rtk where present), with options.
void save_gpx(const TrackData& track, const std::filesystem::path& out_gpx, const GpxOptions& opt);

}  // namespace gps_track_speed

namespace gps_track_speed {

// A decimal number as a file or a person writes it: optional sign, digits with an
// optional fraction, an optional exponent, white space around it allowed. The texts
// nan, inf and infinity (any case, optional sign) give non-finite values; callers
// that accept only finite numbers check std::isfinite. Anything else gives nullopt.
std::optional<double> parse_decimal(std::string_view text);

// parse_decimal for callers that take finite numbers only: nan and inf give nullopt.
std::optional<double> parse_finite_decimal(std::string_view text);

// The text without the ASCII white space around it.
std::string strip_blanks(std::string_view text);

// The extension of a path's last component: from its last "." to the end, dot
// included. Dots at the very start of the component don't begin one, so ".gpx"
// and "track" have none (an empty result). On Windows "\\" separates components too.
std::string_view path_extension(std::string_view path);

// A path from UTF-8 text (what the window's fields and the command line hold), and
// a path back as UTF-8 text for messages. Paths always cross this way, never
// through std::string's implicit conversion: on Windows that goes through the
// narrow code page, which loses a folder such as C:\Users\김민수\주행.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_text(const std::filesystem::path& path);

// Why `out` can't be an output file, or an empty text when it can: a path without
// a file name (one ending in a separator), or one that names (itself or through a
// symbolic link) an existing folder, pipe, device or socket, which a writer must
// never replace. The writers refuse such paths with this text before creating
// anything; a form can ask before a job starts.
std::string output_path_problem(const std::filesystem::path& out);

}  // namespace gps_track_speed
