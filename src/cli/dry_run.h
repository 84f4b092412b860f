#pragma once
// What a run would refuse, foreseen by --dry-run without writing anything, by the run's own rules
// and with its own errors, in the run's order: a folder below the target that cannot be made; a
// bitmap that cannot be opened, or whose headers, masks or colour table the reader refuses (read
// by the reader's own code, as the run reads them before the pixels); a folder below the target
// that is a link; an output that could neither be created nor written over in place (in a sticky
// folder, another user's entry that the run could not replace); a picture the encoder refuses;
// and a second name for one output (letter case folded where the target folder folds it). Every
// folder below the target is looked at through descriptors opened without following a link.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamblewick {
class JpegWriter;
} // namespace tamblewick

namespace tamblewick::cli {

class DryRunForesight {
public:
    // `targetFolderText`: the target folder as the run uses it. `note` is told, once per folder,
    // what was assumed where the folder could not show whether it folds letter case.
    DryRunForesight(std::string targetFolderText, std::function<void(const std::string&)> note);
    ~DryRunForesight();
    DryRunForesight(const DryRunForesight&) = delete;
    DryRunForesight& operator=(const DryRunForesight&) = delete;

    // Raises the error the run would end with for `listedName` (a name of the current
    // directory, "sub/a.bmp" under -r), whose .jpg goes to `output`, a path below the target
    // folder text; otherwise notes that output as written.
    void check(const std::string& listedName, const std::string& output);

private:
    bool foldsCase(int folder, const std::string& folderPath);
    void checkEncodable(int width, int height);

    std::string target_;
    std::function<void(const std::string&)> note_;
    std::unique_ptr<JpegWriter> writer_;
    std::map<std::string, bool> foldingByFolder_;
    std::unordered_map<std::string, std::string> writers_; // output key -> the name that writes it
};

} // namespace tamblewick::cli
