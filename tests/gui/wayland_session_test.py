#!/usr/bin/python3
"""The window program in a Wayland session, under a headless Weston of the test's own.

With XWayland and no platform chosen, the program is an X11 client of the XWayland display, and the
X server holds the designed title, place and fixed size and a frame without maximise; a platform the
user chooses wins. Without XWayland, the program runs as a native Wayland client that asks the
compositor for a minimum size equal to its maximum, converts a folder driven over the accessibility
bus, and ends when the session ends it.

Usage: wayland_session_test.py PROGRAM xwayland|chosen|native
"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility_bus_test as accessibility  # noqa: E402  pylint: disable=wrong-import-position
import desktop_session as desktop  # noqa: E402  pylint: disable=wrong-import-position

TITLE = "Tamblewick 1.0"
DESIGNED_PLACE = (192, 104)
MWM_HINTS_FUNCTIONS = 0x1
MWM_HINTS_DECORATIONS = 0x2
MWM_FUNC_ALL = 0x1
MWM_FUNC_MAXIMIZE = 0x10
MWM_DECOR_ALL = 0x1
MWM_DECOR_MAXIMIZE = 0x40


class RuntimeFolder:
    """A session's runtime folder, where the compositor's socket lives: under /tmp rather than a
    TMPDIR, whose path may be too long for a socket's address."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tw-", dir="/tmp")

    def __enter__(self):
        return self.path

    def __exit__(self, *_):
        shutil.rmtree(self.path, ignore_errors=True)


def require_wayland_client():
    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        raise desktop.Skip("Qt's Wayland platform is not installed (Debian package qt6-wayland)")


class Weston(desktop.Process):
    """A headless Weston on a socket of its own; with xwayland, its X display too."""

    def __init__(self, runtime, xwayland):
        self.socket = "wayland-tw"
        self.log = os.path.join(runtime, "weston.log")
        arguments = ["weston", "--backend=headless-backend.so", f"--socket={self.socket}", "--idle-time=0",
                     f"--log={self.log}"]
        if xwayland:
            # Weston puts XWayland's socket there without making the folder, as X servers do.
            if not os.path.isdir("/tmp/.X11-unix"):
                os.mkdir("/tmp/.X11-unix")
                os.chmod("/tmp/.X11-unix", 0o1777)
            arguments.append("--xwayland")
        environment = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        super().__init__(arguments, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop.wait_until(lambda: os.path.exists(os.path.join(runtime, self.socket)) or self.ended(), 30,
                           "Weston's socket")
        self.display = None
        if xwayland:
            self.display = desktop.wait_until(lambda: self.ended() or self.logged(r"xserver listening on display (:\d+)"),
                                              30, "XWayland's display")
        if self.ended():
            raise desktop.Failure(f"Weston did not start; its log ends: {self.last_lines()}")

    def ended(self):
        return self.process.poll() is not None

    def last_lines(self, count=5):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as log:
                return " | ".join(line.strip() for line in log.readlines()[-count:])
        except FileNotFoundError:
            return "(no log)"

    def logged(self, pattern):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as log:
                for line in log:
                    found = re.search(pattern, line)
                    if found:
                        return found.group(1)
        except FileNotFoundError:
            pass
        return None


def x_tool(display, *arguments):
    completed = subprocess.run(list(arguments), env=dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8"),
                               capture_output=True, text=True, timeout=20, check=False)
    return completed.stdout


def x_window_titled(display, title):
    """The id of the X window that holds the title, or None."""
    for line in x_tool(display, "xwininfo", "-root", "-tree").splitlines():
        found = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if found and found.group(2) == title:
            return found.group(1)
    return None


def size_hints(display, window):
    """WM_NORMAL_HINTS as xprop reads it: {'location': (x, y), 'minimum size': (w, h), ...}."""
    hints = {}
    for line in x_tool(display, "xprop", "-id", window, "WM_NORMAL_HINTS").splitlines():
        found = re.match(r"\s*(?:program|user) specified (location|minimum size|maximum size): (-?\d+)(?:,| by) (-?\d+)", line)
        if found:
            hints[found.group(1)] = (int(found.group(2)), int(found.group(3)))
    return hints


def motif_hints(display, window):
    found = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)$", x_tool(display, "xprop", "-id", window, "_MOTIF_WM_HINTS"),
                      re.MULTILINE)
    if not found:
        raise desktop.Failure("the window sends no _MOTIF_WM_HINTS")
    return [int(value.strip(), 0) for value in found.group(1).split(",")]


def client_size(display, window):
    output = x_tool(display, "xwininfo", "-id", window)
    width = re.search(r"Width: (\d+)", output)
    height = re.search(r"Height: (\d+)", output)
    return int(width.group(1)), int(height.group(1))


def session_environment(weston, runtime, **settings):
    """A Wayland session's environment; DISPLAY names XWayland's display where there is one."""
    session = {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": weston.socket, "XDG_SESSION_TYPE": "wayland",
               "DISPLAY": weston.display}
    return desktop.program_environment(**{**session, **settings})


