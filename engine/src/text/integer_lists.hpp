// Comma-joined lists of integers as the map page's data carries its per-point
// series: small numbers keep the page small, and differences of rounded values add
// up without drift.
#pragma once

#include "text/number_text.hpp"

#include <cstdint>
#include <string>

namespace gps_track_speed::detail {

// Appends value - previous to a comma-joined list of differences.
class DifferenceList {
public:
    explicit DifferenceList(std::string& out) : out_(out) {}

    void append(std::int64_t value)
    {
        if (!out_.empty()) out_ += ',';
        append_int(out_, value - previous_);
        previous_ = value;
    }

private:
    std::string& out_;
    std::int64_t previous_ = 0;
};

// Appends the change in the step: (value - previous) - (previous - the one before).
// A steady series (a logger's fixed interval, a steady pace) writes "0," per point.
class StepChangeList {
public:
    explicit StepChangeList(std::string& out) : out_(out) {}

    void append(std::int64_t value)
    {
        if (!out_.empty()) out_ += ',';
        const std::int64_t step = value - previous_;
        append_int(out_, step - previous_step_);
        previous_ = value;
        previous_step_ = step;
    }

private:
    std::string& out_;
    std::int64_t previous_ = 0, previous_step_ = 0;
};

}  // namespace gps_track_speed::detail
