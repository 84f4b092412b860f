#include "conversion/pixels/vector_sink.h"

#include "platform/huge_pages.h"

#include <algorithm>

namespace tamblewick {

void VectorSink::write(std::span<const std::uint8_t> bytes)
{
    // Grown by doubling as insert would, but a large block is advised for huge pages first.
    if (bytes_.size() + bytes.size() > bytes_.capacity())
        reserveAdvised(bytes_, std::max(bytes_.capacity() * 2, bytes_.size() + bytes.size()));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

} // namespace tamblewick
