#!/usr/bin/env python3
"""The serial part of one 8000x6000 picture: how long tamblewick-cli has one thread alone.

Converts one 8000x6000 picture of bench/make_corpus.sh (copied under --on, tmpfs by default; or
with --picture photo-like, the one band_join_bench --write-bitmap writes there) at
each -j given, the order alternating from round to round, each run under bench/thread_waits.sh,
which records the scheduler and samples the call stacks. From the slices of the process's threads
it finds the spans when exactly one of them is on a CPU or runnable, and sorts the samples taken
in those spans by what the thread was doing: reading the bitmap, encoding, joining the bands,
writing the JPEG file, and the rest before the picture's first such sample (the start) and after
its last (the exit), or between them (other: the engine's own work); the time in those spans
that the thread spent runnable but waiting for a CPU is shown apart. The times come from a run
without samples (sampling slows the threads down); the split of its serial part, from the shares
of the parts in the serial samples of a sampled run of the same round. Prints per -j the medians
over the rounds of the wall seconds (the process's first slice to its last), the seconds its
threads spent on a CPU, the serial seconds and their share, how many threads were runnable or on a CPU on average over the wall time, the
split in milliseconds, and the serial samples the split rests on.

As root (perf). Usage: bench/picture_serial_part.py [--build build] [--rounds 5] [--jobs 1,8]
                                                    [--on /dev/shm] [--frequency 10000]
                                                    [--picture corpus|photo-like]
"""

import argparse
import bisect
import os
import shutil
import statistics
import subprocess
import tempfile

from engine_bench import made_corpus, one_large_picture

# What a sample was doing, by the first of these that begins a function name of its stack (so a
# write called from the join counts as writing, a read called from a band's encoding as reading),
# or by the library a frame is in: libjpeg-turbo's own SIMD code has no names and no unwinding
# tables, so its samples hold that one frame.
PARTS = [
    ("writing", ("tamblewick::PendingFile::", "tamblewick::writeAll", "__GI___libc_write", "__libc_write",
                 "fdatasync", "rename")),
    # The join's bit writer, whose frames above it unwinding does not always reach.
    ("joining", ("tamblewick::BandJoiner::", "tamblewick::ScanBitWriter::", "bitsAt",
                 "tamblewick::(anonymous namespace)::bitsAt")),
    ("reading", ("tamblewick::BmpBandReader::", "tamblewick::openFileForReading", "tamblewick::readAt",
                 "__libc_pread")),
    ("encoding", ("tamblewick::encodeBand", "tamblewick::PictureBands::encodeBand", "tamblewick::JpegWriter::",
                  "tamblewick::readBandScan", "jpeg_", "jsimd_", "[unknown] (/usr/lib/x86_64-linux-gnu/libjpeg")),
]
COLUMNS = [name for name, _ in PARTS] + ["start", "other", "exit", "waiting for a CPU"]


def read_slices(path):
    """Per slice: thread id, runnable since, on a CPU since, end (seconds)."""
    slices = []
    with open(path) as file:
        for number, (tid, runnable, on_cpu, end) in enumerate(line.split() for line in file):
            # The last slices of threads that have exited have no id: each its own thread.
            slices.append((int(tid) if tid != "-1" else -1 - number, float(runnable), float(on_cpu), float(end)))
    return slices


def alone_spans(slices):
    """The spans when exactly one thread is runnable or on a CPU, each with that thread's id."""
    events = sorted([(runnable, 1, tid) for tid, runnable, _, _ in slices] +
                    [(end, -1, tid) for tid, _, _, end in slices], key=lambda e: (e[0], e[1]))
    active = {}
    spans = []
    since = None
    for time, change, tid in events:
        if since is not None:
            spans.append((since, time, next(iter(active))))
            since = None
        active[tid] = active.get(tid, 0) + change
        if not active[tid]:
            del active[tid]
        if len(active) == 1:
            since = time
    return [span for span in spans if span[1] > span[0]]


def read_samples(path, tids):
    """Per sample of these threads: thread id, time, the frames of its stack ("function (library)")."""
    text = subprocess.run(["perf", "script", "-i", path, "-F", "tid,time,event,ip,sym,dso"], check=True,
                          capture_output=True, text=True).stdout
    samples = []
    taken = False
    for line in text.splitlines():
        fields = line.split(None, 3)
        if len(fields) >= 3 and fields[1].endswith(":") and fields[0].isdigit():
            # A sample's own line; the scheduler's events, on one line each, are not samples.
            taken = fields[2].startswith("cpu-clock") and int(fields[0]) in tids
            if taken:
                samples.append((int(fields[0]), float(fields[1].rstrip(":")), []))
        elif taken and fields:
            samples[-1][2].append(line.split(None, 1)[-1])
    return samples


def part_of(stack):
    for name, frames in PARTS:
        if any(function.startswith(frames) for function in stack):
            return name
    return None


