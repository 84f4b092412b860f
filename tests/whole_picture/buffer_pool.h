#pragma once
// Byte buffers kept from one picture to the next. Fresh memory costs a page fault per page the
// first time it is touched, which for large pictures rivals the encoding itself, so a buffer that
// a picture no longer needs is handed back here and lent to the next one instead of being freed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamblewick {

class BufferPool {
public:
    // At most this many buffers are kept; when more are given, the smallest go.
    static constexpr std::size_t kMaxKept = 2;

    // A buffer with room for at least `bytes`: the smallest kept one that is large enough, or
    // else a new one (advised for huge pages when large), after the largest kept one is dropped so
    // that growing does not hold two large buffers at once. Its size and contents are whatever
    // its last user left; callers overwrite what they use.
    std::vector<std::uint8_t> take(std::size_t bytes);

    // Keeps `buffer`'s storage for a later take(); one without capacity is ignored.
    void give(std::vector<std::uint8_t> buffer);

    std::size_t keptCount() const noexcept { return kept_.size(); }
    std::size_t keptBytes() const noexcept;

private:
    std::vector<std::vector<std::uint8_t>> kept_;
};

} // namespace tamblewick
