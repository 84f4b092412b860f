#include "whole_picture/run_length_whole.h"

#include "conversion/pixels/memory_budget.h"
#include "errors/errors.h"

#include <algorithm>
#include <new>

namespace tamblewick {

namespace {

// A stream held whole in memory.
class MemoryStream {
public:
    explicit MemoryStream(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    std::uint64_t base() const noexcept { return 0; }
    void ensure(std::size_t&) const noexcept {}

private:
    std::span<const std::uint8_t> bytes_;
};

// Walks the stream from `at`, column `x` of stored row `row`, and hands every part inside the
// picture to the sink, rows in ascending order: sink.run(row, x, count, first, second) for `count`
// pixels from x alternating `first` and `second` (the same index in 8-bit data),
// sink.copy(row, x, indices, count) for `count` indices taken as they stand, and
// sink.pixel(row, x, index) for a single one. sink.enterRow(row, offset, x) tells where in the stream
// each row after the first is entered, and at which column. The walk ends at an end-of-bitmap
// code, at row `rows`, or where the stream runs out.
template <typename Stream, typename Sink>
void walkRunLength(Stream& stream, std::size_t at, std::size_t x, std::size_t row, std::size_t width, std::size_t rows,
                   bool fourBit, Sink& sink)
{
    while (row < rows) {
        stream.ensure(at);
        const std::uint8_t* bytes = stream.data();
        const std::size_t size = stream.size();
        if (at + 1 >= size)
            return;
        const std::uint8_t count = bytes[at];
        const std::uint8_t value = bytes[at + 1];
        at += 2;
        if (count > 0) { // a run of one index, or of two alternating ones
            if (x < width) {
                const auto first = static_cast<std::uint8_t>(fourBit ? value >> 4 : value);
                const auto second = static_cast<std::uint8_t>(fourBit ? value & 0x0F : value);
                sink.run(row, x, std::min<std::size_t>(count, width - x), first, second);
            }
            x += count;
            continue;
        }
        if (value == 0) { // end of line
            ++row;
            x = 0;
            sink.enterRow(row, stream.base() + at, x);
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // move right and down
            if (at + 1 >= size)
                return;
            x += bytes[at];
            const std::uint8_t down = bytes[at + 1];
            at += 2;
            if (down > 0) {
                row += down;
                sink.enterRow(row, stream.base() + at, x);
            }
        } else if (!fourBit) { // absolute, 8-bit: `value` indices follow, padded to an even number of bytes
            const std::size_t present = std::min<std::size_t>(value, size - at);
            if (x < width && present > 0)
                sink.copy(row, x, bytes + at, std::min(present, width - x));
            if (present < value)
                return;
            x += value;
            at += value + value % 2U;
        } else { // absolute, 4-bit: `value` indices follow, two a byte, padded to an even number of bytes
            const std::size_t indexBytes = (value + 1U) / 2U;
            for (unsigned i = 0; i < value; ++i, ++x) {
                const std::size_t byteAt = at + i / 2;
                if (byteAt >= size)
                    return;
                const std::uint8_t byte = bytes[byteAt];
                if (x < width)
                    sink.pixel(row, x, static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F));
            }
            at += indexBytes + indexBytes % 2;
        }
    }
}

template <typename Sink>
void walkWholeStream(std::span<const std::uint8_t> stream, std::size_t width, std::size_t rows, bool fourBit,
                     Sink& sink)
{
    MemoryStream memory(stream);
    walkRunLength(memory, 0, 0, 0, width, rows, fourBit, sink);
}

// First pass: how many rows are written to, and how far each is written.
class WrittenExtent {
public:
    void run(std::size_t row, std::size_t x, std::size_t count, std::uint8_t, std::uint8_t) { reach(row, x + count); }
    void pixel(std::size_t row, std::size_t x, std::uint8_t) { reach(row, x + 1); }
    void copy(std::size_t row, std::size_t x, const std::uint8_t*, std::size_t count) { reach(row, x + count); }
    void enterRow(std::size_t, std::uint64_t, std::size_t) const noexcept {}

