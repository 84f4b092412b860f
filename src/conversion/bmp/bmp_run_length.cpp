#include "conversion/bmp/bmp_run_length.h"

#include "conversion/pixels/memory_budget.h"
#include "errors/errors.h"

#include "platform/file_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamblewick {

namespace {

// A stream read from its file through a window that moves along with the walk: the window's
// bytes stand for the stream's bytes from base() on.
class WindowedStream {
public:
    WindowedStream(const RunLengthFileStream& stream, std::vector<std::uint8_t>& window, std::uint64_t from)
        : stream_(stream), window_(window), base_(from), length_(stream.length)
    {
        if (window_.size() < kRunLengthSmallestWindow)
            window_.resize(kWindowBytes);
    }
    const std::uint8_t* data() const noexcept { return window_.data(); }
    std::size_t size() const noexcept { return size_; }
    std::uint64_t base() const noexcept { return base_; }

    // Makes the window hold the longest code from `at` on, or else all the rest of the stream;
    // `at` is moved along with the window.
    void ensure(std::size_t& at)
    {
        if (at + kRunLengthLongestCode <= size_ || base_ + size_ >= length_)
            return;
        base_ += at;
        at = 0;
        size_ = 0;
        if (base_ >= length_)
            return;
        // The window's last bytes are never filled: they are there to be read past the stream's.
        const std::size_t room = window_.size() - kRunLengthOverrun;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, length_ - base_));
        size_ = readAt(stream_.fd, {window_.data(), wanted}, stream_.start + base_);
        if (size_ < wanted) // the file has shrunk: the stream ends where its bytes do
            length_ = base_ + size_;
    }

private:
    static constexpr std::size_t kWindowBytes = std::size_t{64} << 10;

    const RunLengthFileStream& stream_;
    std::vector<std::uint8_t>& window_;
    std::uint64_t base_;
    std::uint64_t length_;
    std::size_t size_ = 0;
};

// The band walk: one loop a depth, whose codes inside the window's safe part (every code there
// is whole in it) take no bounds check, and whose runs and copies are whole 16-byte stores with
// no branch a pixel.

// Writes the indices of stored rows [low, high) as the walk meets them. A store may reach past the
// indices it is for, but never more than kRunLengthOverrun bytes past the column the walk has
// reached, since every store starts at that column; so setting to 0 what the walk passes over
// unwritten (the rest of a row it leaves, the pixels a move skips, rows it never enters) leaves
// every byte of the band final, with nothing cleared beforehand.
class BandWriter {
public:
    BandWriter(std::uint8_t* indices, std::size_t stride, std::size_t width, std::size_t low, std::size_t high) noexcept
        : indices_(indices), stride_(stride), width_(width), low_(low), high_(high)
    {
    }

    // The walk begins at column x of `row`: the rows before it and its pixels left of x are unwritten.
    std::uint8_t* start(std::size_t row, std::size_t x) noexcept
    {
        clearRows(low_, row);
        return enter(row, x);
    }
    // Leaves `row` at column x for `next`, column `nextX`: the rest of the row and every row
    // between are unwritten; the next row is written from nextX on.
    std::uint8_t* leave(std::uint8_t* line, std::size_t x, std::size_t row, std::size_t next,
                        std::size_t nextX) noexcept
    {
        clearFrom(line, x);
        clearRows(row + 1, next);
        return next < high_ ? enter(next, nextX) : nullptr;
    }
    // Moves right along a row from x to `to`, past pixels left unwritten.
    void skip(std::uint8_t* line, std::size_t x, std::size_t to) const noexcept
    {
        if (x < width_)
            std::memset(line + x, 0, std::min(to, width_) - x);
    }
    // The walk ends in `row` at column x.
    void finish(std::uint8_t* line, std::size_t x, std::size_t row) noexcept
    {
        if (row < high_)
            leave(line, x, row, high_, 0);
    }

private:
    std::uint8_t* rowAt(std::size_t row) const noexcept { return indices_ + (row - low_) * stride_; }
    std::uint8_t* enter(std::size_t row, std::size_t x) const noexcept
    {
        std::uint8_t* line = rowAt(row);
        std::memset(line, 0, std::min(x, width_));
        return line;
    }
    void clearFrom(std::uint8_t* line, std::size_t x) const noexcept
    {
        if (x < width_)
            std::memset(line + x, 0, width_ - x);
    }
    void clearRows(std::size_t from, std::size_t to) const noexcept
    {
        for (std::size_t row = from; row < std::min(to, high_); ++row)
            std::memset(rowAt(row), 0, width_);
    }

