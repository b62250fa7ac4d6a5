/*
 * Keeps many texts back to back in chars_, with ends_ holding each text's end offset into it.
 * allocate_column_bytes and free_column_bytes pass raw bytes to and from HugePageAllocator<char>.
 * Example: "ab" and "c" give chars "abc" and ends {2,3}.
 */
#include "gps_track_speed.hpp"

#include "io/huge_page_allocator.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace gps_track_speed {

void* detail::allocate_column_bytes(std::size_t bytes) { return HugePageAllocator<char>().allocate(bytes); }

// bytes must be the count the block was allocated with.
void detail::free_column_bytes(void* p, std::size_t bytes) noexcept
{
    HugePageAllocator<char>().deallocate(static_cast<char*>(p), bytes);
}

TextColumn::TextColumn(std::initializer_list<std::string_view> texts)
{
    // Total bytes are summed first so one reserve sizes both vectors before any push_back.
    std::size_t bytes = 0;
    for (std::string_view t : texts) bytes += t.size();
    reserve(texts.size(), bytes);
    for (std::string_view t : texts) push_back(t);
}

TextColumn::TextColumn(const std::vector<std::string>& texts)
{
    std::size_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
    reserve(texts.size(), bytes);
    for (const std::string& t : texts) push_back(t);
}

const std::string_view TextColumn::at(std::size_t i) const
{
    if (i >= size())
        throw std::out_of_range("TextColumn::at: index " + std::to_string(i) + " of " + std::to_string(size()));
    return (*this)[i];
}

void TextColumn::append(const TextColumn& other)
{
    // A column appending itself would read chars_ and ends_ while growing them, which can move
    // them, so it appends a copy instead.
    if (&other == this) {
        append(TextColumn(other));
        return;
    }
    const std::size_t offset = chars_.size();
    // Grown as push_back grows them, so that appending piece after piece moves each text a few times at most.
    if (ends_.capacity() < size() + other.size()) ends_.reserve(std::max(size() + other.size(), 2 * ends_.capacity()));
    chars_.insert(chars_.end(), other.chars_.begin(), other.chars_.end());
    // Offsets are shifted by the old length: appending "de" to "abc" turns end 2 into 5.
    for (const std::size_t end : other.ends_) ends_.push_back(offset + end);
}

void TextColumn::reserve(std::size_t texts, std::size_t bytes)
{
    ends_.reserve(texts);
    chars_.reserve(bytes);
}

void TextColumn::clear() noexcept
{
    chars_.clear();
    ends_.clear();
}

}  // namespace gps_track_speed
