#pragma once
// A sink that keeps every byte it is given, in a vector of its own or in one it is lent.

#include "conversion/pixels/row_source.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tamblewick {

class VectorSink final : public ByteSink {
public:
    VectorSink() noexcept : bytes_(owned_) {}
    // Appends to `bytes`, whose earlier content and capacity stay.
    explicit VectorSink(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}
    VectorSink(const VectorSink&) = delete;
    VectorSink& operator=(const VectorSink&) = delete;

    void write(std::span<const std::uint8_t> bytes) override;

    std::vector<std::uint8_t>& bytes() noexcept { return bytes_; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> owned_;
    std::vector<std::uint8_t>& bytes_;
};

} // namespace tamblewick
