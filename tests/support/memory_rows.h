#pragma once
// A picture held in memory as the encoder's row source: for comparing JPEG files made in
// different ways.

#include "conversion/pixels/row_source.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick::test {

// Blue, green, red rows, top row first, handed out at most `rowsPerCall` at a time.
class MemoryRows final : public RowSource {
public:
    MemoryRows(int width, int height, std::vector<std::uint8_t> pixels, std::size_t rowsPerCall = 1)
        : width_(width), height_(height), pixels_(std::move(pixels)), rows_(std::max<std::size_t>(rowsPerCall, 1))
    {
    }

    int width() const override { return width_; }
    int height() const override { return height_; }
    RowFormat format() const override { return RowFormat::Bgr3; }
    std::span<const std::uint8_t* const> rowsFrom(std::size_t first) override
    {
        const std::size_t count = std::min(rows_.size(), static_cast<std::size_t>(height_) - first);
        for (std::size_t i = 0; i < count; ++i)
            rows_[i] = pixels_.data() + (first + i) * static_cast<std::size_t>(width_) * 3;
        return {rows_.data(), count};
    }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::vector<const std::uint8_t*> rows_;
};

} // namespace tamblewick::test
