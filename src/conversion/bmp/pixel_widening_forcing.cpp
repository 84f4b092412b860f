/*
 * Gives each widening variant a printable name, and sets the shared atomic that widenBitFields()
 * consults on every call to pick its kernel.
 */
#include "conversion/bmp/pixel_widening_simd.h"

namespace tamblewick {

const char* wideningVariantName(WideningVariant variant)
{
    switch (variant) {
    case WideningVariant::Plain: return "plain";
    case WideningVariant::Vector: return "vector";
    case WideningVariant::Ssse3: return "ssse3";
    case WideningVariant::Avx2: return "avx2";
    }
    return "?";
}

void forceWideningVariant(std::optional<WideningVariant> variant)
{
    // With no variant given, -1 makes activeWideningVariant() fall back to the widest available
    // one, as enumerators are stored as their non-negative values.
    forcedWideningVariant.store(variant ? static_cast<int>(*variant) : -1, std::memory_order_relaxed);
}

} // namespace tamblewick
