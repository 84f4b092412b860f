"""A desktop of the tests' own for the window program: a private D-Bus session with the
accessibility bus, an X server or a Wayland compositor, the program started in it, and a client
that reads and drives it over the accessibility bus as a screen reader does.

Where a tool is not installed the test skips (exit code 77) and says which package brings it; where
it is installed but its bus or server cannot start, the test fails.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
APPLICATION_NAME = "Tamblewick"


class Skip(Exception):
    """A tool the test needs is not installed here."""


class Failure(Exception):
    """What the test found is wrong, or a bus or server it needs did not start."""


def require_programs(programs):
    """Each (program, Debian package) must be installed, or the test skips."""
    for program, package in programs:
        if shutil.which(program) is None and not os.access(program, os.X_OK):
            raise Skip(f"{program} is not installed (Debian package {package})")


def require_accessibility_client():
    require_programs([("dbus-run-session", "dbus"), ("dbus-send", "dbus"),
                      ("/usr/libexec/at-spi-bus-launcher", "at-spi2-core")])
    try:
        import pyatspi  # noqa: F401  pylint: disable=import-outside-toplevel,unused-import
    except ImportError:
        raise Skip("the accessibility client library is not installed (Debian package python3-pyatspi)") from None


def run_test(main):
    """Runs main() and turns its outcome into the exit code that CTest reads."""
    try:
        main()
    except Skip as reason:
        print(f"SKIP: {reason}")
        sys.exit(SKIP)
    except Failure as failure:
        print(f"FAIL: {failure}")
        sys.exit(1)
    print("PASS")
    sys.exit(0)


def within_private_session_bus():
    """Runs this script again inside a D-Bus session of its own, unless it already is."""
    if os.environ.get("TAMBLEWICK_PRIVATE_BUS") == "1":
        return
    # A run-time folder of its own too: the accessibility bus puts its socket there, and tests run
    # side by side would otherwise meet on one.
    runtime = tempfile.mkdtemp(prefix="tamblewick runtime ")
    environment = dict(os.environ, TAMBLEWICK_PRIVATE_BUS="1", XDG_RUNTIME_DIR=runtime)
    # Nothing of the caller's desktop may leak in: its accessibility bus is found through these.
    for name in ("AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"):
        environment.pop(name, None)
    try:
        completed = subprocess.run(["dbus-run-session", "--", sys.executable, *sys.argv], env=environment,
                                   check=False)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(completed.returncode)


def wait_until(condition, seconds, what):
    """Polls condition() until it gives something true; its value, or a failure naming what. Events
    of the accessibility bus that have arrived meanwhile reach their recorders first."""
    deadline = time.monotonic() + seconds
    while True:
        deliver_events()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"waited {seconds} s for {what}")
        time.sleep(0.05)


class Process:
    """A child process ended (TERM, then KILL) when the block is left."""

    def __init__(self, arguments, **options):
        self.arguments = arguments
        self.process = subprocess.Popen(arguments, **options)  # pylint: disable=consider-using-with

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class XServer(Process):
    """A private Xvfb on a display it picks itself."""

    def __init__(self, size="1024x768x24", arguments=()):
        read_end, write_end = os.pipe()
        super().__init__(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", *arguments],
                         pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise Failure("Xvfb did not start")
        self.display = ":" + number


class WindowManager(Process):
    """Openbox on the X server, as a desktop's window manager frames and places windows; ready once
    it has said so on the root window."""

    def __init__(self, display):
        require_programs([("openbox", "openbox"), ("xprop", "x11-utils")])
        self.home = tempfile.mkdtemp(prefix="tamblewick window manager ")
        super().__init__(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display, HOME=self.home),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "window id" in root_property(display, "_NET_SUPPORTING_WM_CHECK"), 20,
                   "the window manager to start")

    def stop(self):
        code = super().stop()
        shutil.rmtree(self.home, ignore_errors=True)
        return code


def root_property(display, name):
    completed = subprocess.run(["xprop", "-root", name], env=dict(os.environ, DISPLAY=display),
                               capture_output=True, text=True, timeout=10, check=False)
    return completed.stdout


def frame_extents(display, window):
    """The frame the window manager drew around the X window: (left, right, top, bottom), or None."""
    completed = subprocess.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"],
                               env=dict(os.environ, DISPLAY=display), capture_output=True, text=True, timeout=10,
                               check=False)
    if "=" not in completed.stdout:
        return None
    return tuple(int(value) for value in completed.stdout.split("=", 1)[1].split(","))


def enable_screen_reader():
    """Says on the session bus that a screen reader runs, as one does at its start: the accessibility
    bus comes up, and programs started from now on offer their controls on it."""
    command = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
               "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:ScreenReaderEnabled",
               "variant:boolean:true"]
    completed = subprocess.run(command, capture_output=True, text=True, timeout=20, check=False)
    if completed.returncode != 0:
        raise Failure(f"the accessibility bus did not start: {completed.stderr.strip()}")


def program_environment(**settings):
    """The environment the window program starts in: the test's own, less any platform choice,
    with the given variables set (a value of None removes one)."""
    environment = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
        environment.pop(name, None)
    for name, value in settings.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


# --- the accessibility client ----------------------------------------------------------------


def atspi():
    import pyatspi  # pylint: disable=import-outside-toplevel
    return pyatspi


def find_application(seconds=20):
    def look():
        desktop = atspi().Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == APPLICATION_NAME and application.childCount > 0:
                return application
        return None

    return wait_until(look, seconds, f"the application {APPLICATION_NAME} on the accessibility bus")


def children(accessible):
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield child


def descendants(accessible):
    for child in children(accessible):
        yield child
        yield from descendants(child)


def role_name(accessible):
    return accessible.getRoleName()


def find(root, role, name):
    """The one descendant of root (or root itself) with the role and name; a failure if none or several."""
    found = [node for node in [root, *descendants(root)] if role_name(node) == role and node.name == name]
    if len(found) != 1:
        raise Failure(f"{len(found)} [{role}] named {name!r} under [{role_name(root)}] {root.name!r}, not one")
    return found[0]


def wait_for_window(application, role, name, seconds=20):
    def look():
        for window in children(application):
            if role_name(window) == role and window.name == name and is_showing(window):
                return window
        return None

    return wait_until(look, seconds, f"the window [{role}] {name!r}")


def wait_until_gone(application, role, name, seconds=20):
    def gone():
        return not any(role_name(window) == role and window.name == name and is_showing(window)
                       for window in children(application))

    wait_until(gone, seconds, f"the window [{role}] {name!r} to close")


def deliver_events():
    """Hands the events that have come in over the bus to their listeners."""
    if "pyatspi" not in sys.modules:
        return
    from gi.repository import GLib  # pylint: disable=import-outside-toplevel
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


class EventRecorder:
    """Notes, in the order of their arrival, the events of the kinds given ("object:state-changed:
    focused") as (kind, role, name, detail1, data), and their sources."""

    def __init__(self, *kinds):
        from gi.repository import Atspi  # pylint: disable=import-outside-toplevel
        atspi()
        self.kinds = kinds
        self.events = []
        self.listener = Atspi.EventListener.new(self._note)
        for kind in kinds:
            self.listener.register(kind)

    def _note(self, event):
        try:
            role, name = role_name(event.source), event.source.name
        except Exception:  # pylint: disable=broad-except  # a source gone meanwhile
            role, name = "", ""
        data = event.any_data if isinstance(event.any_data, (str, int, float, bool)) else None
        self.events.append((event.type, role, name, event.detail1, data))

    def clear(self):
        deliver_events()
        self.events = []

    def close(self):
        for kind in self.kinds:
            self.listener.deregister(kind)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def xdotool(display, *arguments):
    """Sends input as the keyboard would, to the window that has the focus."""
    subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=display), check=True, timeout=10)


