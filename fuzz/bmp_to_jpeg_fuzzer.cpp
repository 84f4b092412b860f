// The whole path of one file: its bytes read as a bitmap, the bitmap encoded as a JPEG file.
// Refusals with the program's own errors are expected; anything else (a crash, a sanitizer
// report, another exception, a broken JPEG file) is a finding.

#include "errors/errors.h"
#include "picture_checks.h"
#include "whole_picture/bitmap_reading.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tamblewick;
    const std::span<const std::uint8_t> bytes(data, size);
    // The quality rides on the last byte, so the fuzzer reaches both ends of the scale.
    const int quality = size == 0 ? 75 : 1 + data[size - 1] % 99;
    try {
        const Bitmap bitmap = readBmp(bytes);
        fuzz::encodeOrSample(bitmap, quality);
    } catch (const EReadError&) {
    } catch (const EInvalidGraphic&) {
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
