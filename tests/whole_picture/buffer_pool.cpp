/*
 * Lends out byte buffers by best fit and takes them back by move, so a lent buffer is not in the
 * list until it is given again.
 */
#include "whole_picture/buffer_pool.h"

#include "platform/huge_pages.h"

#include <algorithm>
#include <utility>

namespace tamblewick {

namespace {

bool smallerCapacity(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) noexcept
{
    return a.capacity() < b.capacity();
}

} // namespace

std::vector<std::uint8_t> BufferPool::take(std::size_t bytes)
{
    // With capacities 100 and 300 kept, a request for 200 gets the 300 one; a request for 400
    // drops the 300 one and allocates.
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->capacity() >= bytes && (best == kept_.end() || it->capacity() < best->capacity()))
            best = it;
    if (best != kept_.end()) {
        std::vector<std::uint8_t> found = std::move(*best);
        kept_.erase(best);
        return found;
    }
    if (!kept_.empty())
        kept_.erase(std::max_element(kept_.begin(), kept_.end(), smallerCapacity));
    std::vector<std::uint8_t> fresh;
    reserveAdvised(fresh, bytes);
    return fresh;
}

void BufferPool::give(std::vector<std::uint8_t> buffer)
{
    if (buffer.capacity() == 0)
        return;
    kept_.push_back(std::move(buffer));
    // The new buffer is already in the list, so it is itself dropped if it is the smallest.
    if (kept_.size() > kMaxKept)
        kept_.erase(std::min_element(kept_.begin(), kept_.end(), smallerCapacity));
}

std::size_t BufferPool::keptBytes() const noexcept
{
    std::size_t total = 0;
    for (const auto& buffer : kept_)
        total += buffer.capacity();
    return total;
}

} // namespace tamblewick
