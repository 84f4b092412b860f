#include "conversion/jpeg/band_scan.h"

#include <algorithm>
#include <bit>
#include <span>
#include <stdexcept>

namespace tamblewick {

namespace {

[[noreturn]] void refuse(const char* what)
{
    throw std::logic_error(std::string("a band's JPEG file cannot be joined: ") + what);
}

constexpr int kFastBits = 9;

// One Huffman table, for decoding: the codes of up to kFastBits bits through one lookup, longer
// ones by their lengths' ranges.
struct HuffmanTable {
    bool present = false;
    std::array<std::uint16_t, 1 << kFastBits> fast{}; // (length << 8) | symbol; 0 for longer codes
    // For AC codes: what one coefficient's code and bits take, to pass over them at once: the bits
    // (low 5 bits), the coefficients they advance (next 5) and whether the block ends there (bit 10).
    std::array<std::uint16_t, 1 << kFastBits> skip{};
    std::array<std::int32_t, 17> maxCode{}; // the largest code of each length, or -1
    std::array<std::int32_t, 17> valueOffset{};
    std::array<std::uint8_t, 256> values{};
    std::array<std::uint16_t, 256> codeOf{}; // by symbol, for encoding
    std::array<std::uint8_t, 256> lengthOf{};
};

void buildTable(HuffmanTable& table, std::span<const std::uint8_t, 16> counts, std::span<const std::uint8_t> values)
{
    table = HuffmanTable{};
    table.present = true;
    std::copy(values.begin(), values.end(), table.values.begin());
    std::int32_t code = 0;
    std::int32_t index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = counts[static_cast<std::size_t>(length - 1)];
        table.valueOffset[static_cast<std::size_t>(length)] = index - code;
        for (int i = 0; i < count; ++i, ++index, ++code) {
            const std::uint8_t symbol = values[static_cast<std::size_t>(index)];
            table.codeOf[symbol] = static_cast<std::uint16_t>(code);
            table.lengthOf[symbol] = static_cast<std::uint8_t>(length);
            if (length <= kFastBits) {
                const int shift = kFastBits - length;
                const int bits = symbol & 15;
                const int run = symbol >> 4;
                const int advance = bits != 0 ? run + 1 : run == 15 ? 16 : 0;
                const bool ends = bits == 0 && run != 15;
                for (int fill = 0; fill < (1 << shift); ++fill) {
                    const auto at = static_cast<std::size_t>((code << shift) | fill);
                    table.fast[at] = static_cast<std::uint16_t>(length << 8 | symbol);
                    table.skip[at] = static_cast<std::uint16_t>((length + bits) | advance << 5 | (ends ? 1 << 10 : 0));
                }
            }
        }
        table.maxCode[static_cast<std::size_t>(length)] = count > 0 ? code - 1 : -1;
        if (code > (1 << length))
            refuse("a Huffman table has too many codes");
        code <<= 1;
    }
}

// The data's bits, the most significant bit of each byte first; 0 past the end.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    std::uint64_t position() const noexcept { return position_; }

    // The next 32 bits; at least that many may then be skipped or taken without another look.
    std::uint32_t peek32()
    {
        if (count_ < 32)
            refill();
        return static_cast<std::uint32_t>(buffer_ >> 32);
    }

    void skip(int bits) noexcept
    {
        buffer_ <<= bits;
        count_ -= bits;
        position_ += static_cast<std::uint64_t>(bits);
    }

