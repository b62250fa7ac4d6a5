#include "output_paths.hpp"

#include "gps_track_speed.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace gts_app {

namespace {

namespace fs = std::filesystem;

fs::path absolute_form(const fs::path& p)
{
    std::error_code ec;
    auto absolute = fs::absolute(p, ec);
    if (ec) return p.lexically_normal();
    auto resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return absolute_form(a) == absolute_form(b);
}

}  // namespace

void check_output_paths(const JobSettings& job)
{
    struct Output {
        const char* label;
        const std::string& text;
    };
    const std::vector<Output> outputs = {{"출력 HTML", job.out_html}, {"출력 PNG", job.out_png}, {"출력 GPX", job.out_gpx},
                                         {"요약 JSON", job.out_summary_json}};
    const fs::path input = gps_track_speed::path_from_utf8(job.in_path);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output& out = outputs[i];
        if (out.text.empty()) continue;
        const fs::path path = gps_track_speed::path_from_utf8(out.text);
        if (auto problem = gps_track_speed::output_path_problem(path); !problem.empty()) throw FormError(problem);
        if (same_file(path, input))
            throw FormError(std::string(out.label) + " 경로가 입력 파일과 같은 파일입니다: " + out.text);
        for (std::size_t j = 0; j < i; ++j)
            if (!outputs[j].text.empty() && same_file(path, gps_track_speed::path_from_utf8(outputs[j].text)))
                throw FormError(std::string(outputs[j].label) + " 경로와 " + out.label + " 경로가 같은 파일입니다: " +
                                out.text);
    }
}

}  // namespace gts_app
