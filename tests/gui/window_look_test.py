#!/usr/bin/python3
"""What the windows look like on the screen, measured from screenshots of an X server of the test's
own: under a dark desktop theme the About box's address and the slider's tick marks stand out from
their background (4.5:1 and 3:1), and on a light one the address keeps its blue; at a scale of 2
the logo is an exact double of the logo at scale 1, pixel for pixel, and at a scale of 2 and a font
dpi of 102 the accessibility bus gives the window's and the logo's places in the screen's pixels.

Usage: window_look_test.py PROGRAM dark|light|hidpi
"""

import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session as desktop  # noqa: E402  pylint: disable=wrong-import-position

TITLE = "Tamblewick 1.0"
QUALITY_LABEL = "Степень сжатия (1-99)"
CONTACT_ADDRESS = "support@tamblewick.example.com"
MAKER_ADDRESS = "tamblewick.example.com"
DESIGN_BLUE = (0, 0, 255)


def lightness(colour):
    """The HSL lightness, 0 to 1."""
    return (max(colour) + min(colour)) / 2 / 255


def background_and_ink(shot):
    """The colour most pixels have, and of the others the one that stands out most from it."""
    colours = shot.colours()
    background = colours[0][0]
    others = [colour for colour, _ in colours[1:]]
    if not others:
        raise desktop.Failure("nothing is drawn there")
    return background, max(others, key=lambda colour: desktop.contrast(colour, background))


def tick_marks(display, slider):
    """The background and the colour of the tick marks, which stand in the slider's lowest rows."""
    x, y, width, height = desktop.extents(slider)
    shot = desktop.Screenshot(display, x, y + height - height // 4, width, height // 4)
    background, ink = background_and_ink(shot)
    marks = sum(1 for colour in shot.pixels.values() if colour == ink)
    if marks < 50:
        raise desktop.Failure(f"only {marks} pixels of tick marks in the slider's lowest rows")
    return background, ink


def about_address(application, window, display):
    desktop.press(desktop.find(window, "push button", "About"))
    about = desktop.wait_for_window(application, "dialog", "About")
    link = desktop.find(about, "link", CONTACT_ADDRESS)
    x, y, width, height = desktop.extents(link)
    # Drawn once the box has been shown: the address's colour shows in the picture.
    return desktop.wait_until(lambda: (lambda shot: len(shot.colours()) > 1 and shot)(
        desktop.Screenshot(display, x, y, width, height)), 10, "the address to be drawn")


def logo_picture(program, folder, **settings):
    """The logo as the screen shows it where the bus says it is, with the program started with the
    settings; the bus must give the window's place and size in the screen's pixels."""
    with desktop.XServer("1600x900x24") as server:
        environment = desktop.program_environment(DISPLAY=server.display, **settings)
        with desktop.Process([program], env=environment, cwd=folder):
            application = desktop.find_application()
            window = desktop.wait_for_window(application, "frame", TITLE)
            logo = desktop.find(window, "link", MAKER_ADDRESS)
            on_screen = desktop.wait_until(lambda: desktop.window_geometry(server.display, TITLE), 10,
                                           "the window to be mapped")
            on_bus = desktop.extents(window)
            print(f"{settings}: the window is {on_screen} on the screen, {on_bus} on the bus; "
                  f"the logo {desktop.extents(logo)}")
            if on_bus != on_screen:
                raise desktop.Failure(f"with {settings} the bus places the window at {on_bus}, "
                                      f"the screen at {on_screen}")
            x, y, width, height = desktop.extents(logo)

            def drawn():
                shot = desktop.Screenshot(server.display, x, y, width, height)
                return len(shot.colours()) > 2 and shot
            return desktop.wait_until(drawn, 10, "the logo to be drawn")


def check_centred_within(single, shot):
    """The logo at its own size stands, pixel for pixel, in the middle of the place the bus gives its
    control; at a ratio that is not whole, Qt's and the bus's roundings may part by a pixel."""
    left, top = (shot.width - single.width) // 2, (shot.height - single.height) // 2
    for dx in (0, -1, 1):
        for dy in (0, -1, 1):
            if all(shot.pixels.get((x + left + dx, y + top + dy)) == colour
                   for (x, y), colour in single.pixels.items()):
                return
    raise desktop.Failure(f"the logo is not whole in the middle of the {shot.width}x{shot.height} place the bus "
                          f"gives at font dpi 102")


def check_doubled(single, double):
    if (double.width, double.height) != (2 * single.width, 2 * single.height):
        raise desktop.Failure(f"the logo is {double.width}x{double.height} at scale 2, "
                              f"{single.width}x{single.height} at scale 1")
    wrong = [(x, y) for (x, y), colour in double.pixels.items() if colour != single.pixels[(x // 2, y // 2)]]
    if wrong:
        raise desktop.Failure(f"{len(wrong)} of {len(double.pixels)} pixels of the logo at scale 2 are not their "
                              f"pixel at scale 1 doubled, the first at {wrong[0]}")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("dark", "light", "hidpi"):
        raise desktop.Failure("usage: window_look_test.py PROGRAM dark|light|hidpi")
    program, mode = os.path.abspath(sys.argv[1]), sys.argv[2]
    desktop.require_accessibility_client()
    desktop.require_programs([("Xvfb", "xvfb"), ("xdotool", "xdotool")])
    if mode == "hidpi":
        desktop.within_private_session_bus()
        desktop.enable_screen_reader()
        with desktop.temporary_folder() as folder:
            single = logo_picture(program, folder)
            check_doubled(single, logo_picture(program, folder, QT_SCALE_FACTOR="2"))
            check_centred_within(single, logo_picture(program, folder, QT_FONT_DPI="102"))
        return
    theme = {}
    if mode == "dark":
        if not glob.glob("/usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so"):
            raise desktop.Skip("Qt's desktop theme is not installed (Debian package qt6-gtk-platformtheme)")
        if not os.path.isdir("/usr/share/themes/Adwaita-dark"):
            raise desktop.Skip("the dark theme is not installed (Debian package gnome-themes-extra)")
        theme = {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"}
    desktop.within_private_session_bus()
    desktop.enable_screen_reader()
    with desktop.temporary_folder() as folder, desktop.XServer() as server:
        environment = desktop.program_environment(DISPLAY=server.display, **theme)
        with desktop.Process([program], env=environment, cwd=folder):
            application = desktop.find_application()
            window = desktop.wait_for_window(application, "frame", TITLE)
            slider = desktop.find(window, "slider", QUALITY_LABEL)
            background, ticks = desktop.wait_until(lambda: tick_marks(server.display, slider), 10,
                                                   "the slider to be drawn")
            address = about_address(application, window, server.display)
            address_background, ink = background_and_ink(address)
            print(f"window {background}, lightness {lightness(background):.2f}; tick marks {ticks}, "
                  f"{desktop.contrast(ticks, background):.2f}:1; address {ink} on {address_background}, "
                  f"{desktop.contrast(ink, address_background):.2f}:1")
            if mode == "dark":
                if lightness(background) >= 0.5:
                    raise desktop.Failure(f"the dark theme gave a window of {background}")
                if desktop.contrast(ticks, background) < 3:
                    raise desktop.Failure(f"tick marks {ticks} on {background} are below 3:1")
                if desktop.contrast(ink, address_background) < 4.5:
                    raise desktop.Failure(f"the address {ink} on {address_background} is below 4.5:1")
            elif DESIGN_BLUE not in address.pixels.values():
                raise desktop.Failure(f"the address is drawn in {ink}, not the design's blue, on a light window")


if __name__ == "__main__":
    desktop.run_test(main)
