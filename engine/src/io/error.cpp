/*
 * Error keeps its path, line, column and auto-speed flag in an optional Where record; without one,
 * the getters answer an empty path, zeros and false.
 */
#include "gps_track_speed.hpp"

#include <utility>

namespace gps_track_speed {

Error::Error(const std::string& message, std::string path, std::size_t line, std::size_t column)
    : std::runtime_error(message), where_(std::make_shared<Where>(Where{std::move(path), line, column, false}))
{
}

const std::string& Error::path() const noexcept
{
    // A static empty string, so the returned reference outlives the call.
    static const std::string none;
    return where_ ? where_->path : none;
}

std::size_t Error::line() const noexcept { return where_ ? where_->line : 0; }

std::size_t Error::column() const noexcept { return where_ ? where_->column : 0; }

bool Error::auto_speed_reads_file() const noexcept { return where_ && where_->auto_speed_reads_file; }

void Error::set_auto_speed_reads_file()
{
    // Creates the record on demand, leaving path empty and line and column at their defaults.
    if (!where_) where_ = std::make_shared<Where>();
    where_->auto_speed_reads_file = true;
}

}  // namespace gps_track_speed
