#!/usr/bin/env python3
"""Tells which tests of a ctest run were skipped and why, one line per reason.

Reads the JUnit file ctest wrote (--output-junit) and finds the reason in each test's output:
GoogleTest's "Skipped" message, QtTest's "SKIP" lines (a QtTest program that skips a case still
passes, so its cases are counted from its output) and, for a test that skipped with its
SKIP_RETURN_CODE, its last line of output.
Usage: scripts/skipped-tests.py JUNIT-FILE
"""

import collections
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIP = re.compile(r"^[^\n]*: Skipped\n(.*?)\n*\[  SKIPPED \]", re.S | re.M)
QTEST_SKIP = re.compile(r"^SKIP   : \S+ (.*)$", re.M)


def reasons_of(case):
    output = case.findtext("system-out") or ""
    # GoogleTest adds the SCOPED_TRACE notes after the message; they say where, not why.
    found = [" ".join(text.split("\nGoogle Test trace:")[0].split()) for text in GTEST_SKIP.findall(output)]
    found += [text.strip() for text in QTEST_SKIP.findall(output)]
    if not found and case.get("status") in ("skipped", "notrun", "disabled"):
        lines = [line.strip() for line in output.splitlines() if line.strip()]
        found = [lines[-1] if lines else "no reason given"]
    return [text or "no reason given" for text in found]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("Usage: ")[1].strip())
    try:
        cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"skipped-tests: cannot read {sys.argv[1]}: {error}")
    by_reason = collections.Counter()
    for case in cases:
        for reason in reasons_of(case):
            by_reason[reason] += 1
    total = sum(by_reason.values())
    print(f"{total} skipped" + (":" if total else ""))
    for reason, count in sorted(by_reason.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {count} {reason}")


if __name__ == "__main__":
    main()
