#pragma once
// What the tests of the main window's run share: a Form1 that records every window operation a
// run calls, in the form the windowless recording window uses, and folders of bitmaps.

#include "Unit1.h"

#include "support/bmp_builder.h"
#include "support/photo_pixels.h"
#include "support/recording_window.h"
#include "support/run_folders.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QString>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tamblewick::test {

// Form1 as the user has it, with each window operation written down before it is carried out.
// `afterCall` lets a test act at a given point of a run, on the run's own thread.
class RecordingForm : public TForm1 {
public:
    explicit RecordingForm(ShellHandOff& shell) : TForm1(shell) {}

    std::vector<std::string> calls;
    std::function<void(const std::string& call)> afterCall;

    void showMessage(const std::string& text) override
    {
        record("showMessage " + text);
        TForm1::showMessage(text);
    }
    void clearFileList() override
    {
        TForm1::clearFileList();
        record("clearFileList");
    }
    void addToFileList(const std::string& name) override
    {
        TForm1::addToFileList(name);
        record("addToFileList " + name);
    }
    void setProgressMax(int maximum) override
    {
        TForm1::setProgressMax(maximum);
        record(std::string("setProgressMax ") + std::to_string(maximum));
    }
    void setProgressPosition(int position) override
    {
        TForm1::setProgressPosition(position);
        record(std::string("setProgressPosition ") + std::to_string(position));
    }
    void setProgressVisible(bool visible) override
    {
        TForm1::setProgressVisible(visible);
        record(std::string("setProgressVisible ") + (visible ? "1" : "0"));
    }

    int runsStarted() const
    {
        int runs = 0;
        for (const auto& call : calls)
            runs += call == "clearFileList" ? 1 : 0;
        return runs;
    }

private:
    void record(const std::string& call)
    {
        calls.push_back(call);
        if (afterCall)
            afterCall(call);
    }
};

inline QString folderText(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 24-bit bitmap with photo-like pixels; width a multiple of 4, so its rows need no padding.
inline void writePhotoBitmap(const std::filesystem::path& path, int width, int height, std::uint32_t seed)
{
    BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.rawPixels = photoLikeBgr(width, height, seed);
    writeBytes(path, buildBmp(recipe));
}

// A source folder of pictures large enough that the window waits for each of them, and an
// empty target folder.
struct LongRunFolders {
    TempDir folder;
    std::filesystem::path source = folder.path() / "bitmaps";
    std::filesystem::path target = folder.path() / "jpegs";

    explicit LongRunFolders(int files = 4)
    {
        std::filesystem::create_directory(source);
        std::filesystem::create_directory(target);
        for (int i = 0; i < files; ++i)
            writePhotoBitmap(source / (std::string("photo") + std::to_string(i) + ".bmp"), 1600, 1200,
                             static_cast<std::uint32_t>(i + 1));
    }
};

} // namespace tamblewick::test
