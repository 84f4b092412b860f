// tamblewick-cli --watch at rest and at work: the processor time it takes while nothing arrives,
// the time from a writer's close to the JPEG file in place, and a burst of files arriving at
// once. Not a test: run it by hand, on an otherwise idle machine for figures that mean anything.
//
//   watch_bench CLI [WORK_FOLDER=/dev/shm] [IDLE_SECONDS=60] [ROUNDS=20] [BURST=1000] [JOBS=0]
//
// WORK_FOLDER should be on tmpfs for the latency the design speaks of. JOBS 0: the CLI's default.

#include "support/bmp_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// "b12.bmp", appended piece by piece: GCC 12 at -O3 takes "b" + std::to_string(12) for an
// overlapping copy.
std::string numbered(const char* prefix, int number, const char* suffix)
{
    std::string name = prefix;
    name += std::to_string(number);
    name += suffix;
    return name;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> noisyBitmap(int width, int height, std::uint32_t seed)
{
    tamblewick::test::BmpRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < width; ++x) {
            // Smooth with a little noise, as a photograph: not the worst case for the encoder.
            state = state * 1664525u + 1013904223u;
            const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / width) ^ ((state >> 28) & 7);
            const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / height) ^ ((state >> 24) & 7);
            row.push_back((r << 16) | (g << 8) | ((r + g) / 2));
        }
        recipe.rows.push_back(std::move(row));
    }
    return tamblewick::test::buildBmp(recipe);
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(file);
}

// Ends the watch by SIGTERM and returns the processor time (user and system) it took in all.
double endWatch(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Waits for a file named `name` to appear in the watched target; returns when it does.
void awaitOutput(int inotify, const std::string& name, std::vector<std::string>* arrivals = nullptr)
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(inotify, buffer, sizeof buffer);
        if (length <= 0) {
            std::perror("inotify");
            std::exit(1);
        }
        bool found = false;
        for (const char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->len == 0 || event->name[0] == '.')
                continue;
            if (arrivals != nullptr)
                arrivals->push_back(event->name);
            found = found || name == event->name;
        }
        if (found)
            return;
    }
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

pid_t startWatch(const std::string& cli, const fs::path& in, const fs::path& out, int jobs)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nowhere = ::open("/dev/null", O_WRONLY);
        ::dup2(nowhere, STDOUT_FILENO);
        const std::string jobText = std::to_string(jobs);
        if (jobs > 0)
            ::execl(cli.c_str(), cli.c_str(), "--watch", "-j", jobText.c_str(), in.c_str(), out.c_str(), nullptr);
        else
            ::execl(cli.c_str(), cli.c_str(), "--watch", in.c_str(), out.c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLI [WORK_FOLDER] [IDLE_SECONDS] [ROUNDS] [BURST] [JOBS]\n", argv[0]);
        return 2;
    }
    const std::string cli = argv[1];
    const fs::path base = argc > 2 ? argv[2] : "/dev/shm";
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 20;
    const int burst = argc > 5 ? std::atoi(argv[5]) : 1000;
    const int jobs = argc > 6 ? std::atoi(argv[6]) : 0;

    std::string pattern = (base / "watch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    fs::create_directories(work / "in");
    fs::create_directories(work / "out");
    const int inotify = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(inotify, (work / "out").c_str(), IN_CREATE | IN_MOVED_TO);

    std::printf("processors online: %u\n", std::thread::hardware_concurrency());
    // At rest: a watch left alone for IDLE_SECONDS against one ended after its start.
    pid_t watch = startWatch(cli, work / "in", work / "out", jobs);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double started = endWatch(watch);
    watch = startWatch(cli, work / "in", work / "out", jobs);
    std::this_thread::sleep_for(std::chrono::seconds(1 + idleSeconds));
    const double rested = endWatch(watch);
    std::printf("idle: %.6f s of processor time over %d s with nothing arriving (%.6f s in all, %.6f s for the "
                "start alone)\n",
                rested - started, idleSeconds, rested, started);

    // One file at a time: close to JPEG in place.
    watch = startWatch(cli, work / "in", work / "out", jobs);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto picture = noisyBitmap(640, 480, 1);
    std::vector<double> latencies;
    for (int round = 0; round < rounds; ++round) {
        const std::string name = numbered("l", round, "");
        const int file =
            ::open((work / "in" / (name + ".bmp")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, picture.data(), picture.size()) != static_cast<ssize_t>(picture.size()))
            return 1;
        ::close(file);
        const auto closed = Clock::now();
        awaitOutput(inotify, name + ".jpg");
        latencies.push_back(milliseconds(Clock::now() - closed));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    endWatch(watch);
    std::sort(latencies.begin(), latencies.end());
    std::printf("close to JPEG in place, 640x480 (%zu bytes), %d rounds: median %.2f ms, min %.2f, max %.2f\n",
                picture.size(), rounds, latencies[latencies.size() / 2], latencies.front(), latencies.back());
    for (const auto& entry : fs::directory_iterator(work / "in"))
        fs::remove(entry.path());

    // A burst: every file written at once, then waited for.
    watch = startWatch(cli, work / "in", work / "out", jobs);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto small = noisyBitmap(320, 240, 2);
    // Written beside the source, then moved in at once, as a copy from a card finishes: a backlog.
    fs::create_directories(work / "staging");
    for (int i = 0; i < burst; ++i)
        writeFile(work / "staging" / numbered("b", i, ".bmp"), small);
    const auto begun = Clock::now();
    for (int i = 0; i < burst; ++i)
        fs::rename(work / "staging" / numbered("b", i, ".bmp"), work / "in" / numbered("b", i, ".bmp"));
    const auto written = Clock::now();
    std::vector<std::string> arrivals;
    while (static_cast<int>(arrivals.size()) < burst)
        awaitOutput(inotify, numbered("b", burst - 1, ".jpg"), &arrivals);
    const auto done = Clock::now();
    const double burstProcessor = endWatch(watch) - started;
    int outOfOrder = 0;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        if (std::stoi(arrivals[i].substr(1)) < std::stoi(arrivals[i - 1].substr(1)))
            ++outOfOrder;
    std::printf("burst of %d files of 320x240 (%zu bytes): moved in within %.1f ms, all converted %.1f ms after "
                "the first move; %.2f s of processor time (%.2f processors busy on average); %d arrivals out of the "
                "order written\n",
                burst, small.size(), milliseconds(written - begun), milliseconds(done - begun), burstProcessor,
                burstProcessor * 1e3 / milliseconds(done - begun), outOfOrder);

    fs::remove_all(work);
    return 0;
}