    std::uint32_t take(int bits)
    {
        if (bits == 0)
            return 0;
        if (count_ < bits)
            refill();
        const auto value = static_cast<std::uint32_t>(buffer_ >> (64 - bits));
        skip(bits);
        return value;
    }

private:
    void refill() noexcept
    {
        if (next_ + 8 <= bytes_.size()) {
            // Eight bytes at once; the bits of a byte only partly taken are taken again, whole, by
            // the next refill at the same place, so OR-ing them in twice changes nothing.
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < 8; ++i)
                word = word << 8 | bytes_[next_ + i];
            buffer_ |= word >> count_;
            const int whole = (63 - count_) >> 3;
            next_ += static_cast<std::size_t>(whole);
            count_ += whole * 8;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
            buffer_ |= byte << (56 - count_);
            ++next_;
            count_ += 8;
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
    std::uint64_t position_ = 0;
};

// A code longer than kFastBits bits, at the start of `look`.
int decodeLong(BitReader& reader, const HuffmanTable& table, std::uint32_t look)
{
    for (int length = kFastBits + 1; length <= 16; ++length) {
        const auto code = static_cast<std::int32_t>(look >> (32 - length));
        if (code <= table.maxCode[static_cast<std::size_t>(length)]) {
            reader.skip(length);
            return table.values[static_cast<std::size_t>(code + table.valueOffset[static_cast<std::size_t>(length)])];
        }
    }
    refuse("its data hold a code that is not in the Huffman table");
}

int decode(BitReader& reader, const HuffmanTable& table)
{
    const std::uint32_t look = reader.peek32();
    const std::uint16_t fast = table.fast[look >> (32 - kFastBits)];
    if (fast == 0)
        return decodeLong(reader, table, look);
    reader.skip(fast >> 8);
    return fast & 0xFF;
}

// A difference's value from its size category and the bits that follow the code.
int extend(std::uint32_t bits, int size) noexcept
{
    const auto value = static_cast<int>(bits);
    return size == 0 || value >= (1 << (size - 1)) ? value : value - (1 << size) + 1;
}

struct FrameComponent {
    int id = 0;
    int horizontal = 1;
    int vertical = 1;
};

struct ScanComponent {
    int blocks = 1; // in one MCU
    const HuffmanTable* dc = nullptr;
    const HuffmanTable* ac = nullptr;
};

// The markers a band's file may hold before its scan (ITU T.81, table B.1).
constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8; // SOI
constexpr std::uint8_t kEndOfImage = 0xD9; // EOI
constexpr std::uint8_t kBaselineFrame = 0xC0; // SOF0
constexpr std::uint8_t kHuffmanTables = 0xC4; // DHT
constexpr std::uint8_t kFirstOtherFrame = 0xC1; // SOF1 .. SOF15, less DHT, JPG and DAC
constexpr std::uint8_t kLastOtherFrame = 0xCF;
constexpr std::uint8_t kReservedForExtensions = 0xC8; // JPG
constexpr std::uint8_t kArithmeticConditioning = 0xCC; // DAC
constexpr std::uint8_t kStartOfScan = 0xDA; // SOS
constexpr std::uint8_t kRestartInterval = 0xDD; // DRI
constexpr std::uint8_t kStuffedZero = 0x00; // follows a data byte 0xFF

bool isOtherFrame(std::uint8_t marker) noexcept
{
    return marker >= kFirstOtherFrame && marker <= kLastOtherFrame && marker != kHuffmanTables
        && marker != kReservedForExtensions && marker != kArithmeticConditioning;
}

std::size_t segmentLength(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        refuse("it ends inside its headers");
    const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    if (length < 2 || at + 2 + length > bytes.size())
        refuse("a header segment runs past the end");
    return length;
}

// What the headers before the scan say, gathered marker by marker.
struct Headers {
    std::array<HuffmanTable, 4> dcTables;
    std::array<HuffmanTable, 4> acTables;
    std::vector<FrameComponent> frame;
    std::vector<ScanComponent> inScan;
    int width = 0;
    int height = 0;
};

// SOF0: the picture's size and its components' sampling. `heightAt` is where the height's two
// bytes lie in the file.
void readBaselineFrame(std::span<const std::uint8_t> body, std::size_t heightAt, Headers& headers, BandScan& scan)
{
    if (body.size() < 6 || body[0] != 8)
        refuse("its frame is not 8-bit baseline");
    scan.heightOffset = heightAt;
    headers.height = body[1] << 8 | body[2];
    headers.width = body[3] << 8 | body[4];
    const std::size_t count = body[5];
    if (count == 0 || body.size() < 6 + 3 * count)
        refuse("its frame lists no components");
    for (std::size_t c = 0; c < count; ++c)
        headers.frame.push_back({body[6 + 3 * c], body[7 + 3 * c] >> 4, body[7 + 3 * c] & 15});
}

// DHT: one or more Huffman tables.
void readHuffmanTables(std::span<const std::uint8_t> body, Headers& headers)
{
    std::size_t p = 0;
    while (p < body.size()) {
        if (p + 17 > body.size())
            refuse("a Huffman table is cut short");
        const int kind = body[p] >> 4;
        const int slot = body[p] & 15;
        const std::span<const std::uint8_t, 16> counts = body.subspan(p + 1).first<16>();
        std::size_t total = 0;
        for (const std::uint8_t n : counts)
            total += n;
        if (kind > 1 || slot > 3 || total > 256 || p + 17 + total > body.size())
            refuse("a Huffman table is malformed");
        buildTable((kind == 0 ? headers.dcTables : headers.acTables)[static_cast<std::size_t>(slot)], counts,
                   body.subspan(p + 17, total));
        p += 17 + total;
    }
}

// SOS: the scan's components in their order, each with its tables, and the DC codes joining needs.
void readScanHeader(std::span<const std::uint8_t> body, Headers& headers, BandScan& scan)
{
    if (body.empty() || body.size() < 1 + 2 * std::size_t{body[0]} + 3)
        refuse("its scan header is malformed");
    const std::size_t count = body[0];
    if (count != headers.frame.size() || count > BandScan::kMaxComponents || count < 2)
        refuse("its scan does not interleave all components");
    for (std::size_t c = 0; c < count; ++c) {
        const int id = body[1 + 2 * c];
        const auto found = std::find_if(headers.frame.begin(), headers.frame.end(),
                                        [id](const FrameComponent& f) { return f.id == id; });
        const HuffmanTable& dc = headers.dcTables[static_cast<std::size_t>(body[2 + 2 * c] >> 4) & 3];
        const HuffmanTable& ac = headers.acTables[static_cast<std::size_t>(body[2 + 2 * c] & 15) & 3];
        if (found == headers.frame.end() || !dc.present || !ac.present)
            refuse("its scan names a component or table that is not there");
        headers.inScan.push_back({found->horizontal * found->vertical, &dc, &ac});
        DcCodes& codes = scan.dcCodes[c];
        for (std::size_t size = 0; size < codes.code.size(); ++size) {
            codes.code[size] = dc.codeOf[size];
            codes.length[size] = dc.lengthOf[size];
        }
    }
}

// The segments from SOI up to and including SOS; other segments are passed over. `headers` is
// filled in place, since its scan components point into its own tables.
void readHeaders(std::span<const std::uint8_t> bytes, Headers& headers, BandScan& scan)
{
    if (bytes.size() < 4 || bytes[0] != kMarkerPrefix || bytes[1] != kStartOfImage)
        refuse("it does not start with SOI");
    for (std::size_t at = 2;;) {
        const std::size_t length = segmentLength(bytes, at);
        if (bytes[at] != kMarkerPrefix)
            refuse("a header segment does not start with a marker");
        const std::uint8_t marker = bytes[at + 1];
        const std::span<const std::uint8_t> body = bytes.subspan(at + 4, length - 2);
        if (marker == kBaselineFrame) {
            readBaselineFrame(body, at + 5, headers, scan);
        } else if (marker == kHuffmanTables) {
            readHuffmanTables(body, headers);
        } else if (marker == kRestartInterval) {
            refuse("it has a restart interval");
        } else if (isOtherFrame(marker)) {
            refuse("it is not baseline");
        } else if (marker == kStartOfScan) {
            readScanHeader(body, headers, scan);
            scan.headerBytes = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    if (headers.frame.empty() || headers.width == 0 || headers.height == 0)
        refuse("it has no frame before its scan");
}

// Removes the stuffing from the data after the headers, in place, up to the EOI that must end the
// file; returns where the data end.
std::size_t unstuffScanData(std::vector<std::uint8_t>& jpeg, std::size_t from)
{
    std::size_t read = from;
    std::size_t write = from;
    for (;;) {
        if (read >= jpeg.size())
            refuse("its scan has no end");
        const std::uint8_t byte = jpeg[read];
        if (byte == kMarkerPrefix) {
            const std::uint8_t next = read + 1 < jpeg.size() ? jpeg[read + 1] : 0;
            if (next == kEndOfImage && read + 2 == jpeg.size())
                break;
            if (next != kStuffedZero)
                refuse("its scan holds a marker");
            read += 2;
        } else {
            ++read;
        }
        jpeg[write++] = byte;
    }
    return write;
}

// Passes over one block's AC coefficients.
void skipAcCoefficients(BitReader& reader, const HuffmanTable& table)
{
    for (int k = 1; k < 64;) {
        const std::uint32_t look = reader.peek32();
        const std::uint16_t skip = table.skip[look >> (32 - kFastBits)];
        if (skip != 0) {
            reader.skip(skip & 31);
            if ((skip & (1 << 10)) != 0)
                return;
            k += skip >> 5 & 31;
            continue;
        }
        const int runSize = decodeLong(reader, table, look);
        const int run = runSize >> 4;
        const int bits = runSize & 15;
        if (bits != 0) {
            reader.take(bits);
            k += run + 1;
        } else if (run == 15) {
            k += 16;
        } else {
            return;
        }
    }
}

// The number of MCUs in the scan, and the height of one MCU row into `scan`.
std::uint64_t mcusOf(const Headers& headers, BandScan& scan)
{
    int mostAcross = 1;
    int mostDown = 1;
    for (const FrameComponent& f : headers.frame) {
        mostAcross = std::max(mostAcross, f.horizontal);
        mostDown = std::max(mostDown, f.vertical);
    }
    scan.mcuHeight = 8 * mostDown;
    return static_cast<std::uint64_t>((headers.width + 8 * mostAcross - 1) / (8 * mostAcross))
        * static_cast<std::uint64_t>((headers.height + scan.mcuHeight - 1) / scan.mcuHeight);
}

// Walks the first `mcus` MCUs of the data: the first DC difference of each component, and the
// sum of its DC differences so far (its last DC value once every MCU is walked). Returns the bits
// walked.
std::uint64_t walkMcus(std::span<const std::uint8_t> data, const Headers& headers, std::uint64_t mcus, BandScan& scan)
{
    BitReader reader(data);
    for (std::uint64_t mcu = 0; mcu < mcus; ++mcu) {
        for (std::size_t c = 0; c < headers.inScan.size(); ++c) {
            const ScanComponent& component = headers.inScan[c];
            for (int block = 0; block < component.blocks; ++block) {
                const std::uint64_t begin = reader.position();
                const int size = decode(reader, *component.dc);
                if (size > 11)
                    refuse("a DC difference is too large");
                const int difference = extend(reader.take(size), size);
                if (mcu == 0 && block == 0)
                    scan.firstDc[c] = {begin, reader.position(), difference};
                scan.lastDc[c] += difference;
                skipAcCoefficients(reader, *component.ac);
            }
        }
    }
    return reader.position();
}

// The data's length in bits where the encoder says how its last block ends: that block's
// end-of-block code ends in a 0 bit, so every 1 bit after it is the padding of the last byte.
// 0 where that cannot tell.
std::uint64_t lengthFromEnd(std::span<const std::uint8_t> data, const Headers& headers, const ScanEnd& end)
{
    const HuffmanTable& lastAc = *headers.inScan.back().ac;
    constexpr std::uint8_t kEndOfBlock = 0x00;
    if (!end.seen || !end.endsWithEndOfBlock || lastAc.lengthOf[kEndOfBlock] == 0
        || (lastAc.codeOf[kEndOfBlock] & 1) != 0 || data.empty() || data.back() == 0xFF)
        return 0;
    return static_cast<std::uint64_t>(data.size()) * 8 - static_cast<unsigned>(std::countr_one(data.back()));
}

// The first DC difference and the last DC value of each component, and the data's exact length
// in bits: from `end` and the first MCU alone where it tells them, else from every block.
void readScanData(std::span<const std::uint8_t> data, const Headers& headers, const ScanEnd* end, BandScan& scan)
{
    const std::uint64_t mcus = mcusOf(headers, scan);
    scan.components = static_cast<int>(headers.inScan.size());
    const std::uint64_t told =
        end != nullptr ? lengthFromEnd(data, headers, *end) : 0; // the scan header allows no more components
    const std::uint64_t walked = walkMcus(data, headers, told > 0 ? std::min<std::uint64_t>(mcus, 1) : mcus, scan);
    if (told > 0) {
        for (std::size_t c = 0; c < headers.inScan.size(); ++c)
            scan.lastDc[c] = end->lastDc[c];
        if (walked > told)
            refuse("its first MCU runs past its data");
        scan.dataBits = told;
        return;
    }
    scan.dataBits = walked;
    const std::uint64_t stored = static_cast<std::uint64_t>(data.size()) * 8;
    if (scan.dataBits > stored || stored - scan.dataBits >= 8)
        refuse("its data do not end where its last block does");
}

} // namespace

BandScan readBandScan(std::vector<std::uint8_t>& jpeg, const ScanEnd* end)
{
    BandScan scan;
    Headers headers;
    readHeaders(jpeg, headers, scan);
    const std::size_t dataEnd = unstuffScanData(jpeg, scan.headerBytes);
    scan.dataOffset = scan.headerBytes;
    readScanData(std::span<const std::uint8_t>(jpeg.data() + scan.dataOffset, dataEnd - scan.dataOffset), headers, end,
                 scan);
    jpeg.resize(dataEnd);
    return scan;
}

} // namespace tamblewick