    std::uint8_t* indices_;
    std::size_t stride_;
    std::size_t width_;
    std::size_t low_;
    std::size_t high_;
};

// A 16-byte pattern repeated from `target` until `count` bytes are covered.
inline void storePattern(std::uint8_t* target, std::uint64_t pattern, std::size_t count) noexcept
{
    std::size_t i = 0;
    do {
        std::memcpy(target + i, &pattern, sizeof pattern);
        std::memcpy(target + i + 8, &pattern, sizeof pattern);
        i += kRunLengthOverrun;
    } while (i < count);
}

inline void copyIndices(std::uint8_t* target, const std::uint8_t* source, std::size_t count) noexcept
{
    std::size_t i = 0;
    do {
        std::memcpy(target + i, source + i, kRunLengthOverrun);
        i += kRunLengthOverrun;
    } while (i < count);
}

// Each byte of 4-bit data as its two indices, high nibble first.
struct NibblePairs {
    std::array<std::array<std::uint8_t, 2>, 256> pairs{};
    constexpr NibblePairs()
    {
        for (unsigned byte = 0; byte < 256; ++byte)
            pairs[byte] = {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 0x0FU)};
    }
};
constexpr NibblePairs kNibblePairs;

// `count` indices from 4-bit `source`; writes one byte past them when count is odd.
inline void unpackNibbles(std::uint8_t* target, const std::uint8_t* source, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; i += 2)
        std::memcpy(target + i, kNibblePairs.pairs[source[i / 2]].data(), 2);
}

// 8-bit data that change colour at almost every pixel are mostly runs of one pixel: up to 8 of
// them in a row, from the 16 bytes at `codes`, become one 8-byte store of their indices at
// `target` when Store holds. How many did (0 when the first code is not a run of one).
template <bool Store> inline std::size_t singlePixelRuns(const std::uint8_t* codes, std::uint8_t* target) noexcept
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes));
    // A bit for each count of 1; the values' bits set, so that they never end the stretch.
    const unsigned ones = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(1)))) | 0xAAAAU;
    const auto count = static_cast<std::size_t>(std::countr_zero(~ones) / 2);
    if constexpr (Store) {
        const __m128i values = _mm_packus_epi16(_mm_srli_epi16(bytes, 8), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target), values);
    }
    return count;
#else
    (void)codes;
    (void)target;
    return 0;
#endif
}

// Where each row the walk enters begins, for rows below `rows`; a walk that writes nothing.
class RowNotes {
public:
    RowNotes(std::vector<RunLengthRowEntry>& entries, std::size_t width, std::size_t rows) noexcept
        : entries_(entries), width_(width), rows_(rows)
    {
    }
    void enter(std::size_t row, std::uint64_t offset, std::size_t x)
    {
        if (row < rows_) // rows at most kLargestJpegSide, columns kept no larger than the width
            entries_.push_back(
                {offset, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(std::min(x, width_))});
    }

private:
    std::vector<RunLengthRowEntry>& entries_;
    std::size_t width_;
    std::size_t rows_;
};

struct NoNotes {
    void enter(std::size_t, std::uint64_t, std::size_t) const noexcept {}
};

