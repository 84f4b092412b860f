#pragma once
// A bitmap as read from a file: its size, depth and colours, with rows addressable top row first.
// The public part below is what the encoder and the tests rely on; how the pixels are held
// (the file's own bytes, a decoded run-length picture...) is the reader's business. A bitmap never
// changes once made, so copies share its pixels and its rows may be read from several threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tamblewick {

class Bitmap {
public:
    Bitmap(); // empty: width and height 0
    ~Bitmap();
    Bitmap(Bitmap&&) noexcept;
    Bitmap& operator=(Bitmap&&) noexcept;
    Bitmap(const Bitmap&);
    Bitmap& operator=(const Bitmap&);

    int width() const noexcept;
    int height() const noexcept;
    int bitsPerPixel() const noexcept; // 1, 4, 8, 16, 24 or 32; 0 for an empty bitmap
    bool empty() const noexcept { return width() == 0 || height() == 0; }

    // Row y (0 = top) as width() * 3 bytes blue, green, red. Points into the bitmap's own bytes
    // when they are already in that form; otherwise widens the row into `scratch`, which holds at
    // least width() * 3 bytes, and returns it.
    const std::uint8_t* bgrRow(int y, std::uint8_t* scratch) const;

    // One pixel as blue, green, red; for tests and checks, not for speed.
    std::array<std::uint8_t, 3> pixelBgr(int x, int y) const;

    // A 24-bit bitmap of packed rows (width * 3 bytes each, blue, green, red), top row first.
    static Bitmap fromBgr24(int width, int height, std::vector<std::uint8_t> topDownRows);

    // Takes the storage of `bitmap`'s pixel bytes (the file's bytes it serves rows from, or its
    // decoded run-length indices) for reuse, and leaves `bitmap` empty. The storage comes back only
    // when no other Bitmap shares the pixels; otherwise the result is empty and the copies are
    // untouched. Its contents are left as they were: whoever reuses it overwrites what it reads.
    static std::vector<std::uint8_t> releaseBytes(Bitmap&& bitmap);
    // Whether this is the only Bitmap holding these pixels (false for an empty one).
    bool ownsPixelsAlone() const noexcept { return data_ != nullptr && data_.use_count() == 1; }

    struct Data;
    explicit Bitmap(std::shared_ptr<const Data> data) noexcept;
    const Data* data() const noexcept { return data_.get(); }

private:
    std::shared_ptr<const Data> data_; // immutable once read, so copies share it
};

} // namespace tamblewick
