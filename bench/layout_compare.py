#!/usr/bin/env python3
"""Times tamblewick-cli on each storage layout against the same pictures as plain 24-bit files.

For every layout, the CLI converts a folder of photographs in that layout and a folder of their
24-bit twins (the pixels the layout's files hold, read back, stored bottom row first), one run right
after the other, in an order that alternates from round to round; the layouts and the programs
compared are taken in a different order each round, so that a busy spell of the machine falls on
all of them alike. The per-round ratio layout / twin is what is reported: its median and its range
over the rounds, in wall-clock time and in user + system CPU time. With several CLIs (say the
build before a change and after it) each gets its own columns, measured in the same rounds.

With --loop (bench/whole_file_loop), two more comparisons per CLI: the mixed folder (every layout's
pictures together) at -j 1 and -j 2 against the loop on their twins at 1 and 2 threads, and the
small-picture folder (640x480 x200) likewise. Peak memory (max RSS) of each CLI run is reported
too.

The folders are made once under CORPUS: the project's bmp_variants writes each layout; the
run-length file that ImageMagick writes is made with ImageMagick.

Usage: bench/layout_compare.py --variants BMP_VARIANTS --cli NAME=PATH [--cli NAME=PATH ...]
           [--loop WHOLE_FILE_LOOP] [--corpus DIR] [--rounds 15] [--photos 8] [--jobs 1]
           [--only REGEX]
"""

import argparse
import glob
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The layouts compared, as bmp_variants names them; "rle8-im" is ImageMagick's.
LAYOUTS = [
    "bgr24", "topdown24", "core24", "bgrx32", "bgrx32fields", "rgbx32", "rgb555", "rgb565",
    "v5rgb565", "pal8", "topdown8", "core8", "pal4", "pal1", "rle8", "rle4", "rle8-im",
]
SIZE = "801x601"
SMALL_SIZE = "640x480"
SMALL_COUNT = 200


def photographs(count):
    found = sorted(glob.glob("/usr/share/backgrounds/mate/**/*.jpg", recursive=True))
    if not found:
        sys.exit("no photographs under /usr/share/backgrounds/mate (apt-get install mate-backgrounds)")
    return found[:count]


def make_corpus(corpus, variants, count):
    """The folders of each layout and of their twins, the mixed folder and the small pictures."""
    done = os.path.join(corpus, ".done-%d" % count)
    if os.path.exists(done):
        return
    shutil.rmtree(corpus, ignore_errors=True)
    for layout in LAYOUTS:
        os.makedirs(os.path.join(corpus, layout, "in"))
        os.makedirs(os.path.join(corpus, layout, "twin"))
    os.makedirs(os.path.join(corpus, "mixed"))
    os.makedirs(os.path.join(corpus, "mixed24"))
    os.makedirs(os.path.join(corpus, "small"))
    with tempfile.TemporaryDirectory() as scratch:
        ppm = os.path.join(scratch, "photo.ppm")
        for n, photo in enumerate(photographs(count), 1):
            subprocess.run(["convert", photo, "-resize", SIZE + "^", "-gravity", "center", "-extent", SIZE,
                            "-alpha", "off", "-depth", "8", "ppm:" + ppm], check=True)
            for layout in LAYOUTS:
                name = "photo%02d-%s.bmp" % (n, layout)
                out = os.path.join(corpus, layout, "in", name)
                twin = os.path.join(corpus, layout, "twin", name)
                if layout == "rle8-im":
                    subprocess.run(["convert", ppm, "-colors", "256", "-compress", "RLE", "BMP3:" + out], check=True)
                    subprocess.run([variants, "twin", out, twin], check=True)
                else:
                    subprocess.run([variants, layout, ppm, out, twin], check=True)
                shutil.copy(out, os.path.join(corpus, "mixed", name))
                shutil.copy(twin, os.path.join(corpus, "mixed24", name))
        # The small pictures: parts of each photograph and of its mirror image, scaled once.
        sources = []
        for n, photo in enumerate(photographs(count)):
            for mirror in ([], ["-flop"]):
                scaled = os.path.join(scratch, "scaled%d%s.ppm" % (n, "m" if mirror else ""))
                subprocess.run(["convert", photo, *mirror, "-resize", "1280x960^", "-gravity", "center", "-extent",
                                "1280x960", "-alpha", "off", "-depth", "8", "ppm:" + scaled], check=True)
                sources.append(scaled)
        for n in range(SMALL_COUNT):
            x, y = (n * 97) % 640, (n * 61) % 480
            subprocess.run(["convert", sources[n % len(sources)], "-crop", "640x480+%d+%d" % (x, y), "+repage",
                            "-type", "TrueColor", "BMP3:" + os.path.join(corpus, "small", "photo%03d.bmp" % n)],
                           check=True)
    open(done, "w").close()