// Walks from the window's start, column x of stored row `row` (below `rows`), up to row `rows`,
// writing the indices of each row through `band` when it is given and telling `notes` where rows
// are entered. Returns `rows`, or the row the walk was in when the stream ran out before an
// end-of-bitmap code.
template <bool FourBit, typename Notes>
std::size_t walkBand(WindowedStream& stream, std::size_t x, std::size_t row, std::size_t width, std::size_t rows,
                     BandWriter* band, Notes& notes)
{
    constexpr bool kWrites = std::is_same_v<Notes, NoNotes>;
    std::size_t at = 0;
    std::uint8_t* line = kWrites ? band->start(row, x) : nullptr;
    const std::uint8_t* bytes = stream.data();
    std::size_t size = stream.size();
    std::size_t reached = rows;
    // The walk starts inside [row, rows); rows change only at an end of line or a move, which
    // end it there when they leave.
    for (;;) {
        // Whether the code at `at` and the next 16 bytes are in the window whatever it holds.
        const bool whole = at + kRunLengthLongestCode <= size;
        if (!whole) [[unlikely]] {
            stream.ensure(at);
            bytes = stream.data();
            size = stream.size();
            if (at + 1 >= size) {
                reached = row;
                break;
            }
        }
        if constexpr (!FourBit) {
            if (whole && bytes[at] == 1 && x + 8 <= width) {
                const std::size_t runs = singlePixelRuns<kWrites>(bytes + at, kWrites ? line + x : nullptr);
                x += runs;
                at += 2 * runs;
                if (runs > 0) // none where the processor has no vectors for it
                    continue;
            }
        }
        const std::size_t count = bytes[at];
        const std::size_t value = bytes[at + 1];
        at += 2;
        if (count != 0) [[likely]] { // a run of one index, or of two alternating ones
            if (kWrites && x < width) {
                std::uint64_t pattern = 0;
                if constexpr (FourBit) {
                    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(value >> 4),
                                                  static_cast<std::uint8_t>(value & 0x0FU)};
                    std::uint16_t unit = 0;
                    std::memcpy(&unit, pair, sizeof unit);
                    pattern = unit * 0x0001000100010001ULL;
                } else {
                    pattern = value * 0x0101010101010101ULL;
                }
                // A store of up to 16 from a column inside the row stays inside its stride.
                storePattern(line + x, pattern, count <= kRunLengthOverrun ? count : std::min(count, width - x));
            }
            x += count;
            continue;
        }
        if (value == 0) { // end of line
            if (kWrites)
                line = band->leave(line, x, row, row + 1, 0);
            x = 0;
            if (++row >= rows)
                break;
            notes.enter(row, stream.base() + at, x);
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // move right and down
            if (at + 1 >= size) {
                reached = row;
                break;
            }
            const std::size_t right = bytes[at];
            const std::size_t down = bytes[at + 1];
            at += 2;
            if (down == 0) {
                if (kWrites)
                    band->skip(line, x, x + right);
                x += right;
                continue;
            }
            if (kWrites)
                line = band->leave(line, x, row, row + down, x + right);
            x += right;
            row += down;
            if (row >= rows)
                break;
            notes.enter(row, stream.base() + at, x);
        } else { // absolute: `value` indices, padded to an even number of bytes
            const std::size_t indexBytes = FourBit ? (value + 1) / 2 : value;
            const std::size_t presentBytes = std::min(indexBytes, size - at);
            const std::size_t present = std::min(value, FourBit ? presentBytes * 2 : presentBytes);
            if (kWrites && x < width && present > 0) {
                if constexpr (FourBit)
                    unpackNibbles(line + x, bytes + at, std::min(present, width - x));
                else
                    copyIndices(line + x, bytes + at, std::min(present, width - x));
            }
            if (present < value) { // the stream ends inside the run
                x += present;
                reached = row;
                break;
            }
            x += value;
            at += indexBytes + indexBytes % 2;
        }
    }
    if (kWrites)
        band->finish(line, x, row);
    return reached;
}

template <typename Notes>
std::size_t walkBandAt(WindowedStream& stream, bool fourBit, std::size_t x, std::size_t row, std::size_t width,
                       std::size_t rows, BandWriter* band, Notes& notes)
{
    return fourBit ? walkBand<true>(stream, x, row, width, rows, band, notes)
                   : walkBand<false>(stream, x, row, width, rows, band, notes);
}

} // namespace

std::size_t findRunLengthRows(const RunLengthFileStream& stream, int width, int rows, std::vector<std::uint8_t>& window,
                              std::vector<RunLengthRowEntry>& entries)
{
    entries.clear();
    if (rows <= 0)
        return 0;
    entries.push_back({});
    const auto columns = static_cast<std::size_t>(width);
    const auto rowCount = static_cast<std::size_t>(rows);
    RowNotes notes(entries, columns, rowCount);
    WindowedStream windowed(stream, window, 0);
    return walkBandAt(windowed, stream.fourBit, 0, 0, columns, rowCount, nullptr, notes);
}

std::size_t decodeRunLengthRows(const RunLengthFileStream& stream, int width,
                                std::span<const RunLengthRowEntry> entries, std::size_t low, std::size_t high,
                                std::vector<std::uint8_t>& window, std::uint8_t* indices, std::size_t stride)
{
    const auto columns = static_cast<std::size_t>(width);
    BandWriter band(indices, stride, columns, low, high);
    const auto entry = std::lower_bound(entries.begin(), entries.end(), low,
                                        [](const RunLengthRowEntry& e, std::size_t row) { return e.row < row; });
    if (entry == entries.end() || entry->row >= high) {
        band.finish(band.start(low, 0), 0, low);
        return high;
    }
    NoNotes notes;
    WindowedStream windowed(stream, window, entry->offset);
    return walkBandAt(windowed, stream.fourBit, entry->column, entry->row, columns, high, &band, notes);
}

} // namespace tamblewick