    std::size_t rows() const noexcept { return rows_; }
    std::uint64_t indexBytes() const noexcept { return finishedBytes_ + rowEnd_; }

private:
    void reach(std::size_t row, std::size_t end)
    {
        if (rows_ == 0 || row != row_) {
            finishedBytes_ += rowEnd_;
            ++rows_;
            row_ = row;
            rowEnd_ = 0;
        }
        rowEnd_ = std::max(rowEnd_, end);
    }

    std::size_t rows_ = 0;
    std::size_t row_ = 0;
    std::size_t rowEnd_ = 0;
    std::uint64_t finishedBytes_ = 0;
};

// Second pass: the indices, each written row from its left end to its right-most written pixel.
class IndexWriter {
public:
    explicit IndexWriter(RunLengthPicture& picture) noexcept : picture_(picture) {}

    void run(std::size_t row, std::size_t x, std::size_t count, std::uint8_t first, std::uint8_t second)
    {
        std::uint8_t* target = enter(row, x, x + count) + x;
        if (first == second) {
            std::fill_n(target, count, first);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            target[i] = i % 2 == 0 ? first : second;
    }
    void pixel(std::size_t row, std::size_t x, std::uint8_t index) { enter(row, x, x + 1)[x] = index; }
    void copy(std::size_t row, std::size_t x, const std::uint8_t* indices, std::size_t count)
    {
        std::copy_n(indices, count, enter(row, x, x + count) + x);
    }

    void enterRow(std::size_t, std::uint64_t, std::size_t) const noexcept {}

    void finish() { picture_.starts.push_back(start_ + rowEnd_); }

private:
    // The row's start in the indices, for a write of [x, end). The pixels skipped between the
    // row's written part and x get index 0 here, so the storage needs no clearing beforehand.
    std::uint8_t* enter(std::size_t row, std::size_t x, std::size_t end)
    {
        if (picture_.rows.empty() || picture_.rows.back() != row) {
            start_ += rowEnd_;
            rowEnd_ = 0;
            picture_.rows.push_back(static_cast<std::uint32_t>(row));
            picture_.starts.push_back(start_);
        }
        std::uint8_t* rowStart = picture_.indices.data() + start_;
        if (x > rowEnd_)
            std::fill(rowStart + rowEnd_, rowStart + x, std::uint8_t{0});
        rowEnd_ = std::max(rowEnd_, end);
        return rowStart;
    }

    RunLengthPicture& picture_;
    std::size_t start_ = 0;
    std::size_t rowEnd_ = 0;
};

} // namespace

RunLengthPicture decodeRunLength(std::span<const std::uint8_t> stream, int width, int rows, bool fourBit)
{
    BufferPool pool;
    return decodeRunLength(stream, width, rows, fourBit, pool);
}

RunLengthPicture decodeRunLength(std::span<const std::uint8_t> stream, int width, int rows, bool fourBit,
                                 BufferPool& pool)
{
    const auto columns = static_cast<std::size_t>(width);
    const auto rowCount = static_cast<std::size_t>(rows);

    WrittenExtent extent;
    walkWholeStream(stream, columns, rowCount, fourBit, extent);
    std::uint64_t rowListBytes = 0;
    if (!multiplyFits(extent.rows() + 1, sizeof(std::uint32_t) + sizeof(std::size_t), rowListBytes))
        throw EOutOfMemory();
    // Both are bounded by the stream's length; held until every index byte has been written.
    const MemoryReservation reservation(extent.indexBytes() + rowListBytes);

    RunLengthPicture picture;
    try {
        picture.rows.reserve(extent.rows());
        picture.starts.reserve(extent.rows() + 1);
        const auto indexBytes = static_cast<std::size_t>(extent.indexBytes());
        picture.indices = pool.take(indexBytes);
        picture.indices.resize(indexBytes); // only growth past its last size is cleared
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    IndexWriter writer(picture);
    walkWholeStream(stream, columns, rowCount, fourBit, writer);
    writer.finish();
    return picture;
}

} // namespace tamblewick
