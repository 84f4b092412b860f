#pragma once
// The conversion run that the start button begins: checks the two folders, lists "*.bmp" in the
// source folder and transcodes each listed name, reporting its own findings as messages.

#include <functional>
#include <string>

namespace tamblewick {

class WindowOperations;

// What every file of one run is converted with; read from the window once per run.
struct RunSettings {
    std::string targetFolderText;
    int quality = 0;
};

// The loop over the listed names: the one step in which the ways of running differ (one file at a
// time, several at once, going on past failures).
class FileLoop {
public:
    virtual ~FileLoop() = default;

    // Transcodes the first `count` names of the window's file list, in list order as far as the
    // progress goes: after each file, in list order, the progress position rises by one
    // (advanceProgress). Raises the error of the first failing file in list order, after every
    // file before it has been written.
    virtual void convertListedFiles(WindowOperations& window, const RunSettings& settings, int count) = 0;
};

// Raises the progress position by one from where the bar holds it.
void advanceProgress(WindowOperations& window);

enum class RunEnd {
    Finished, // every listed file converted, no message
    Reported, // ended at one of the run's own checks, whose message has been shown
};

// The run with the loop given. The current directory is left at the source folder (or at the
// target folder when the source folder is wrong), as the window expects.
RunEnd runConversion(WindowOperations& window, FileLoop& loop);

// The same run with another way of filling the file list from the current directory, which is
// the source folder by then, in place of the search for "*.bmp".
using ListFiles = std::function<void(WindowOperations& window)>;
RunEnd runConversion(WindowOperations& window, FileLoop& loop, const ListFiles& listFiles);

// The run with one job. Raises the error of the first file that fails; the files written before
// it stay.
void runConversion(WindowOperations& window);

} // namespace tamblewick
