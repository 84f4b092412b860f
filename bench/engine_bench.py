#!/usr/bin/env python3
"""How the engine scales with the jobs it is given, against bench/whole_file_loop.

Folders on tmpfs (/dev/shm), or under the folder --on names (say /var/tmp, for the machine's
disk): 200 x 640x480, 40 x 1920x1080 and 4 x 8000x6000 as bench/make_corpus.sh makes them, 5,000
random 24-bit 64x48 pictures, one 8000x6000 picture, and with "mixed" the mixed folder of
bench/layout_compare.py (the CLI on it, the loop on its 24-bit twins). For N = 1, 2, 4, 8 and
every processor P, each round runs, in an order turned by one place per round, tamblewick-cli -j N
(and a second tamblewick-cli given with --before, the same way) and whole_file_loop at N threads
on each folder, so that a slow spell of a shared machine falls on all of them. Prints per cell the
median seconds and their range, the median of the per-round ratios to the loop (paired), and the
peak memory; then -j P against -j floor(P/2) on the small and the tiny folder, and one 8000x6000
picture at each N.

Usage: bench/engine_bench.py [--build build] [--before OTHER_CLI] [--rounds 15] [--jobs 1,2,4,8,P]
                             [--folders 640x480,1920x1080,tiny,one8000x6000,mixed] [--on /dev/shm]
"""

import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import layout_compare


def tiny_folder(folder, count=5000, width=64, height=48):
    os.makedirs(folder, exist_ok=True)
    if len(os.listdir(folder)) == count:
        return
    rng = random.Random(1)
    row = (width * 3 + 3) & ~3
    for index in range(count):
        data = rng.randbytes(row * height)
        header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
        header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(os.path.join(folder, f"t{index}.bmp"), "wb") as file:
            file.write(header + data)


def made_corpus(build):
    """The folders of bench/make_corpus.sh under BUILD/corpus, made the first time."""
    corpus = os.path.join(build, "corpus")
    subprocess.run(["bench/make_corpus.sh", corpus, os.path.join(build, "bin", "bmp_variants")],
                   check=True, stdout=subprocess.DEVNULL)
    return corpus


def one_large_picture(corpus, folder):
    """A new folder holding the corpus's first 8000x6000 picture."""
    os.makedirs(folder)
    first = sorted(os.listdir(os.path.join(corpus, "8000x6000")))[0]
    shutil.copy(os.path.join(corpus, "8000x6000", first), folder)