def serial_part(slices):
    """Wall seconds, serial seconds, the seconds of the latter the lone thread waited for a CPU, how
    many threads were runnable or on a CPU on average, and the seconds on a CPU of all threads."""
    wall = max(s[3] for s in slices) - min(s[2] for s in slices)
    threads = sum(end - runnable for _, runnable, _, end in slices) / wall
    cpu = sum(end - on_cpu for _, _, on_cpu, end in slices)
    spans = alone_spans(slices)
    starts = [span[0] for span in spans]
    waiting = 0.0
    for tid, runnable, on_cpu, _ in slices:
        for start, end, alone in spans[max(0, bisect.bisect_right(starts, runnable) - 1):]:
            if start >= on_cpu:
                break
            if alone == tid:
                waiting += max(0.0, min(end, on_cpu) - max(start, runnable))
    return wall, sum(end - start for start, end, _ in spans), waiting, threads, cpu


def serial_samples(slices, samples):
    """How many samples of the lone thread fell on each part."""
    spans = alone_spans(slices)
    starts = [span[0] for span in spans]
    known = [time for _, time, stack in samples if part_of(stack)]
    counts = dict.fromkeys(COLUMNS, 0)
    for tid, time, stack in samples:
        index = bisect.bisect_right(starts, time) - 1
        if index < 0 or time > spans[index][1] or spans[index][2] != tid:
            continue
        part = part_of(stack)
        if not part:
            part = "start" if known and time < known[0] else "exit" if known and time > known[-1] else "other"
        counts[part] += 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jobs", default="1,8")
    parser.add_argument("--on", default="/dev/shm", help="the folder under which the picture and the output go")
    parser.add_argument("--frequency", default="10000", help="samples a second of each processor")
    parser.add_argument("--picture", choices=["corpus", "photo-like"], default="corpus",
                        help="make_corpus.sh's first 8000x6000 picture, or band_join_bench --write-bitmap's")
    arguments = parser.parse_args()
    jobs = [int(j) for j in arguments.jobs.split(",")]
    cli = os.path.join(arguments.build, "bin", "tamblewick-cli")
    scratch = tempfile.mkdtemp(prefix="tamblewick-serial-part-", dir=arguments.on)
    try:
        source = os.path.join(scratch, "one")
        if arguments.picture == "corpus":
            one_large_picture(made_corpus(arguments.build), source)
        else:
            os.makedirs(source)
            subprocess.run([os.path.join(arguments.build, "bin", "band_join_bench"), "--write-bitmap",
                            os.path.join(source, "large.bmp"), "8000", "6000"], check=True, stdout=subprocess.DEVNULL)
        target = os.path.join(scratch, "out")
        slices = os.path.join(scratch, "slices")
        samples = os.path.join(scratch, "samples.data")

        def run(n, *sampling):
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            subprocess.run(["bench/thread_waits.sh", "--slices", slices, *sampling,
                            cli, "-q", "50", "-j", str(n), source, target], check=True, stdout=subprocess.DEVNULL)
            found = read_slices(slices)
            os.remove(slices)
            return found

        # The times come from a run without samples, which slow the run down; the split of its serial
        # part, from the share of each part in the serial samples of a sampled run of the same round.
        results = {n: [] for n in jobs}
        for round_number in range(arguments.rounds):
            for n in jobs if round_number % 2 == 0 else reversed(jobs):
                wall, serial, waiting, threads, cpu = serial_part(run(n))
                sampled = run(n, "--samples", samples, "--frequency", arguments.frequency)
                counts = serial_samples(sampled, read_samples(samples, {s[0] for s in sampled}))
                os.remove(samples)
                total = sum(counts.values())
                split = {name: (serial - waiting) * count / max(total, 1) for name, count in counts.items()}
                split["waiting for a CPU"] = waiting
                results[n].append((wall, serial, split, total, threads, cpu))

        print(f"{len(os.sched_getaffinity(0))} processors (sched_getaffinity), {arguments.rounds} rounds, one "
              f"8000x6000 picture ({arguments.picture}) on {arguments.on}; medians; the split of the serial part in ms")
        print("       wall s  cpu s  serial s  share  threads  " + "  ".join(COLUMNS) + "  samples")
        for n in jobs:
            rows = results[n]
            line = (f"-j {n:<3} {statistics.median(r[0] for r in rows):6.3f}  {statistics.median(r[5] for r in rows):5.3f}"
                    f"  {statistics.median(r[1] for r in rows):8.3f}"
                    f"  {statistics.median(r[1] / r[0] for r in rows) * 100:4.0f}%"
                    f"  {statistics.median(r[4] for r in rows):7.1f}")
            for name in COLUMNS:
                line += f"  {statistics.median(r[2][name] for r in rows) * 1000:{len(name)}.1f}"
            print(line + f"  {statistics.median(r[3] for r in rows):7.0f}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
