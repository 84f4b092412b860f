#pragma once
// A loop that transcodes up to `jobs` files at once, each worker thread with a transcoder and a
// picture holder of its own. It keeps the run's promises: the progress counts files finished in
// list order; on an error no new file is started, the files already started finish, and the
// error raised is that of the first failing file in list order, every file before it written.
// With keep-going it converts every file it can and reports each failure instead. Files are
// started in list order, and only as many bytes of them at once as the options allow.

#include "conversion/conversion_run.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tamblewick {

class ParallelLoop final : public FileLoop {
public:
    // Converts one listed name in the current directory; each worker thread gets its own.
    using ConvertFile = std::function<void(const std::string& listedName)>;
    using MakeConverter = std::function<ConvertFile(const RunSettings&)>;
    // Told of each failing file, on the thread of the run, in list order.
    using ReportFailure = std::function<void(const std::string& listedName, std::exception_ptr error)>;
    // The bytes a listed name's file takes; 0 when that cannot be told.
    using SizeOf = std::function<std::uint64_t(const std::string& listedName)>;

    struct Options {
        int jobs = 1;
        // When set, a failure is reported here, counts as a finished file for the progress, and
        // the loop goes on; when empty, the first failure ends the loop.
        ReportFailure keepGoing;
        // Empty: the single-file transcoding into a fresh picture holder for each file.
        MakeConverter makeConverter;
        // A file is started only while the files in hand, it included, take at most this many
        // bytes per job, or when no other file is in hand: large pictures then go one at a
        // time, and memory stays near that of the largest one. 0: no such limit.
        std::uint64_t bytesInHandPerJob = 32u << 20;
        // Empty: the size of the file in the current directory.
        SizeOf sizeOf;
    };

    explicit ParallelLoop(Options options);

    void convertListedFiles(WindowOperations& window, const RunSettings& settings, int count) override;

    // The single-file transcoding as a converter: its own Transcoder, and a fresh picture holder
    // for each file, so that a worker holds no bitmap between files.
    static ConvertFile transcodingConverter(const RunSettings& settings);

private:
    Options options_;
};

} // namespace tamblewick
