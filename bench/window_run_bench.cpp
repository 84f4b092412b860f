// The start button's run through the real main window, on folders of the benchmark corpus:
//
//   window_run_bench [--repeats N] FOLDER...
//       one job against every processor;
//   window_run_bench --against-cli CLI [--jobs N] [--repeats N] FOLDER...
//       the window's run against the tamblewick-cli program CLI, both at N jobs (every processor
//       by default).
//
// Each folder is converted once with each setting to warm the caches, then N times more (7 by
// default) in pairs, alternating which goes first from pair to pair. It prints the median
// wall-clock seconds of each and the median of the pairs' ratios. The window's run is timed from
// the click to its end, the window already made and shown; the CLI's from its start to its exit,
// its own start-up included, as a user running it waits for it.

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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString folderText(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

int bitmapsIn(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        count += extension == ".bmp" ? 1 : 0;
    }
    return count;
}

double cpuOf(const rusage& used)
{
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(used.ru_utime) + seconds(used.ru_stime);
}

double ownCpu()
{
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return cpuOf(used);
}

// Wall-clock and processor seconds (user and system, every thread) of one run of the CLI from
// start to exit; false if it failed.
bool timedCliRun(const std::string& cli, int jobs, const fs::path& source, const fs::path& target, double& seconds,
                 double& cpuSeconds)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string jobsText = std::to_string(jobs);
        ::execl(cli.c_str(), cli.c_str(), "-j", jobsText.c_str(), source.c_str(), target.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage used{};
    const bool waited = child > 0 && ::wait4(child, &status, 0, &used) == child;
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cpuSeconds = cpuOf(used);
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall-clock and processor seconds of one press of the start button with `jobs` files at once;
// false if the run did not convert every file.
bool timedRun(tamblewick::TForm1& form, int jobs, int files, double& seconds, double& cpuSeconds)
{
    form.setRunJobs(jobs);
    const int before = form.progressPosition();
    const double cpuBefore = ownCpu();
    QElapsedTimer clock;
    clock.start();
    form.BitBtn1Click(nullptr);
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cpuSeconds = ownCpu() - cpuBefore;
    return form.progressPosition() == before + files;
}

struct Timings {
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> ratios; // first / second
    std::vector<double> cpuRatios; // the same for processor time
};

// N pairs after one warm-up of each, the order alternating from pair to pair; false if a run failed.
template <class First, class Second> bool pairedRuns(int repeats, First first, Second second, Timings& timings)
{
    double seconds = 0;
    double cpu = 0;
    if (!first(seconds, cpu) || !second(seconds, cpu))
        return false;
    for (int pair = 0; pair < repeats; ++pair) {
        double a = 0;
        double b = 0;
        double cpuA = 0;
        double cpuB = 0;
        const bool ran = pair % 2 == 0 ? first(a, cpuA) && second(b, cpuB) : second(b, cpuB) && first(a, cpuA);
        if (!ran)
            return false;
        timings.first.push_back(a);
        timings.second.push_back(b);
        timings.ratios.push_back(a / b);
        timings.cpuRatios.push_back(cpuA / std::max(cpuB, 1e-6));
    }
    return true;
}

std::string folderName(const fs::path& folder)
{
    return (folder / "").parent_path().filename().string();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const int allJobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int repeats = 7;
    int jobs = allJobs;
    std::string cli;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--repeats" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--jobs" && i + 1 < argc)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--against-cli" && i + 1 < argc)
            cli = fs::absolute(argv[++i]).string();
        else
            folders.push_back(fs::absolute(argument)); // a run leaves its source folder current
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: window_run_bench [--against-cli CLI [--jobs N]] [--repeats N] FOLDER...\n");
        return 2;
    }

    if (cli.empty())
        std::printf("%-12s %6s %10s %10s %9s %9s\n", "folder", "files", "1 job s", "jobs s", "jobs", "speed-up");
    else
        std::printf("%-12s %6s %5s %10s %10s %11s %6s %9s\n", "folder", "files", "jobs", "window s", "CLI s",
                    "window/CLI", "goal", "CPU w/C");
    int status = 0;
    for (const fs::path& source : folders) {
        const int files = fs::is_directory(source) ? bitmapsIn(source) : 0;
        if (files == 0) {
            std::fprintf(stderr, "%s: no bitmaps\n", source.c_str());
            return 2;
        }
        const fs::path target =
            fs::temp_directory_path() / (std::string("window-run-bench-") + std::to_string(::getpid()));
        const fs::path cliTarget = target / "cli";
        const fs::path windowTarget = target / "window";
        fs::create_directories(cliTarget);
        fs::create_directories(windowTarget);

        tamblewick::TForm1 form;
        form.show();
        QApplication::processEvents();
        form.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"))->setText(folderText(source));
        form.findChild<QLineEdit*>(QStringLiteral("LabeledEdit2"))->setText(folderText(windowTarget));
        const auto window = [&](int runJobs) {
            return [&form, runJobs, files](double& seconds, double& cpu) {
                return timedRun(form, runJobs, files, seconds, cpu);
            };
        };

        Timings timings;
        const bool complete = cli.empty()
            ? pairedRuns(repeats, window(1), window(allJobs), timings)
            : pairedRuns(
                repeats, window(jobs),
                [&](double& seconds, double& cpu) { return timedCliRun(cli, jobs, source, cliTarget, seconds, cpu); },
                timings);
        fs::remove_all(target);
        if (!complete) {
            std::fprintf(stderr, "%s: a run did not convert every file\n", source.c_str());
            return 1;
        }
        const double ratio = median(timings.ratios);
        if (cli.empty()) {
            std::printf("%-12s %6d %10.3f %10.3f %9d %8.2fx\n", folderName(source).c_str(), files,
                        median(timings.first), median(timings.second), allJobs, ratio);
            if (allJobs == 2 && ratio < 1.7)
                status = 1;
        } else {
            // Thousands of small files cost the window more of its frame turns than a few large ones.
            // On two processors the window's own thread weighs more against a folder of many tiny files.
            const double goal = files >= 10000 ? (allJobs == 2 ? 1.5 : 1.25) : 1.1;
            std::printf("%-12s %6d %5d %10.3f %10.3f %10.3fx %5.2fx %8.3fx%s\n", folderName(source).c_str(), files,
                        jobs, median(timings.first), median(timings.second), ratio, goal, median(timings.cpuRatios),
                        ratio <= goal ? "" : "  NOT met");
            if (allJobs == 2 && ratio > goal)
                status = 1;
        }
        std::fflush(stdout);
    }
    if (allJobs == 2 && cli.empty())
        std::printf("goal on 2 processors: at least 1.70x on every folder: %s\n", status == 0 ? "met" : "NOT met");
    return status;
}
