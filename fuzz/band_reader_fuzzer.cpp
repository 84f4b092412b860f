// The file read a band of rows at a time, as a conversion reads it, against the same bytes read
// whole: both must refuse the file with the same error, or give the same JPEG file. Pictures too
// large to encode quickly are only opened, not encoded.

#include "conversion/bmp/bmp_band_reader.h"
#include "conversion/jpeg/jpeg_writer.h"
#include "conversion/pixels/vector_sink.h"
#include "errors/errors.h"
#include "whole_picture/bitmap_encoder.h"
#include "whole_picture/bitmap_reading.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace tamblewick;

constexpr std::uint64_t kEncodePixelLimit = std::uint64_t{1} << 22;

// What one way of reading gave: the error's text, or the JPEG file's bytes.
struct Outcome {
    std::string error;
    std::vector<std::uint8_t> jpeg;
    bool operator==(const Outcome&) const = default;
};

template <typename Action> Outcome outcomeOf(Action action)
{
    Outcome outcome;
    try {
        action(outcome.jpeg);
    } catch (const EReadError& error) {
        outcome.error = error.what();
    } catch (const EInvalidGraphic& error) {
        outcome.error = error.what();
    } catch (const EOutOfMemory& error) {
        outcome.error = error.what();
    } catch (const EJPEG& error) {
        outcome.error = error.what();
    }
    return outcome;
}

bool small(int width, int height)
{
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kEncodePixelLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int quality = size == 0 ? 75 : 1 + data[size - 1] % 99;
    const int fd = ::memfd_create("bmp", MFD_CLOEXEC);
    if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)))
        std::abort();

    const Outcome whole = outcomeOf([&](std::vector<std::uint8_t>& jpeg) {
        const Bitmap bitmap = readBmp(std::span<const std::uint8_t>(data, size));
        if (small(bitmap.width(), bitmap.height())) {
            BitmapEncoder writer;
            writer.encode(bitmap, quality, jpeg);
        }
    });
    const Outcome banded = outcomeOf([&](std::vector<std::uint8_t>& jpeg) {
        BmpBandReader reader;
        reader.open(FileDescriptor(::dup(fd)), size);
        if (small(reader.width(), reader.height())) {
            JpegWriter writer;
            VectorSink sink;
            writer.encode(reader, JpegSettings{quality, std::nullopt}, sink);
            jpeg = std::move(sink.bytes());
        }
    });
    ::close(fd);
    // Out of memory depends on what the machine has at each moment; any other difference is a fault.
    if (!(whole == banded) && whole.error != "Out of memory" && banded.error != "Out of memory")
        std::abort();
    return 0;
}
