// The start button's run through the real main window (offscreen), one job against every
// processor, on folders of the benchmark corpus.
//
//   window_run_bench [--repeats N] FOLDER...
//
// Each folder is converted once with each setting to warm the caches, then N times more (7 by
// default) in pairs, one job then all jobs, alternating which goes first from pair to pair. It
// prints the median wall-clock seconds of each and the median of the pairs' speed-ups.

#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString folderText(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

int bitmapsIn(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        count += extension == ".bmp" ? 1 : 0;
    }
    return count;
}

// Seconds of one press of the start button with `jobs` files at once; false if the run did not
// convert every file.
bool timedRun(tamblewick::TForm1& form, int jobs, int files, double& seconds)
{
    form.setRunJobs(jobs);
    const int before = form.progressPosition();
    QElapsedTimer clock;
    clock.start();
    form.BitBtn1Click(nullptr);
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    return form.progressPosition() == before + files;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    int repeats = 7;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--repeats" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else
            folders.push_back(fs::absolute(argument)); // a run leaves its source folder current
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: window_run_bench [--repeats N] FOLDER...\n");
        return 2;
    }

    const int allJobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%-12s %6s %10s %10s %9s %9s\n", "folder", "files", "1 job s", "jobs s", "jobs", "speed-up");
    int status = 0;
    for (const fs::path& source : folders) {
        const int files = fs::is_directory(source) ? bitmapsIn(source) : 0;
        if (files == 0) {
            std::fprintf(stderr, "%s: no bitmaps\n", source.c_str());
            return 2;
        }
        const fs::path target = fs::temp_directory_path() / ("window-run-bench-" + std::to_string(::getpid()));
        fs::create_directories(target);

        tamblewick::TForm1 form;
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"))->setText(folderText(source));
        form.findChild<QLineEdit*>(QStringLiteral("LabeledEdit2"))->setText(folderText(target));

        std::vector<double> one;
        std::vector<double> all;
        std::vector<double> speedUps;
        bool complete = true;
        double seconds = 0;
        complete &= timedRun(form, 1, files, seconds); // warm-up, not counted
        complete &= timedRun(form, allJobs, files, seconds);
        for (int pair = 0; pair < repeats && complete; ++pair) {
            double oneJob = 0;
            double allJob = 0;
            if (pair % 2 == 0) {
                complete &= timedRun(form, 1, files, oneJob);
                complete &= timedRun(form, allJobs, files, allJob);
            } else {
                complete &= timedRun(form, allJobs, files, allJob);
                complete &= timedRun(form, 1, files, oneJob);
            }
            one.push_back(oneJob);
            all.push_back(allJob);
            speedUps.push_back(oneJob / allJob);
        }
        fs::remove_all(target);
        if (!complete) {
            std::fprintf(stderr, "%s: a run did not convert every file\n", source.c_str());
            return 1;
        }
        const double speedUp = median(speedUps);
        std::printf("%-12s %6d %10.3f %10.3f %9d %8.2fx\n", (source / "").parent_path().filename().c_str(), files, median(one), median(all), allJobs,
                    speedUp);
        if (allJobs == 2 && speedUp < 1.7)
            status = 1;
    }
    if (allJobs == 2)
        std::printf("goal on 2 processors: at least 1.70x on every folder: %s\n", status == 0 ? "met" : "NOT met");
    return status;
}
