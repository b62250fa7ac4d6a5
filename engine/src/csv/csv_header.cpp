#include "csv/csv_header.hpp"

#include "csv/csv_file_checks.hpp"

#include "text/ascii.hpp"
#include "text/blank_text.hpp"
#include "text/quoted_text.hpp"

#include <algorithm>

namespace gps_track_speed::detail {

namespace {

// Enough names to fill the message's list whatever their length: each takes at
// least four bytes of it ("''" and a separator).
constexpr std::size_t SHOWN_NAMES = 512;

// Repeated header names get ".1", ".2", ... so that every column shown keeps a name
// of its own. The next suffix to try is remembered per name, so that a list of
// many equal names takes linear, not quadratic, time.
std::vector<std::string> distinct_names(std::vector<std::string> names)
{
    std::set<std::string> seen;
    std::map<std::string, int> next_suffix;
    for (auto& name : names) {
        if (seen.insert(name).second) continue;
        int& k = next_suffix.try_emplace(name, 1).first->second;
        for (;; ++k) {
            std::string candidate = name + "." + std::to_string(k);
            if (seen.insert(candidate).second) { name = std::move(candidate); ++k; break; }
        }
    }
    return names;
}

}  // namespace

CsvHeader::CsvHeader(std::vector<std::string_view> accepted) : accepted_(std::move(accepted))
{
    for (auto name : accepted_) longest_accepted_ = std::max(longest_accepted_, name.size());
}

std::string CsvHeader::loose_key(std::string_view name)
{
    return lower_ascii(strip(name));
}

void CsvHeader::add(std::string_view name)
{
    const std::size_t column = count_++;
    if (first_names_.size() < SHOWN_NAMES) first_names_.emplace_back(name);

    const std::string_view key = strip(name);
    if (key.empty() || key.size() > longest_accepted_) return;
    if (std::none_of(accepted_.begin(), accepted_.end(),
                     [&](std::string_view a) { return equals_ignoring_case(key, a); }))
        return;
    // A repeat is renamed "name.1", ..., which no quantity accepts.
    if (!accepted_seen_.emplace(name).second) return;
    names_.emplace(column, name);
    for (auto a : accepted_)
        if (a == name) first_exact_.try_emplace(a, column);
    last_loose_[loose_key(name)] = column;
}

std::string CsvHeader::missing_columns_message() const
{
    return detail::missing_columns_message(distinct_names(first_names_), count_);
}

}  // namespace gps_track_speed::detail
