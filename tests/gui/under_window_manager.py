#!/usr/bin/python3
"""Runs a window test program on an X server of its own with a window manager (Openbox) framing
and placing its windows, as a desktop does, rather than on the offscreen platform; its exit code is
the program's.

Usage: under_window_manager.py PROGRAM [ARGUMENT...]
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session as desktop  # noqa: E402  pylint: disable=wrong-import-position

PROGRAM_LIMIT = 120  # seconds; CTest's own limit for the whole is a little longer


def main():
    if len(sys.argv) < 2:
        raise desktop.Failure("usage: under_window_manager.py PROGRAM [ARGUMENT...]")
    desktop.require_programs([("Xvfb", "xvfb"), ("openbox", "openbox"), ("xprop", "x11-utils"),
                              ("xdotool", "xdotool")])
    with desktop.XServer() as server, desktop.WindowManager(server.display):
        # The pointer out of the way, in the corner: the windows appear in the middle, under it, and
        # the real pointer's crossing events would mix with the test's own mouse clicks.
        desktop.xdotool(server.display, "mousemove", "0", "0")
        environment = desktop.program_environment(DISPLAY=server.display, QT_QPA_PLATFORM="xcb")
        try:
            completed = subprocess.run(sys.argv[1:], env=environment, timeout=PROGRAM_LIMIT, check=False)
        except subprocess.TimeoutExpired:
            raise desktop.Failure(f"{sys.argv[1]} ran longer than {PROGRAM_LIMIT} s") from None
    if completed.returncode != 0:
        raise desktop.Failure(f"{os.path.basename(sys.argv[1])} failed with a window manager")


if __name__ == "__main__":
    desktop.run_test(main)
