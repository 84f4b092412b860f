#!/usr/bin/env python3
"""Fails when the programs carry code of the conversion that none of them calls.

The conversion is compiled a function to a section and the programs are linked with
--gc-sections and a link map, so a function of the conversion that a program links in but never
reaches is dropped and named among the map's discarded sections. A function is called, though
dropped, when the program holds a copy of it, a part the compiler split off it, or (by its debug
information) its body inlined somewhere; what every program drops otherwise is code that only the
tests, the benchmarks or the fuzzers call. Only the library's own (strong) definitions count, not
the copies of inline functions a compiler may leave behind.
Arguments: the conversion library, then the programs, each with its map beside it as PROGRAM.map.
Exits with 77 (skipped) for a program built without debug information."""

import os
import re
import subprocess
import sys

LIBRARY = "libtamblewick_conversion.a("
SKIPPED = 77

# Hooks of the conversion run for its tests (a thread refused at a chosen start, the run without
# a window's own engine), and the adding of names to a run under way, which no front end does
# yet: the watch hands each batch of finished files to a run of its own.
KNOWN = {
    "_ZN10tamblewick8RunFiles3addENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN10tamblewick6detail12EngineShared9fileAddedEv",
    "_ZN10tamblewick13runConversionERNS_16WindowOperationsE",
    "_ZN10tamblewick20refuseWorkerThreadAtESt8optionalImE",
}


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True, errors="replace").stdout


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


def defined_symbols(binary, kinds=None):
    """The names `binary` defines, of the nm kinds given (all of them by default)."""
    return {fields[-1] for fields in (line.split() for line in run(["nm", "--defined-only", binary]).splitlines())
            if len(fields) >= 2 and (kinds is None or fields[-2] in kinds)}


DIE = re.compile(r"^\s*<\d+><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\)")
ATTRIBUTE = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$")
REFERENCE = re.compile(r"<0x([0-9a-f]+)>")


def inlined_functions(program):
    """The linkage names of the functions whose bodies the program's debug information shows
    inlined or called; None without debug information."""
    links = {}  # DIE offset: (linkage name, the DIEs it refers to for its name)
    used = []  # the DIEs that inlined instances and call sites point to
    offset = None
    tag = None
    seen_any = False
    proc = subprocess.Popen(["readelf", "--wide", "--debug-dump=info", program], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, errors="replace")
    for line in proc.stdout:
        die = DIE.match(line)
        if die:
            offset, tag = int(die.group(1), 16), die.group(2)
            seen_any = True
            continue
        attribute = ATTRIBUTE.match(line)
        if offset is None or not attribute:
            continue
        name, value = attribute.groups()
        if name in ("DW_AT_linkage_name", "DW_AT_MIPS_linkage_name"):
            origins = links.get(offset, (None, []))[1]
            links[offset] = (value.split()[-1], origins)
        elif name in ("DW_AT_specification", "DW_AT_abstract_origin"):
            reference = REFERENCE.search(value)
            if reference:
                linkage, origins = links.get(offset, (None, []))
                origins.append(int(reference.group(1), 16))
                links[offset] = (linkage, origins)
                if name == "DW_AT_abstract_origin" and tag == "DW_TAG_inlined_subroutine":
                    used.append(int(reference.group(1), 16))
        elif name == "DW_AT_call_origin":
            reference = REFERENCE.search(value)
            if reference:
                used.append(int(reference.group(1), 16))
    proc.wait()
    if not seen_any:
        return None

    def linkage_of(die, depth=0):
        linkage, origins = links.get(die, (None, []))
        if linkage or depth > 8:
            return linkage
        for origin in origins:
            found = linkage_of(origin, depth + 1)
            if found:
                return found
        return None

    return {name for name in (linkage_of(die) for die in used) if name}


def main(arguments):
    if len(arguments) < 2:
        print("usage: linked_but_never_called.py LIBRARY PROGRAM...", file=sys.stderr)
        return 2
    library, programs = arguments[0], arguments[1:]
    # A build of some targets only (the thread sanitizer's) has no programs to look at.
    missing = [path for path in [library, *programs] if not os.path.exists(path)]
    if missing:
        print("not built, nothing to check: " + ", ".join(missing))
        return SKIPPED
    own = {name for name in defined_symbols(library, {"T"}) if "10tamblewick" in name}
    unused = None
    for program in programs:
        defined = defined_symbols(program)
        dropped = {name for name in dropped_functions(program + ".map") & own
                   if name not in defined and not any(symbol.startswith(name + ".") for symbol in defined)}
        if dropped:
            inlined = inlined_functions(program)
            if inlined is None:
                print(f"{program} has no debug information to tell inlined code from code never called")
                return SKIPPED
            dropped -= inlined
        unused = dropped if unused is None else unused & dropped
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
