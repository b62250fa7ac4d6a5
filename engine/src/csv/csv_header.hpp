// The header line of a logger's table: which column holds which quantity, found
// by its accepted names. A file that isn't a track table can have a header of
// millions of names, so the header keeps only what a choice or a message needs:
// the columns whose names are accepted somewhere, the first few names, and the
// count, never a copy of every name.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gps_track_speed::detail {

class CsvHeader {
public:
    // Every name that any quantity accepts.
    explicit CsvHeader(std::vector<std::string_view> accepted);

    // Takes the header's names in column order.
    void add(std::string_view name);
    std::size_t size() const { return count_; }

    // The column of the first accepted name found, in order of preference: an exact
    // match of any of them beats a match that ignores case and surrounding blanks,
    // and among the latter the last such column wins. A repeated name counts only
    // where it first appears (repeats are shown as "name.1", "name.2", ...).
    template <std::size_t N>
    std::optional<std::size_t> pick(const std::array<std::string_view, N>& accepted) const
    {
        for (auto name : accepted)
            if (auto it = first_exact_.find(name); it != first_exact_.end()) return it->second;
        for (auto name : accepted)
            if (auto it = last_loose_.find(loose_key(name)); it != last_loose_.end()) return it->second;
        return std::nullopt;
    }

    // The name of a column that pick() returned.
    const std::string& name_of(std::size_t column) const { return names_.at(column); }

    // Says that the position columns or the speed column are missing, listing the
    // first names (repeats numbered) and how many there are in all.
    std::string missing_columns_message() const;

private:
    static std::string loose_key(std::string_view name);

    std::vector<std::string_view> accepted_;
    std::size_t longest_accepted_ = 0;
    std::map<std::string_view, std::size_t> first_exact_;
    std::map<std::string, std::size_t> last_loose_;
    std::set<std::string, std::less<>> accepted_seen_;
    std::map<std::size_t, std::string> names_;
    std::vector<std::string> first_names_;
    std::size_t count_ = 0;
};

}  // namespace gps_track_speed::detail
