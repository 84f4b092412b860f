// The cost of putting a picture's bands together, apart from encoding them: a photograph-like
// picture is encoded in bands once, then the bands are joined again and again into a sink that only
// counts. Prints the milliseconds per 100 MB of joined JPEG, the same for reading a band's scan
// (its Huffman walk, which runs on the band's own thread), and the encoding's own time per 100 MB
// for scale.
//
// Usage: band_join_bench [WIDTH HEIGHT QUALITY BAND_ROWS]     (default 8000 1024 50 128)
//        band_join_bench --write-bitmap PATH WIDTH HEIGHT      a 24-bit photograph-like file for the
//                                                              folder benchmarks

#include "conversion/jpeg/band_encoding.h"
#include "conversion/pixels/vector_sink.h"
#include "support/memory_rows.h"
#include "support/photo_pixels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tamblewick;
using Clock = std::chrono::steady_clock;

class CountingSink final : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { count += bytes.size(); }
    std::size_t count = 0;
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int writeBitmap(const char* path, int width, int height)
{
    const std::vector<std::uint8_t> pixels = test::photoLikeBgr(width, height, 1);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const auto imageSize = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> header(54, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54 + imageSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(-height)); // top row first
    header[26] = 1;
    header[28] = 24;
    put32(34, imageSize);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), 54);
    std::vector<char> row(stride, 0);
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3,
                    static_cast<std::size_t>(width) * 3);
        out.write(row.data(), static_cast<std::streamsize>(stride));
    }
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--write-bitmap") == 0)
        return writeBitmap(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    const int width = argc > 4 ? std::atoi(argv[1]) : 8000;
    const int height = argc > 4 ? std::atoi(argv[2]) : 1024;
    const int quality = argc > 4 ? std::atoi(argv[3]) : 50;
    const int bandRows = argc > 4 ? std::atoi(argv[4]) : 128;
    test::MemoryRows picture(width, height, test::photoLikeBgr(width, height, 1));

    // Encoded and read once, as the workers would.
    JpegWriter writer;
    std::vector<EncodedBand> bands;
    const Clock::time_point encodeStart = Clock::now();
    for (int first = 0; first < height; first += bandRows)
        bands.push_back(encodeBand(picture, first, std::min(bandRows, height - first),
                                   JpegSettings{quality, std::nullopt}, writer));
    const double encodeAndRead = secondsSince(encodeStart);

    // The Huffman walk alone, on copies of the bands' files.
    std::vector<std::vector<std::uint8_t>> files;
    for (int first = 0; first < height; first += bandRows) {
        VectorSink sink;
        test::MemoryRows band(width, std::min(bandRows, height - first),
                              test::photoLikeBgr(width, std::min(bandRows, height - first), 1));
        writer.encode(band, JpegSettings{quality, std::nullopt}, sink);
        files.push_back(std::move(sink.bytes()));
    }
    const Clock::time_point readStart = Clock::now();
    std::size_t fileBytes = 0;
    for (std::vector<std::uint8_t>& file : files) {
        fileBytes += file.size();
        readBandScan(file);
    }
    const double reading = secondsSince(readStart);

    constexpr int kRounds = 20;
    std::size_t joined = 0;
    const Clock::time_point joinStart = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
        CountingSink sink;
        BandJoiner joiner(sink, height);
        for (const EncodedBand& band : bands)
            joiner.append(band);
        joiner.finish();
        joined += sink.count;
    }
    const double joining = secondsSince(joinStart);
    const double perHundredMb = 100e6;
    std::printf("picture %dx%d, quality %d, %zu bands of %d rows, JPEG %.2f MB\n", width, height, quality, bands.size(),
                bandRows, static_cast<double>(joined) / kRounds / 1e6);
    std::printf("joining:          %8.1f ms per 100 MB of JPEG\n",
                joining * 1e3 * perHundredMb / static_cast<double>(joined));
    std::printf("reading the scans:%8.1f ms per 100 MB of JPEG\n",
                reading * 1e3 * perHundredMb / static_cast<double>(fileBytes));
    std::printf("encoding + reading:%7.1f ms per 100 MB of JPEG\n",
                encodeAndRead * 1e3 * perHundredMb * kRounds / static_cast<double>(joined));
    return 0;
}
