// read_track with a fuzzed file name and content. The input is the name, a NUL
// byte, then the content; the name becomes one path component (slashes dropped,
// shortened as a file system would). The reader chosen must be the
// one the extension names, which the start of an error message gives away.
#include "fuzz_support.hpp"

#include <cmath>
#include <string>

namespace {

std::string lower_extension(const std::string& name)
{
    std::string ext(gps_track_speed::path_extension(name));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    std::string name;
    for (char c : input.substr(0, nul))
        if (c != '/') name += c;
    if (name.size() > 200) name.resize(200);
    if (name.empty() || name == "." || name == "..") name = "x" + name;
    const std::string_view content = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    const bool is_gpx = lower_extension(name) == ".gpx";
    try {
        const auto t = gps_track_speed::read_track(std::string(content), name, {.full = true}).track;
        gts_fuzz::check_track(t, true);
        if (is_gpx && (t.lat.size() < 2 || t.rtk)) gts_fuzz::broken("GPX reader result from elsewhere");
        gts_fuzz::check_result(gps_track_speed::read_track(std::string(content), name, {.full = true, .auto_speed = true}), true);
    } catch (const gps_track_speed::Error& e) {
        // Each reader begins its messages its own way; the file's content can't change that.
        const std::string_view msg = e.what();
        const bool from_file_io = msg.starts_with("입력");
        const bool from_gpx = msg.starts_with("GPX");
        const bool from_csv = msg.starts_with("CSV 헤더") || msg.starts_with(name + ": ");
        if (is_gpx && !from_gpx && !from_file_io) gts_fuzz::broken("a .gpx name went to the CSV reader");
        if (!is_gpx && !from_csv && !from_file_io) gts_fuzz::broken("a non-.gpx name went to the GPX reader");
    }
    return 0;
}
