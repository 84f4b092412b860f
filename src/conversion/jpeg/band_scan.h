#pragma once
// What joining needs of one band's JPEG file, read from its bytes: where its headers end and where
// the frame's height lies, its entropy-coded data without stuffing and their exact length in bits
// (the encoder pads the end with 1-bits, which a walk through the Huffman codes tells from data,
// or a last block known to end with an end-of-block code that ends in a 0 bit), and the DC values
// at its edges.

#include "conversion/jpeg/jpeg_writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamblewick {

// The codes of the DC differences of one component: code and length of each size category.
struct DcCodes {
    std::array<std::uint16_t, 16> code{};
    std::array<std::uint8_t, 16> length{}; // 0: the table has no code for this category
};

struct BandScan {
    static constexpr int kMaxComponents = ScanEnd::kMaxComponents;

    // The first block's DC difference of a component: its bits within the data, and its value
    // (the DC value itself, since each band starts from a predictor of 0).
    struct FirstDc {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        int value = 0;
    };

    std::size_t headerBytes = 0; // SOI up to the end of SOS
    std::size_t heightOffset = 0; // the frame's height, two bytes, big-endian
    std::size_t dataOffset = 0; // the data, stuffing removed in place
    std::uint64_t dataBits = 0;
    int components = 0; // in the scan, in its order
    std::array<FirstDc, kMaxComponents> firstDc{};
    std::array<int, kMaxComponents> lastDc{};
    std::array<DcCodes, kMaxComponents> dcCodes{};
    int mcuHeight = 0; // rows of one MCU row
};

// Reads the baseline file in `jpeg`, one interleaved scan without restart markers as this
// program's encoder writes it, and removes the stuffing from its data in place. With `end`, as
// the encoder saw the scan end, only the first MCU is walked where that tells the rest. Raises
// std::logic_error for a file of any other shape.
BandScan readBandScan(std::vector<std::uint8_t>& jpeg, const ScanEnd* end = nullptr);

} // namespace tamblewick