def through_xwayland(program, folder):
    """No platform chosen: an X11 window of the XWayland display, with the designed hints."""
    with RuntimeFolder() as runtime, Weston(runtime, xwayland=True) as weston:
        with desktop.Process([program], env=session_environment(weston, runtime), cwd=folder):
            window = desktop.wait_until(lambda: x_window_titled(weston.display, TITLE), 30,
                                        f"an X11 window titled {TITLE!r} on XWayland's display")
            hints = desktop.wait_until(lambda: size_hints(weston.display, window), 10, "WM_NORMAL_HINTS")
            size = client_size(weston.display, window)
            motif = motif_hints(weston.display, window)
            print(f"XWayland {weston.display}, window {window}: client size {size}, WM_NORMAL_HINTS {hints}, "
                  f"_MOTIF_WM_HINTS {[hex(value) for value in motif]}")
            expected = {"location": DESIGNED_PLACE, "minimum size": size, "maximum size": size}
            if hints != expected:
                raise desktop.Failure(f"WM_NORMAL_HINTS are {hints}, not {expected}")
            flags, functions, decorations = motif[0], motif[1], motif[2]
            if flags & MWM_HINTS_FUNCTIONS == 0 or functions & MWM_FUNC_ALL or functions & MWM_FUNC_MAXIMIZE:
                raise desktop.Failure(f"the window allows a maximise: functions {functions:#x}")
            if flags & MWM_HINTS_DECORATIONS and (decorations & MWM_DECOR_ALL or decorations & MWM_DECOR_MAXIMIZE):
                raise desktop.Failure(f"the window asks for a maximise button: decorations {decorations:#x}")


def users_choice_wins(program, folder):
    """QT_QPA_PLATFORM=wayland with XWayland at hand: a Wayland client, no X11 window."""
    with RuntimeFolder() as runtime, Weston(runtime, xwayland=True) as weston:
        environment = session_environment(weston, runtime, QT_QPA_PLATFORM="wayland", WAYLAND_DEBUG="client")
        log = ProtocolLog(folder, "chosen")
        with log as stderr, desktop.Process([program], env=environment, cwd=folder, stderr=stderr):
            application = desktop.find_application()
            desktop.wait_for_window(application, "frame", TITLE)
            if x_window_titled(weston.display, TITLE) is not None:
                raise desktop.Failure("with QT_QPA_PLATFORM=wayland the window went to the X server")
            if "xdg_toplevel" not in log.requests():
                raise desktop.Failure("with QT_QPA_PLATFORM=wayland no Wayland window was asked for")


class ProtocolLog:
    """A file for what the program asks of the compositor (WAYLAND_DEBUG=client writes it to stderr)."""

    def __init__(self, folder, name):
        self.path = os.path.join(folder, f"wayland requests {name}.txt")
        self.file = open(self.path, "w", encoding="utf-8")  # pylint: disable=consider-using-with

    def __enter__(self):
        return self.file

    def __exit__(self, *_):
        self.file.close()

    def requests(self):
        if not self.file.closed:
            self.file.flush()
        with open(self.path, encoding="utf-8", errors="replace") as log:
            return log.read()


def natively(program, folder):
    """No XWayland: a native client with minimum = maximum size that converts a folder."""
    with RuntimeFolder() as runtime, Weston(runtime, xwayland=False) as weston:
        environment = session_environment(weston, runtime, WAYLAND_DEBUG="client")
        log = ProtocolLog(folder, "native")
        with log as stderr, desktop.Process([program], env=environment, cwd=folder, stderr=stderr) as started:
            application = desktop.find_application()
            window = desktop.wait_for_window(application, "frame", TITLE)
            accessibility.convert(window, folder)
            if started.stop() == -signal.SIGKILL:
                raise desktop.Failure("the program did not end when the session ended it")
        requests = log.requests()
        minimum = re.findall(r"xdg_toplevel@\d+\.set_min_size\((\d+), (\d+)\)", requests)
        maximum = re.findall(r"xdg_toplevel@\d+\.set_max_size\((\d+), (\d+)\)", requests)
        print(f"Wayland: set_min_size {minimum[-1:]}, set_max_size {maximum[-1:]}")
        if not minimum or not maximum or minimum[-1] != maximum[-1] or minimum[-1] == ("0", "0"):
            raise desktop.Failure(f"the compositor was asked for minimum {minimum[-1:]} and maximum {maximum[-1:]}")


CASES = {"xwayland": through_xwayland, "chosen": users_choice_wins, "native": natively}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        raise desktop.Failure(f"usage: wayland_session_test.py PROGRAM {'|'.join(CASES)}")
    program = os.path.abspath(sys.argv[1])
    desktop.require_programs([("weston", "weston"), ("Xwayland", "xwayland"), ("xprop", "x11-utils"),
                              ("xwininfo", "x11-utils")])
    require_wayland_client()
    desktop.require_accessibility_client()
    desktop.within_private_session_bus()
    desktop.enable_screen_reader()
    with desktop.temporary_folder() as folder:
        CASES[sys.argv[2]](program, folder)


if __name__ == "__main__":
    desktop.run_test(main)