def timed(command, out):
    """Wall seconds, user + system CPU seconds and peak memory in MB of one run into a fresh `out`."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # The peak memory comes from /usr/bin/time: a program started straight from here would count
    # this script's own pages, which its copy had before it became the program.
    peak_file = out.rstrip("/") + ".peak"
    command = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + command
    started = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), process.returncode, errors))
    with open(peak_file) as peak:
        peak_kb = int(peak.read().split()[-1])
    os.remove(peak_file)
    return wall, usage.ru_utime + usage.ru_stime, peak_kb / 1024


def same_jpegs(first, second):
    names = sorted(os.listdir(first))
    if names != sorted(os.listdir(second)) or not names:
        return False
    for name in names:
        with open(os.path.join(first, name), "rb") as a, open(os.path.join(second, name), "rb") as b:
            if a.read() != b.read():
                return False
    return True


def summary(values):
    return "%.3f [%.3f-%.3f]" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--variants", required=True, help="the bmp_variants program")
    parser.add_argument("--cli", action="append", required=True, help="NAME=PATH of a tamblewick-cli")
    parser.add_argument("--loop", help="the whole_file_loop program: adds the mixed and small folders")
    parser.add_argument("--corpus", default="build-bench/layouts")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--photos", type=int, default=8)
    parser.add_argument("--jobs", type=int, default=1, help="the CLI's jobs in the per-layout comparison")
    parser.add_argument("--quality", type=int, default=50)
    parser.add_argument("--only", help="a regular expression: only the comparisons whose names it finds")
    args = parser.parse_args()
    clis = [tuple(entry.split("=", 1)) for entry in args.cli]
    corpus = os.path.abspath(args.corpus)
    make_corpus(corpus, os.path.abspath(args.variants), args.photos)
    scratch = os.path.join(corpus, "out")
    quality = str(args.quality)

    def cli_run(path, jobs, folder):
        return [path, "-j", str(jobs), "-q", quality, folder]

    # Each comparison: a name, and per CLI the two commands whose times make a ratio (the second
    # is the yardstick).
    comparisons = []
    for layout in LAYOUTS:
        comparisons.append(("layout " + layout, {
            name: (cli_run(path, args.jobs, os.path.join(corpus, layout, "in")),
                   cli_run(path, args.jobs, os.path.join(corpus, layout, "twin"))) for name, path in clis}))
    if args.loop:
        for folder, twins in (("mixed", "mixed24"), ("small", "small")):
            for jobs in (1, 2):
                comparisons.append(("%s -j%d / loop" % (folder, jobs), {
                    name: (cli_run(path, jobs, os.path.join(corpus, folder)),
                           [args.loop, os.path.join(corpus, twins), "OUT", quality, str(jobs)]) for name, path in clis}))

    if args.only:
        comparisons = [c for c in comparisons if re.search(args.only, c[0])]
    results = {}  # (comparison, cli) -> list of (wall ratio, cpu ratio, wall, peak MB)
    tasks = [(comparison, name) for comparison, _ in comparisons for name, _ in clis]
    commands = dict(comparisons)
    order = random.Random(27)
    for round_number in range(args.rounds):
        order.shuffle(tasks)
        for comparison, name in tasks:
            measured, yardstick = commands[comparison][name]
            pair = [("measured", measured), ("yardstick", yardstick)]
            if round_number % 2:
                pair.reverse()
            times = {}
            for role, command in pair:
                out = os.path.join(scratch, role)
                # The CLI takes the target folder as its last argument, the loop as its second.
                command = [out if part == "OUT" else part for part in command]
                if command[0] != args.loop:
                    command = command + [out]
                times[role] = timed(command, out)
            # Both sides of every comparison make the same JPEG files: the twins hold the pixels
            # their layouts give, and the loop uses the CLI's settings.
            if round_number == 0 and not same_jpegs(os.path.join(scratch, "measured"),
                                                    os.path.join(scratch, "yardstick")):
                sys.exit("%s (%s): the two sides wrote different JPEG files" % (comparison, name))
            wall, cpu, peak = times["measured"]
            results.setdefault((comparison, name), []).append(
                (wall / times["yardstick"][0], cpu / times["yardstick"][1], wall, peak))
        print("round %d of %d done" % (round_number + 1, args.rounds), file=sys.stderr)

    header = "%-22s" % "layout / twin"
    for name, _ in clis:
        header += " | %-24s %-24s %9s %7s" % (name + " wall", name + " cpu", "ms", "peak MB")
    print(header)
    for comparison, _ in comparisons:
        line = "%-22s" % comparison.replace("layout ", "")
        for name, _ in clis:
            rows = results[(comparison, name)]
            line += " | %-24s %-24s %9.1f %7.1f" % (summary([r[0] for r in rows]), summary([r[1] for r in rows]),
                                                   statistics.median([r[2] for r in rows]) * 1000,
                                                   max(r[3] for r in rows))
        print(line)
    print("(median [min-max] over %d rounds of the per-round ratio; ms: median wall time of the measured run;"
          " layouts at -j %d, %d photographs at %s each)" % (args.rounds, args.jobs, args.photos, SIZE))
    if len(clis) == 2:
        print("\n%s / %s, median of the per-round ratio of the measured runs' wall time:" % (clis[1][0], clis[0][0]))
        for comparison, _ in comparisons:
            before = results[(comparison, clis[0][0])]
            after = results[(comparison, clis[1][0])]
            print("  %-22s %.3f" % (comparison.replace("layout ", ""),
                                    statistics.median([a[2] / b[2] for a, b in zip(after, before)])))


if __name__ == "__main__":
    main()