def shown_windows(display, title):
    """The shown X windows of the title, each as (id, x, y, width, height): the inside's place on the
    screen and its size, in the screen's pixels."""
    environment = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=environment,
                           capture_output=True, text=True, timeout=10, check=False)
    windows = []
    for window in found.stdout.split():
        # Not xdotool's own geometry, which adds a frame's offset once more.
        completed = subprocess.run(["xwininfo", "-id", window], env=environment, capture_output=True, text=True,
                                   timeout=10, check=False)
        values = dict(line.strip().split(":", 1) for line in completed.stdout.splitlines() if ":" in line)
        fields = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        if completed.returncode == 0 and all(field in values for field in fields):
            windows.append((int(window), *(int(values[field]) for field in fields)))
    return windows


def window_geometry(display, title):
    """The place and size of the one shown window of the title: (x, y, width, height)."""
    windows = shown_windows(display, title)
    if len(windows) != 1:
        raise Failure(f"{len(windows)} shown windows {title!r}, not one")
    return windows[0][1:]


def states_of(accessible):
    return {atspi().stateToString(state) for state in accessible.getState().getStates()}


def is_showing(accessible):
    return accessible.getState().contains(atspi().STATE_SHOWING)


# How long the answer to a press is awaited (ms), and the bus's usual limits to go back to after it.
PRESS_ANSWER_WAIT = 2000
USUAL_CALL_TIMEOUT, USUAL_STARTUP_TIMEOUT = 800, 15000


