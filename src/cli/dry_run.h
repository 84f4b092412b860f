#pragma once
// What a run would refuse, foreseen by --dry-run without writing anything, by the run's own rules
// and with its own errors: a folder below the target that is a link or cannot be made, a bitmap
// that cannot be opened, an output that could neither be created nor written over in place, and
// a second name for one output (letter case folded where the target folder folds it).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamblewick::cli {

class DryRunForesight {
public:
    // `targetFolderText`: the target folder as the run uses it. `note` is told, once per folder,
    // what was assumed where the folder could not show whether it folds letter case.
    DryRunForesight(std::string targetFolderText, std::function<void(const std::string&)> note);

    // Raises the error the run would end with for `listedName` (a name of the current
    // directory, "sub/a.bmp" under -r), whose .jpg goes to `output`, a path below the target
    // folder text; otherwise notes that output as written.
    void check(const std::string& listedName, const std::string& output);

private:
    void checkFolders(const std::string& listedName, const std::string& output) const;
    bool foldsCase(const std::string& folder);

    std::string target_;
    std::function<void(const std::string&)> note_;
    std::map<std::string, bool> foldingByFolder_;
    std::unordered_map<std::string, std::string> writers_; // output key -> the name that writes it
};

} // namespace tamblewick::cli
