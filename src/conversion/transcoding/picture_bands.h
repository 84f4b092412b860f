#pragma once
// The bands of one picture on their way: encoded by the thread that prepares the file and by any
// other thread that would otherwise sit idle, and joined in order by the first. At most `window`
// bands are encoded ahead of the join, so memory follows the bands in hand, not the picture.

#include "conversion/bmp/bmp_band_reader.h"
#include "conversion/jpeg/band_encoding.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tamblewick {

class PictureBands;

// A thread's own means of encoding bands of other threads' pictures, kept from one picture to the
// next.
struct BandWorker {
    std::uint64_t picture = 0; // the serial number of the picture `reader` has open, or 0
    BmpBandReader reader;
    JpegWriter writer;
};

// What the run offers the preparation of a file: whether to split its picture now, and threads
// that take bands of it while they have nothing else to do.
class BandHelp {
public:
    virtual ~BandHelp() = default;
    // Rows per band (a multiple of kBandRowStep) for a picture of this size, or 0 to encode it whole.
    virtual int bandRows(int width, int height) = 0;
    // Bands that may be encoded ahead of the join.
    virtual std::size_t bandsAheadOfJoin() const = 0;
    // Tells the other workers that a band may be taken.
    virtual void bandMayBeTaken() = 0;
    virtual void offer(std::shared_ptr<PictureBands> bands) = 0;
    virtual void withdraw(const std::shared_ptr<PictureBands>& bands) = 0;
};

class PictureBands {
public:
    // `file` is the bitmap file's descriptor, open for as long as this object is in use; `changed`
    // is called, with no lock of this object held, each time another worker may take a band.
    PictureBands(int file, std::uint64_t fileSize, JpegSettings settings, std::vector<int> bandStarts, int height,
                 std::size_t window, std::function<void()> changed);

    // Whether another worker would find a band to take now.
    bool open() const;
    // Whether every band has been taken, so that a worker can let its reader go.
    bool allTaken() const;

    // Encodes bands for as long as there are any to take, with that worker's own reader.
    void takeBands(BandWorker& worker);

    // On the preparing thread: the picture's JPEG file into `sink`, encoding bands with `reader`
    // (the file open) and `writer` while no band is ready to be joined. Raises the first error in
    // band order, after every band that another worker has taken is finished.
    void encode(BmpBandReader& reader, JpegWriter& writer, ByteSink& sink);

private:
    std::optional<std::size_t> claimLocked();
    void encodeBand(std::size_t band, BmpBandReader& reader, JpegWriter& writer);
    void finishBand(std::size_t band, std::optional<EncodedBand> encoded, std::exception_ptr error);

    const std::uint64_t serial_;

    const int file_;
    const std::uint64_t fileSize_;
    const JpegSettings settings_;
    const std::vector<int> starts_;
    const int height_;
    const std::size_t window_;
    const std::function<void()> changed_;

    mutable std::mutex mutex_;
    std::condition_variable done_; // a band is finished
    std::size_t nextToClaim_ = 0;
    std::size_t nextToJoin_ = 0;
    std::size_t outstanding_ = 0; // taken and not yet finished
    bool stopped_ = false;
    std::vector<std::optional<EncodedBand>> bands_;
    std::vector<std::exception_ptr> errors_;
    std::vector<bool> finished_;
};

} // namespace tamblewick
