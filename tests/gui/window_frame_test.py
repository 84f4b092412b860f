#!/usr/bin/python3
"""The windows as a window manager frames them (Openbox on an X server of the test's own): the main
window has its stored size with its frame's top-left at the designed place, and the About box, the
folder dialog and a message box each stand with their frame in the middle of the screen (the
folder dialog: of the work area), as the window manager reports the frame (_NET_FRAME_EXTENTS).

Usage: window_frame_test.py PROGRAM
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session as desktop  # noqa: E402  pylint: disable=wrong-import-position

TITLE = "Tamblewick 1.0"
SOURCE_LABEL = "Папка с файлами, которые нужно сжать (bmp-файлы)"
SCREEN = (1024, 768)


def framed(display, title, other_than=()):
    """The shown window of the title (less those listed) once its frame is known: its id, the
    inside (x, y, width, height) and the frame's outer rectangle."""
    def look():
        windows = [window for window in desktop.shown_windows(display, title) if window[0] not in other_than]
        if len(windows) != 1:
            return None
        window, x, y, width, height = windows[0]
        extents = desktop.frame_extents(display, window)
        if extents is None:
            return None
        left, right, top, bottom = extents
        return window, (x, y, width, height), (x - left, y - top, width + left + right, height + top + bottom)
    return desktop.wait_until(look, 10, f"the window {title!r} to be framed")


def work_area(display):
    text = desktop.root_property(display, "_NET_WORKAREA")
    if "=" not in text:
        return (0, 0, *SCREEN)
    return tuple(int(value) for value in text.split("=", 1)[1].split(",")[:4])


def check_centred(name, frame, area):
    x, y, width, height = frame
    wanted = (area[0] + (area[2] - width) // 2, area[1] + (area[3] - height) // 2)
    print(f"{name}: frame {width}x{height} at {x},{y}; centred it stands at {wanted[0]},{wanted[1]}")
    if (x, y) != wanted:
        raise desktop.Failure(f"the {name}'s frame stands at {x},{y}, not in the middle at {wanted[0]},{wanted[1]}")


def main():
    if len(sys.argv) != 2:
        raise desktop.Failure("usage: window_frame_test.py PROGRAM")
    program = os.path.abspath(sys.argv[1])
    desktop.require_accessibility_client()
    desktop.require_programs([("Xvfb", "xvfb"), ("xdotool", "xdotool"), ("openbox", "openbox"),
                              ("xprop", "x11-utils")])
    desktop.within_private_session_bus()
    desktop.enable_screen_reader()
    screen = (0, 0, *SCREEN)
    with desktop.temporary_folder() as folder, desktop.XServer("x".join(map(str, SCREEN)) + "x24") as server, \
            desktop.WindowManager(server.display):
        environment = desktop.program_environment(DISPLAY=server.display)
        with desktop.Process([program], env=environment, cwd=folder):
            application = desktop.find_application()
            window = desktop.wait_for_window(application, "frame", TITLE)
            main_id, inside, frame = framed(server.display, TITLE)
            print(f"main window: inside {inside[2]}x{inside[3]}, frame at {frame[0]},{frame[1]}")
            if inside[2:] != (593, 249):
                raise desktop.Failure(f"the main window is {inside[2]}x{inside[3]}, not its stored 593x249")
            if frame[:2] != (192, 104):
                raise desktop.Failure(f"the main window's frame stands at {frame[0]},{frame[1]}, not at 192,104")

            desktop.press(desktop.find(window, "push button", "About"))
            about = desktop.wait_for_window(application, "dialog", "About")
            _, inside, frame = framed(server.display, "About")
            if inside[2:] != (330, 213):
                raise desktop.Failure(f"the About box is {inside[2]}x{inside[3]}, not its stored 330x213")
            check_centred("About box", frame, screen)
            desktop.press(desktop.find(about, "push button", "OK"))
            desktop.wait_until_gone(application, "dialog", "About")

            button = next(node for node in desktop.descendants(window)
                          if desktop.role_name(node) == "push button" and node.description == SOURCE_LABEL)
            desktop.press(button)
            dialog = desktop.wait_for_window(application, "dialog", "Choose Folder")
            _, _, frame = framed(server.display, "Choose Folder")
            check_centred("folder dialog", frame, work_area(server.display))
            desktop.press(desktop.find(dialog, "push button", "Cancel"))
            desktop.wait_until_gone(application, "dialog", "Choose Folder")

            desktop.press(desktop.find(window, "push button", "Поехали!"))
            box = desktop.wait_for_window(application, "alert", TITLE)
            _, _, frame = framed(server.display, TITLE, other_than=(main_id,))
            check_centred("message box", frame, screen)
            desktop.press(desktop.find(box, "push button", "OK"))


if __name__ == "__main__":
    desktop.run_test(main)