def press(accessible):
    """Carries out the control's press (or click) action, as a screen reader's activation does. An
    action that opens a modal window is answered only once that window closes, so the answer is not
    awaited long: the window that the action opens is what the caller looks for next."""
    from gi.repository import Atspi, GLib  # pylint: disable=import-outside-toplevel
    index = press_action(accessible)
    if index is None:
        raise Failure(f"[{role_name(accessible)}] {accessible.name!r} has no press action")
    Atspi.set_timeout(PRESS_ANSWER_WAIT, PRESS_ANSWER_WAIT)
    try:
        accessible.queryAction().doAction(index)
    except GLib.Error as error:
        if "reply" not in error.message:
            raise
    finally:
        Atspi.set_timeout(USUAL_CALL_TIMEOUT, USUAL_STARTUP_TIMEOUT)


def press_action(accessible):
    """The index of the control's press (or click) action, or None."""
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return None
    for index in range(action.nActions):
        if action.getName(index).lower() in ("press", "click", "jump"):
            return index
    return None


def labelled_by(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == atspi().RELATION_LABELLED_BY:
            names += [relation.getTarget(index).name for index in range(relation.getNTargets())]
    return names


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def set_text(accessible, value):
    accessible.queryEditableText().setTextContents(value)


def describe(accessible, depth=0):
    """The tree under accessible as lines of [role] name (description) {value}."""
    line = "  " * depth + f"[{role_name(accessible)}] name={accessible.name!r}"
    if accessible.description:
        line += f" desc={accessible.description!r}"
    try:
        value = accessible.queryValue()
        line += f" value={value.currentValue:g} (of {value.minimumValue:g}..{value.maximumValue:g})"
    except NotImplementedError:
        pass
    labels = labelled_by(accessible)
    if labels:
        line += f" labelled-by={labels}"
    if not is_showing(accessible):
        line += " (not showing)"
    lines = [line]
    for child in children(accessible):
        lines += describe(child, depth + 1)
    return lines


# --- sample files ----------------------------------------------------------------------------


def write_bitmap(path, width, height, seed):
    """A 24-bit bottom-up Windows bitmap of a colour pattern."""
    row_size = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(((x * 7 + seed) % 256, (y * 5 + seed * 3) % 256, (x * y + seed) % 256))
        rows.append(bytes(row) + bytes(row_size - len(row)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as file:
        file.write(header + info + pixels)


LUMINANCE = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
             14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7,
          14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46,
          53, 60, 61, 54, 47, 55, 62, 63]


def luminance_table(quality):
    """The luminance quantization table of a baseline JPEG at quality 1 to 99, in file (zigzag) order."""
    scale = 5000 // quality if quality < 50 else 200 - quality * 2
    natural = [min(255, max(1, (value * scale + 50) // 100)) for value in LUMINANCE]
    return [natural[index] for index in ZIGZAG]


def check_jpeg(path, width, height, quality):
    """The file is a baseline JFIF picture of the size, quantized for the quality."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:2] != b"\xff\xd8" or data[6:11] != b"JFIF\0":
        raise Failure(f"{path} is not a JFIF file")
    position = 2
    tables = {}
    frame = None
    while position + 4 <= len(data) and data[position] == 0xFF:
        marker = data[position + 1]
        length = struct.unpack(">H", data[position + 2:position + 4])[0]
        segment = data[position + 4:position + 2 + length]
        if marker == 0xDB:
            offset = 0
            while offset < len(segment):
                tables[segment[offset] & 0x0F] = list(segment[offset + 1:offset + 65])
                offset += 65
        elif marker in (0xC0, 0xC1, 0xC2):
            frame = (marker, struct.unpack(">HH", segment[1:5]))
        elif marker == 0xDA:
            break
        position += 2 + length
    if frame is None or frame[0] != 0xC0:
        raise Failure(f"{path} is not a baseline JPEG")
    if frame[1] != (height, width):
        raise Failure(f"{path} is {frame[1][1]} x {frame[1][0]}, not {width} x {height}")
    if tables.get(0) != luminance_table(quality):
        raise Failure(f"{path} is not quantized for quality {quality}")


def temporary_folder():
    return tempfile.TemporaryDirectory(prefix="tamblewick desktop ")


# --- the screen ------------------------------------------------------------------------------


class Screenshot:
    """The pixels of a rectangle of the X server's screen, as (red, green, blue) by (x, y)."""

    def __init__(self, display, x, y, width, height):
        import ctypes  # pylint: disable=import-outside-toplevel
        import ctypes.util  # pylint: disable=import-outside-toplevel

        class XImage(ctypes.Structure):  # the leading fields of Xlib's XImage
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]

        library = ctypes.util.find_library("X11")
        if library is None:
            raise Skip("the X library is not installed (Debian package libx11-6)")
        xlib = ctypes.CDLL(library)
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XGetImage.restype = ctypes.POINTER(XImage)
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xlib.XFree.argtypes = [ctypes.c_void_p]
        connection = xlib.XOpenDisplay(display.encode())
        if not connection:
            raise Failure(f"cannot open the display {display}")
        try:
            z_pixmap, all_planes = 2, 0xFFFFFFFF
            image = xlib.XGetImage(connection, xlib.XDefaultRootWindow(connection), x, y, width, height, all_planes,
                                   z_pixmap)
            if not image:
                raise Failure(f"no picture of {width}x{height} at {x},{y}")
            picture = image.contents
            if picture.bits_per_pixel != 32:
                raise Failure(f"a screen of {picture.bits_per_pixel} bits a pixel")
            data = ctypes.string_at(picture.data, picture.bytes_per_line * height)
            self.pixels = {}
            for row in range(height):
                for column in range(width):
                    offset = row * picture.bytes_per_line + column * 4
                    blue, green, red = data[offset], data[offset + 1], data[offset + 2]
                    self.pixels[(column, row)] = (red, green, blue)
            xlib.XFree(image)
        finally:
            xlib.XCloseDisplay(connection)
        self.width, self.height = width, height

    def colours(self):
        """Each colour and how many pixels have it, most frequent first."""
        counts = {}
        for colour in self.pixels.values():
            counts[colour] = counts.get(colour, 0) + 1
        return sorted(counts.items(), key=lambda item: -item[1])


def relative_luminance(colour):
    def linear(channel):
        channel /= 255
        return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(channel) for channel in colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    """The contrast ratio of two colours, 1 to 21."""
    lighter, darker = sorted((relative_luminance(first), relative_luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def extents(accessible):
    box = accessible.queryComponent().getExtents(0)  # on the screen
    return box.x, box.y, box.width, box.height
