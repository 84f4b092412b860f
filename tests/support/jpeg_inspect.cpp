/*
 * Walks the segments of a JPEG file from marker to marker and gathers their header fields in a
 * JpegLayout. inspectJpeg() works out where each segment ends, hands the shared Cursor to the
 * reader for that marker, then moves the cursor to that end however much was read. Compressed scan
 * data carry no length, so they are searched for the next marker instead.
 */
#include "jpeg_inspect.h"

#include <stdexcept>

namespace tamblewick::test {

namespace {

// Only byte() checks the bounds. seek() takes any position, and one past the end makes the next
// read throw.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return position_ >= bytes_.size(); }
    std::size_t position() const { return position_; }
    void seek(std::size_t position) { position_ = position; }

    int byte()
    {
        if (position_ >= bytes_.size())
            throw std::runtime_error("JPEG data end inside a segment");
        return bytes_[position_++];
    }
    int word()
    {
        // The high byte is read in a statement of its own because the operands of | have no fixed
        // order. The bytes 0x01 0x2C give 300.
        const int high = byte();
        return high << 8 | byte();
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

void readJfif(Cursor& in, std::size_t end, JpegLayout& layout)
{
    // The fields read below take 14 bytes: 5 for the identifier, 3 for version and unit, 4 for the
    // densities, 2 for the thumbnail size. A shorter segment or another identifier leaves jfif
    // empty.
    if (end - in.position() < 14)
        return;
    const int j = in.byte(), f = in.byte(), i = in.byte(), f2 = in.byte(), zero = in.byte();
    if (j != 'J' || f != 'F' || i != 'I' || f2 != 'F' || zero != 0)
        return;
    JfifHeader header;
    header.majorVersion = in.byte();
    header.minorVersion = in.byte();
    header.densityUnit = in.byte();
    header.xDensity = in.word();
    header.yDensity = in.word();
    header.thumbnailWidth = in.byte();
    header.thumbnailHeight = in.byte();
    layout.jfif = header;
}

void readQuantization(Cursor& in, std::size_t end, JpegLayout& layout)
{
    // One segment may define several tables; a later one with the same number replaces the
    // earlier. An info byte of 0x11 means two-byte values for table 1. The values stay in the
    // file's order.
    while (in.position() < end) {
        const int info = in.byte();
        const int precision = info >> 4;
        const int table = info & 0x0F;
        if (table > 3)
            throw std::runtime_error("quantization table number out of range");
        std::array<int, 64> values{};
        for (int& value : values)
            value = precision ? in.word() : in.byte();
        layout.quantizationTables[static_cast<std::size_t>(table)] = values;
    }
}

void readHuffman(Cursor& in, std::size_t end, JpegLayout& layout)
{
    while (in.position() < end) {
        in.byte(); // class and table number
        int symbols = 0;
        // The 16 counts, one for each code length, add up to the number of symbol bytes that
        // follow, which are skipped.
        for (int length = 0; length < 16; ++length)
            symbols += in.byte();
        in.seek(in.position() + static_cast<std::size_t>(symbols));
        ++layout.huffmanTables;
    }
}

void readFrame(Cursor& in, int marker, JpegLayout& layout)
{
    layout.frameMarkers.push_back(marker);
    layout.precision = in.byte();
    layout.height = in.word();
    layout.width = in.word();
    const int count = in.byte();
    for (int c = 0; c < count; ++c) {
        FrameComponent component;
        component.id = in.byte();
        // Both factors share a byte: 0x21 is 2 across and 1 down.
        const int sampling = in.byte();
        component.horizontalSampling = sampling >> 4;
        component.verticalSampling = sampling & 0x0F;
        component.quantizationTable = in.byte();
        layout.components.push_back(component);
    }
}

// Entropy-coded data run until a marker other than a stuffed 0xFF00 or a restart marker.
void skipEntropyCodedData(std::span<const std::uint8_t> bytes, Cursor& in)
{
    // If data follow but no marker does, the cursor stops on the last byte and the caller's next
    // reads throw.
    std::size_t p = in.position();
    while (p + 1 < bytes.size()) {
        if (bytes[p] == 0xFF && bytes[p + 1] != 0x00 && !(bytes[p + 1] >= 0xD0 && bytes[p + 1] <= 0xD7))
            break;
        ++p;
    }
    in.seek(p);
}

} // namespace

JpegLayout inspectJpeg(std::span<const std::uint8_t> bytes)
{
    Cursor in(bytes);
    if (in.byte() != 0xFF || in.byte() != 0xD8)
        throw std::runtime_error("no start-of-image marker");
    JpegLayout layout;
    while (!in.atEnd()) {
        if (in.byte() != 0xFF)
            throw std::runtime_error("marker expected");
        int marker = in.byte();
        // Any number of 0xFF fill bytes may stand before the marker code.
        while (marker == 0xFF)
            marker = in.byte();
        if (marker == 0xD9) {
            // True only when no bytes follow the end marker.
            layout.endsWithEoi = in.atEnd();
            break;
        }
        const std::size_t length = static_cast<std::size_t>(in.word());
        // The length counts its own two bytes, already read: 16 leaves 14 bytes of content.
        const std::size_t end = in.position() + length - 2;
        if (length < 2 || end > bytes.size())
            throw std::runtime_error("segment runs past the end");
        // 0xC4, 0xC8 and 0xCC lie among the frame markers but start no frame. Segments with a
        // marker not named here are skipped.
        if (marker == 0xE0)
            readJfif(in, end, layout);
        else if (marker == 0xDB)
            readQuantization(in, end, layout);
        else if (marker == 0xC4)
            readHuffman(in, end, layout);
        else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            readFrame(in, marker, layout);
        else if (marker == 0xDD)
            layout.restartInterval = in.word() != 0;
        else if (marker == 0xDA) {
            const int count = in.byte();
            // Progressive files have many scans; only the first one's component ids are kept, and
            // the table selectors after each id are dropped.
            if (layout.scans == 0)
                for (int c = 0; c < count; ++c) {
                    layout.scanComponentIds.push_back(in.byte());
                    in.byte();
                }
            ++layout.scans;
            in.seek(end);
            skipEntropyCodedData(bytes, in);
            // The seek below would move the cursor back to the start of the scan data.
            continue;
        }
        in.seek(end);
    }
    return layout;
}

} // namespace tamblewick::test