def timed(command):
    """Wall seconds and peak resident kB of one run, which must succeed."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, err = process.communicate()
    elapsed = time.monotonic() - started
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {err.decode(errors='replace')}")
    return elapsed


def peak_kb(command):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True).stderr.decode().strip().splitlines()
    return int(out[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="another tamblewick-cli to time the same way")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--jobs", default="")
    parser.add_argument("--folders", default="640x480,1920x1080,tiny,one8000x6000,mixed")
    parser.add_argument("--on", default="/dev/shm", help="the folder under which the folders and the output go")
    arguments = parser.parse_args()

    processors = len(os.sched_getaffinity(0))
    jobs = [int(j) for j in arguments.jobs.split(",") if j] or sorted({1, 2, 4, 8, processors})
    cli = os.path.join(arguments.build, "bin", "tamblewick-cli")
    loop = os.path.join(arguments.build, "bin", "whole_file_loop")
    corpus = made_corpus(arguments.build)

    file_system = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", arguments.on], check=True,
                                 capture_output=True, text=True).stdout.split()[-1]  # the last mounted there
    shm = tempfile.mkdtemp(prefix="tamblewick-engine-bench-", dir=arguments.on)
    try:
        folders = {}  # name -> the folder each tool converts, by tool; "*" for every tool
        for name in arguments.folders.split(","):
            source = os.path.join(shm, name)
            if name == "mixed":
                # The loop reads only 24-bit files: it takes the twins, which encode to the same JPEG files.
                layouts = os.path.join(arguments.build, "layouts")
                layout_compare.make_corpus(os.path.abspath(layouts),
                                           os.path.abspath(os.path.join(arguments.build, "bin", "bmp_variants")),
                                           8)
                shutil.copytree(os.path.join(layouts, "mixed"), source)
                shutil.copytree(os.path.join(layouts, "mixed24"), source + "24")
                folders["mixed (loop on twins)"] = {"*": source, "loop": source + "24"}
                continue
            if name == "tiny":
                tiny_folder(source)
            elif name == "one8000x6000":
                one_large_picture(corpus, source)
                name = "one 8000x6000"
            else:
                shutil.copytree(os.path.join(corpus, name), source)
            folders[name] = {"*": source}

        def folder_for(folder, tool):
            return folders[folder].get(tool, folders[folder]["*"])

        tools = {"cli": lambda n, s, t: [cli, "-q", "50", "-j", str(n), s, t],
                 "loop": lambda n, s, t: [loop, s, t, "50", str(n)]}
        if arguments.before:
            tools["before"] = lambda n, s, t: [arguments.before, "-q", "50", "-j", str(n), s, t]
        cells = [(folder, tool, n) for folder in folders for n in jobs for tool in tools]
        times = {cell: [] for cell in cells}
        target = os.path.join(shm, "out")
        for round_number in range(arguments.rounds):
            shift = round_number % len(cells)
            for folder, tool, n in cells[shift:] + cells[:shift]:
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(target)
                times[(folder, tool, n)].append(timed(tools[tool](n, folder_for(folder, tool), target)))
        memory = {}
        for folder, tool, n in cells:
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            memory[(folder, tool, n)] = peak_kb(tools[tool](n, folder_for(folder, tool), target))

        where = file_system if file_system == "tmpfs" else (
            f"{file_system} ({arguments.on}; the CLI syncs each file (fdatasync), the loop does not)")
        print(f"{processors} processors (sched_getaffinity), {arguments.rounds} rounds, {where}; "
              "median s [min-max], median of paired ratios to the loop, peak MB")
        for folder in folders:
            print(f"\n{folder}")
            for n in jobs:
                line = f"  -j {n:<3}"
                for tool in tools:
                    values = times[(folder, tool, n)]
                    ratio = statistics.median(a / b for a, b in zip(values, times[(folder, "loop", n)]))
                    line += (f"  {tool} {statistics.median(values):.3f} [{min(values):.3f}-{max(values):.3f}]"
                             f" x{ratio:.2f} {memory[(folder, tool, n)] / 1024:.0f}MB")
                print(line)
        half = max(1, processors // 2)
        if processors in jobs and half in jobs:
            print(f"\n-j {processors} against -j {half} (paired medians)")
            for folder in folders:
                for tool in tools:
                    if tool == "loop":
                        continue
                    ratio = statistics.median(
                        a / b for a, b in zip(times[(folder, tool, processors)], times[(folder, tool, half)]))
                    print(f"  {folder} {tool}: x{ratio:.2f}")
        if "before" in tools:
            print("\ncli over before (median of paired ratios [min-max])")
            for folder in folders:
                for n in jobs:
                    ratios = [a / b for a, b in zip(times[(folder, "cli", n)], times[(folder, "before", n)])]
                    print(f"  {folder} -j {n}: x{statistics.median(ratios):.3f} [{min(ratios):.3f}-{max(ratios):.3f}]")
        if 1 in jobs and 8 in jobs and "one 8000x6000" in folders:
            print("\none 8000x6000 picture, -j 1 over -j 8 (paired medians)")
            for tool in tools:
                ratio = statistics.median(a / b for a, b in zip(times[("one 8000x6000", tool, 1)],
                                                                times[("one 8000x6000", tool, 8)]))
                print(f"  {tool}: {ratio:.2f}x faster at -j 8")
    finally:
        shutil.rmtree(shm, ignore_errors=True)


if __name__ == "__main__":
    main()
