#!/usr/bin/env python3
"""Fails when the programs carry code of the conversion that none of them calls.

The conversion is compiled a function to a section and the programs are linked with
--gc-sections and a link map, so a function of the conversion that a program links in but never
reaches is dropped and named among the map's discarded sections. One that every program drops is
code that only the tests, the benchmarks or the fuzzers call. Arguments: the programs; each has its
map beside it as PROGRAM.map."""

import subprocess
import sys

LIBRARY = "libtamblewick_conversion.a("

# Hooks of the conversion run for its tests (a thread refused at a chosen start, the run without
# a window's own engine), left for the reshaping of that run's interface to the programs.
KNOWN = {
    "_ZN10tamblewick13runConversionERNS_16WindowOperationsE",
    "_ZN10tamblewick20refuseWorkerThreadAtESt8optionalImE",
}


def dropped_functions(map_path):
    """The mangled names of the conversion's functions that the link of this map dropped."""
    names = set()
    section = None
    in_discarded = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            if line.startswith("Discarded input sections"):
                in_discarded = True
                continue
            if not in_discarded:
                continue
            if line.startswith("Memory Configuration"):
                break
            fields = line.split()
            if line.startswith(" .text.") and fields:
                section = fields[0][len(".text."):]
                for part in ("unlikely.", "hot.", "startup.", "exit."):  # the compiler's hot and cold parts
                    section = section.removeprefix(part)
            if section and LIBRARY in line:
                names.add(section)
                section = None
            elif len(fields) > 1:
                section = None
    return names


def defined_symbols(program):
    out = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    return {fields[-1] for fields in (line.split() for line in out.splitlines()) if fields}


def main(programs):
    if not programs:
        print("usage: linked_but_never_called.py PROGRAM...", file=sys.stderr)
        return 2
    unused = None
    for program in programs:
        # A copy that another object's link kept (an inline function's) is in the program after all.
        mine = {name for name in dropped_functions(program + ".map") - defined_symbols(program)
                if "10tamblewick" in name}
        unused = mine if unused is None else unused & mine
    unused -= KNOWN
    if not unused:
        print("every function of the conversion that the programs link in is called by one of them")
        return 0
    shown = subprocess.run(["c++filt"], input="\n".join(sorted(unused)), check=True, capture_output=True,
                           text=True).stdout
    print("linked into " + ", ".join(programs) + ", and called by none of them:", file=sys.stderr)
    for name in shown.splitlines():
        print("  " + name, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
