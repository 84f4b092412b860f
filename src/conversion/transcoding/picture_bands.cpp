/*
 * Encodes one picture as bands on several threads and joins them in order on the thread that calls
 * encode(). Bands are claimed in ascending order under one mutex, encoded without it, and stored
 * with their result or error until the join reaches them. Helpers in takeBands() leave when
 * nothing can be claimed, while the joining thread encodes bands itself and sleeps only when it
 * can claim none.
 */
#include "conversion/transcoding/picture_bands.h"

#include "errors/errors.h"

#include <fcntl.h>

#include <atomic>
#include <utility>

namespace tamblewick {

namespace {
// Serials start at 1, so the 0 in BandWorker::picture matches no picture.
std::atomic<std::uint64_t> serialCounter{0};
}

PictureBands::PictureBands(int file, std::uint64_t fileSize, JpegSettings settings, std::vector<int> bandStarts,
                           int height, std::size_t window, std::function<void()> changed)
    : serial_(++serialCounter), file_(file), fileSize_(fileSize), settings_(settings), starts_(std::move(bandStarts)),
      height_(height), window_(window), changed_(std::move(changed)), bands_(starts_.size()), errors_(starts_.size()),
      finished_(starts_.size(), false)
{
}

std::optional<std::size_t> PictureBands::claimLocked()
{
    // Call with mutex_ held. With window_ 2 and nextToJoin_ 3, bands 3 and 4 can be claimed; band
    // 5 waits until the join has taken band 3.
    if (stopped_ || nextToClaim_ >= starts_.size() || nextToClaim_ >= nextToJoin_ + window_)
        return std::nullopt;
    ++outstanding_;
    return nextToClaim_++;
}

bool PictureBands::open() const
{
    const std::lock_guard lock(mutex_);
    return !stopped_ && nextToClaim_ < starts_.size() && nextToClaim_ < nextToJoin_ + window_;
}

bool PictureBands::allTaken() const
{
    const std::lock_guard lock(mutex_);
    return stopped_ || nextToClaim_ >= starts_.size();
}

void PictureBands::finishBand(std::size_t band, std::optional<EncodedBand> encoded, std::exception_ptr error)
{
    {
        const std::lock_guard lock(mutex_);
        bands_[band] = std::move(encoded);
        errors_[band] = std::move(error);
        finished_[band] = true;
        --outstanding_;
    }
    done_.notify_all();
}

void PictureBands::encodeBand(std::size_t band, BmpBandReader& reader, JpegWriter& writer)
{
    const int first = starts_[band];
    const int end = band + 1 < starts_.size() ? starts_[band + 1] : height_;
    try {
        // Whichever thread encodes the first band writes the headers of the joined file, so every
        // band carries the whole settings.
        finishBand(band, tamblewick::encodeBand(reader, first, end - first, settings_, writer), nullptr);
    } catch (...) {
        finishBand(band, std::nullopt, std::current_exception());
    }
}

void PictureBands::takeBands(BandWorker& worker)
{
    for (;;) {
        std::optional<std::size_t> band;
        {
            const std::lock_guard lock(mutex_);
            band = claimLocked();
        }
        if (!band)
            return;
        if (worker.picture != serial_) {
            try {
                // Cleared first, so that a failed open does not leave the worker claiming a
                // picture its reader no longer has.
                worker.picture = 0;
                // A descriptor of its own onto the same open file: reads at an offset share no
                // position, and the file read is the one the preparing thread opened.
                FileDescriptor file(::fcntl(file_, F_DUPFD_CLOEXEC, 0));
                if (!file.valid())
                    throw EReadError();
                worker.reader.open(std::move(file), fileSize_);
                worker.picture = serial_;
            } catch (...) {
                // A claimed band must be finished even on failure, or outstanding_ would never
                // fall to 0 and encode() would wait for good.
                finishBand(*band, std::nullopt, std::current_exception());
                continue;
            }
        }
        encodeBand(*band, worker.reader, worker.writer);
    }
}

void PictureBands::encode(BmpBandReader& reader, JpegWriter& writer, ByteSink& sink)
{
    // However this ends, no other worker takes another band, and none is still at work on one.
    struct Stop {
        PictureBands& bands;
        ~Stop()
        {
            std::unique_lock lock(bands.mutex_);
            bands.stopped_ = true;
            // Workers duplicate file_ only while they hold a claimed band, so at 0 the caller may
            // close the descriptor.
            bands.done_.wait(lock, [&] { return bands.outstanding_ == 0; });
        }
    } const stop{*this};

    BandJoiner joiner(sink, height_);
    for (std::size_t band = 0; band < starts_.size(); ++band) {
        std::optional<EncodedBand> encoded;
        {
            std::unique_lock lock(mutex_);
            while (!finished_[band]) {
                // The band claimed may lie beyond the one awaited, if another worker has that one;
                // the loop then checks again.
                if (const std::optional<std::size_t> own = claimLocked()) {
                    lock.unlock();
                    encodeBand(*own, reader, writer);
                    lock.lock();
                } else {
                    done_.wait(lock);
                }
            }
            // Checking in band order makes the earliest failing band's error the one raised. The
            // inner lock is released during unwinding before Stop locks the mutex again.
            if (errors_[band])
                std::rethrow_exception(errors_[band]);
            encoded = std::move(bands_[band]);
            bands_[band].reset();
            ++nextToJoin_;
        }
        // Called after the lock is released, because a callee that asks open() would need the same
        // mutex.
        if (changed_)
            changed_();
        joiner.append(*encoded);
    }
    joiner.finish();
}

} // namespace tamblewick
