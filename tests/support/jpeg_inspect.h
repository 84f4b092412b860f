#pragma once
// Reads back the header segments of a JPEG file, so that tests can check what the encoder wrote
// without decoding it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamblewick::test {

struct JfifHeader {
    int majorVersion = 0;
    int minorVersion = 0;
    int densityUnit = -1;
    int xDensity = 0;
    int yDensity = 0;
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
};

struct FrameComponent {
    int id = 0;
    int horizontalSampling = 0;
    int verticalSampling = 0;
    int quantizationTable = 0;
};

struct JpegLayout {
    std::optional<JfifHeader> jfif;
    std::vector<int> frameMarkers; // 0xC0 baseline, 0xC1, 0xC2 progressive...
    int precision = 0;
    int width = 0;
    int height = 0;
    std::vector<FrameComponent> components;
    std::array<std::optional<std::array<int, 64>>, 4> quantizationTables; // by table number
    int huffmanTables = 0; // DHT tables defined
    int scans = 0;
    std::vector<int> scanComponentIds; // of the first scan
    bool restartInterval = false; // a DRI segment with a non-zero interval
    bool endsWithEoi = false;
};

// Throws std::runtime_error when the bytes are not a JPEG file's segment structure.
JpegLayout inspectJpeg(std::span<const std::uint8_t> bytes);

} // namespace tamblewick::test
