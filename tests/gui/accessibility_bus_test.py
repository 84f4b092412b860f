#!/usr/bin/python3
"""The window program as a screen reader meets it: started under an X server of its own with a
private session bus and the accessibility bus, every control of the main window, the About box, the
folder dialog and a message box is found by its role and name as the bus reports them, and a whole
conversion is carried out by accessibility actions and text alone.

Usage: accessibility_bus_test.py PROGRAM
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session as desktop  # noqa: E402  pylint: disable=wrong-import-position

TITLE = "Tamblewick 1.0"
SOURCE_LABEL = "Папка с файлами, которые нужно сжать (bmp-файлы)"
TARGET_LABEL = "Папка, в которую помещать сжатые файлы (jpg-файлы)"
QUALITY_LABEL = "Степень сжатия (1-99)"
MAKER_ADDRESS = "tamblewick.example.com"
BAR_NAME = "Сжато файлов"

# (role, name, what else the bus must say of it) for every control of the main window a user can
# reach; the hidden file list and picture holder are not among them.
MAIN_WINDOW = [
    ("frame", TITLE, {}),
    ("text", SOURCE_LABEL, {}),
    ("text", TARGET_LABEL, {}),
    ("push button", "Обзор", {"description": SOURCE_LABEL, "pressable": True}),
    ("push button", "Обзор", {"description": TARGET_LABEL, "pressable": True}),
    ("slider", QUALITY_LABEL, {"value": 50, "labelled by": [QUALITY_LABEL]}),
    ("text", QUALITY_LABEL, {"text": "50"}),
    ("push button", "Поехали!", {}),
    ("push button", "About", {"pressable": True}),
    ("link", MAKER_ADDRESS, {"pressable": True}),
    ("progress bar", BAR_NAME, {"value": 0, "showing": False}),
    ("label", SOURCE_LABEL, {}),
    ("label", TARGET_LABEL, {}),
    ("label", QUALITY_LABEL, {}),
]

CONTACT_ADDRESS = "support@tamblewick.example.com"

ABOUT_BOX = [
    ("push button", "OK", {}),
    ("link", CONTACT_ADDRESS, {"pressable": True}),
    ("label", "Tamblewick", {}),
    ("label", "Version 1.0", {}),
]

FOLDER_DIALOG = [
    ("tree", "Folders:", {}),
    ("push button", "OK", {}),
    ("push button", "Cancel", {}),
    ("push button", "Network...", {}),
]

MESSAGE_BOX = [
    ("label", "Не указана папка, содержащая bmp-файлы", {}),
    ("push button", "OK", {}),
]

PICTURES = [("first.bmp", 40, 30), ("second.bmp", 17, 9), ("third.bmp", 64, 48)]
QUALITY = 73


def matches(accessible, role, name, wanted):
    if desktop.role_name(accessible) != role or accessible.name != name:
        return False
    if "description" in wanted and accessible.description != wanted["description"]:
        return False
    return True


def check_rows(window, rows, whole=False):
    """Each row names exactly one control of the window with what the row says of it; when whole,
    the window offers no other control but unnamed containers."""
    nodes = [window, *desktop.descendants(window)]
    for role, name, wanted in rows:
        found = [node for node in nodes if matches(node, role, name, wanted)]
        if len(found) != 1:
            raise desktop.Failure(f"{len(found)} [{role}] {name!r} {wanted} in {window.name!r}, not one")
        node = found[0]
        if "value" in wanted and node.queryValue().currentValue != wanted["value"]:
            raise desktop.Failure(f"[{role}] {name!r} reports {node.queryValue().currentValue}, not {wanted['value']}")
        if "labelled by" in wanted and desktop.labelled_by(node) != wanted["labelled by"]:
            raise desktop.Failure(f"[{role}] {name!r} is labelled by {desktop.labelled_by(node)}")
        if "text" in wanted and desktop.text_of(node) != wanted["text"]:
            raise desktop.Failure(f"[{role}] {name!r} holds {desktop.text_of(node)!r}, not {wanted['text']!r}")
        if wanted.get("pressable") and desktop.press_action(node) is None:
            raise desktop.Failure(f"[{role}] {name!r} offers no press action")
        if "showing" in wanted and desktop.is_showing(node) != wanted["showing"]:
            raise desktop.Failure(f"[{role}] {name!r} showing is {not wanted['showing']}")
    if whole:
        listed = {(role, name) for role, name, _ in rows}
        extra = [f"[{desktop.role_name(node)}] {node.name!r}" for node in nodes
                 if (desktop.role_name(node), node.name) not in listed]
        if extra:
            raise desktop.Failure(f"{window.name!r} also offers {extra}")


def folder_button(window, field_label):
    return next(node for node in desktop.descendants(window)
                if desktop.role_name(node) == "push button" and node.description == field_label)


def convert(window, folder):
    """Sets both folders and the quality through the bus, presses the start button, and checks the
    files written and the bar's value as the bus reports it."""
    source = os.path.join(folder, "bitmaps of the trip")
    target = os.path.join(folder, "jpegs")
    os.mkdir(source)
    os.mkdir(target)
    for seed, (name, width, height) in enumerate(PICTURES):
        desktop.write_bitmap(os.path.join(source, name), width, height, seed)

    desktop.set_text(desktop.find(window, "text", SOURCE_LABEL), source)
    desktop.set_text(desktop.find(window, "text", TARGET_LABEL), target)
    desktop.find(window, "slider", QUALITY_LABEL).queryValue().currentValue = QUALITY
    readout = desktop.find(window, "text", QUALITY_LABEL)
    desktop.wait_until(lambda: desktop.text_of(readout) == str(QUALITY), 10, f"the read-out to show {QUALITY}")

    bar = desktop.find(window, "progress bar", BAR_NAME)
    with desktop.EventRecorder("object:property-change:accessible-value", "object:state-changed:showing") \
            as recorder:
        desktop.press(desktop.find(window, "push button", "Поехали!"))
        # The run holds the window; whether or not the bus is answered meanwhile, the run has ended
        # once the bar stands at the number of files and is hidden again.
        desktop.wait_until(lambda: bar.queryValue().currentValue == len(PICTURES) and not desktop.is_showing(bar),
                           30, f"the bar to stand at {len(PICTURES)} and hide")
        desktop.wait_until(lambda: ("object:state-changed:showing", "progress bar", BAR_NAME, 0, None)
                           in recorder.events, 10, "the bar's hiding to be announced")
        events = [(kind, detail) for kind, role, _, detail, _ in recorder.events if role == "progress bar"]
    print("the bar during the run:", events)
    # It counts files: the last one done is the whole, so a screen reader hears the run end at 100%.
    if bar.queryValue().maximumValue != len(PICTURES):
        raise desktop.Failure(f"the bar's maximum on the bus is {bar.queryValue().maximumValue}, not {len(PICTURES)}")
    # The end of the run is told while the bar still shows: its last value, then its hiding.
    if events[-2:] != [("object:property-change:accessible-value", 0), ("object:state-changed:showing", 0)]:
        raise desktop.Failure(f"the run's end is not told before the bar hides: {events}")
    for name, width, height in PICTURES:
        desktop.check_jpeg(os.path.join(target, name[:-4] + ".jpg"), width, height, QUALITY)
    if len(os.listdir(target)) != len(PICTURES):
        raise desktop.Failure(f"the target folder holds {sorted(os.listdir(target))}")


def first_tab(window, display):
    """The first Tab after start-up announces the target field as any later focus change does: its
    focus event comes before the caret and selection events of the text that Tab selects."""
    field = desktop.find(window, "text", TARGET_LABEL)
    kinds = ("object:state-changed:focused", "object:text-caret-moved", "object:text-selection-changed")
    # Without a window manager nothing gives the new window the keyboard.
    desktop.xdotool(display, "search", "--name", f"^{TITLE}$", "windowfocus", "--sync")
    source = desktop.find(window, "text", SOURCE_LABEL)
    desktop.wait_until(lambda: "focused" in desktop.states_of(source), 10, "the source field to have the focus")
    with desktop.EventRecorder(*kinds) as recorder:
        desktop.xdotool(display, "key", "Tab")
        desktop.wait_until(lambda: "focused" in desktop.states_of(field), 10,
                           "Tab to move the focus to the target field")
        desktop.wait_until(lambda: any(kind == kinds[1] for kind, *_ in recorder.events), 10,
                           "the target field's caret to be announced")
        events = [(kind, detail) for kind, role, name, detail, _ in recorder.events
                  if role == "text" and name == TARGET_LABEL]
    print("first Tab:", events)
    if not events or events[0] != (kinds[0], 1):
        raise desktop.Failure(f"the target field's first events after Tab are {events}, not its focus first")


def rows_of(tree):
    """The folder list's rows, top to bottom, as (name, row); a name may stand twice on a path."""
    return [(row.name, row) for row in desktop.children(tree) if desktop.role_name(row) == "table cell"]


def row_named(tree, name):
    return next(row for row_name, row in rows_of(tree) if row_name == name)


def check_opened(tree, path, path_rows, subfolders):
    """The tree says which folder OK returns; only the rows on the way down to it are expanded, and
    its subfolders follow them, closed."""
    desktop.wait_until(lambda: tree.description == path, 10, f"the folder list to describe itself as {path!r}")
    rows = rows_of(tree)
    names = [name for name, _ in rows]
    if names[:len(path_rows)] != path_rows or sorted(names[len(path_rows):]) != sorted(subfolders):
        raise desktop.Failure(f"the folder list shows {names}, not {path_rows} and then {sorted(subfolders)}")
    for index, (name, row) in enumerate(rows):
        states = desktop.states_of(row)
        on_path = index < len(path_rows)
        if ("expanded" in states) != on_path:
            raise desktop.Failure(f"the row {name!r} is {'' if on_path else 'not '}on the path, yet {sorted(states)}")
    opened_row = rows[len(path_rows) - 1][1]
    if opened_row.description != path or "selected" not in desktop.states_of(opened_row):
        raise desktop.Failure(f"the opened folder's row reads {opened_row.description!r}, "
                              f"{desktop.states_of(opened_row)}")


def walk_folder_dialog(application, window, folder, display):
    """Opens a subfolder by a row's default action and another by the key, and leaves by Enter: OK
    returns the folder opened last, not the one highlighted."""
    walk = os.path.join(folder, "walk")
    for name in ("alpha/beta", "gamma"):
        os.makedirs(os.path.join(walk, name))
    down_to_folder = ["/", *folder.strip("/").split("/")]
    subfolders = sorted(os.listdir(folder))

    desktop.press(folder_button(window, SOURCE_LABEL))
    dialog = desktop.wait_for_window(application, "dialog", "Choose Folder")
    check_rows(dialog, FOLDER_DIALOG)
    tree = desktop.find(dialog, "tree", "Folders:")
    check_opened(tree, folder, down_to_folder, subfolders)

    drives = desktop.find(dialog, "combo box", "/")
    selected = [item.name for item in desktop.descendants(drives)
                if desktop.role_name(item) == "list item" and "selected" in desktop.states_of(item)]
    if selected != ["/"]:
        raise desktop.Failure(f"the drive list marks {selected} selected, not its current drive '/'")

    with desktop.EventRecorder("object:state-changed:focused", "object:property-change:accessible-description") \
            as recorder:
        row = row_named(tree, "walk")
        action = row.queryAction()
        if action.getName(0) != "Press":
            raise desktop.Failure(f"a folder row's default action is {action.getName(0)!r}")
        action.doAction(0)
        check_opened(tree, walk, [*down_to_folder, "walk"], ["alpha", "gamma"])
        desktop.wait_until(lambda: ("object:state-changed:focused", "table cell", "walk", 1, None)
                           in recorder.events, 10, "the opened folder's row to take the focus")
        if ("object:property-change:accessible-description", "tree", "Folders:", 0, None) not in recorder.events:
            raise desktop.Failure(f"no change of the list's description was announced: {recorder.events}")

    alpha = row_named(tree, "alpha")
    alpha.queryAction().doAction(1)  # highlights it, as the arrow keys do
    desktop.wait_until(lambda: "focused" in desktop.states_of(alpha), 10, "the row 'alpha' to be highlighted")
    desktop.xdotool(display, "key", "Right")
    check_opened(tree, os.path.join(walk, "alpha"), [*down_to_folder, "walk", "alpha"], ["beta"])

    beta = row_named(tree, "beta")
    beta.queryAction().doAction(1)
    desktop.wait_until(lambda: "focused" in desktop.states_of(beta), 10, "the row 'beta' to be highlighted")
    desktop.xdotool(display, "key", "Return")
    desktop.wait_until_gone(application, "dialog", "Choose Folder")
    field = desktop.find(window, "text", SOURCE_LABEL)
    desktop.wait_until(lambda: desktop.text_of(field) == os.path.join(walk, "alpha"), 10,
                       "Enter to press OK and return the opened folder")


def open_and_close(application, button, role, title, rows, closing, inside=None):
    """Presses the button, finds the window it opens, checks its rows, does what `inside` does
    there, and closes it with `closing`."""
    desktop.press(button)
    window = desktop.wait_for_window(application, role, title)
    check_rows(window, rows)
    if inside is not None:
        inside(window)
    desktop.press(desktop.find(window, "push button", closing))
    desktop.wait_until_gone(application, role, title)


def recording_opener(folder):
    """An xdg-open of the test's own, first on PATH, that notes the address it is handed; the PATH
    that finds it, and the file where it notes."""
    tools = os.path.join(folder, "desktop tools")
    os.mkdir(tools)
    noted = os.path.join(folder, "opened address")
    opener = os.path.join(tools, "xdg-open")
    with open(opener, "w", encoding="utf-8") as script:
        script.write(f'#!/bin/sh\nprintf %s "$1" > "{noted}"\n')
    os.chmod(opener, 0o755)
    return tools + os.pathsep + os.environ.get("PATH", ""), noted


def opened(noted):
    try:
        with open(noted, encoding="utf-8") as file:
            return file.read()
    except FileNotFoundError:
        return None


def follow_link(window, name, noted, address):
    """Presses the link and sees the address handed to the desktop."""
    desktop.press(desktop.find(window, "link", name))
    desktop.wait_until(lambda: opened(noted) == address, 10, f"the link {name!r} to hand {address} to the desktop")


def look_about(about, noted):
    """The box says what it holds, keeps the focus on OK, and its address opens as a link."""
    wanted = f"Tamblewick. Version 1.0. Copyright © 2026 Tamblewick developers. {CONTACT_ADDRESS}"
    if about.description != wanted:
        raise desktop.Failure(f"the About box describes itself as {about.description!r}, not {wanted!r}")
    ok = desktop.find(about, "push button", "OK")
    desktop.wait_until(lambda: "focused" in desktop.states_of(ok), 10, "OK to have the focus")
    follow_link(about, CONTACT_ADDRESS, noted, "mailto:" + CONTACT_ADDRESS)
    if "focused" not in desktop.states_of(ok):
        raise desktop.Failure("following the address took the focus from OK")


def main():
    if len(sys.argv) != 2:
        raise desktop.Failure("usage: accessibility_bus_test.py PROGRAM")
    program = os.path.abspath(sys.argv[1])
    desktop.require_accessibility_client()
    desktop.require_programs([("Xvfb", "xvfb"), ("xdotool", "xdotool")])
    desktop.within_private_session_bus()
    desktop.enable_screen_reader()
    with desktop.temporary_folder() as folder, desktop.XServer() as server:
        path, noted = recording_opener(folder)
        environment = desktop.program_environment(DISPLAY=server.display, PATH=path)
        with desktop.Process([program], env=environment, cwd=folder):
            application = desktop.find_application()
            window = desktop.wait_for_window(application, "frame", TITLE)
            print("\n".join(desktop.describe(window)))
            check_rows(window, MAIN_WINDOW, whole=True)

            first_tab(window, server.display)
            walk_folder_dialog(application, window, folder, server.display)

            convert(window, folder)

            follow_link(window, MAKER_ADDRESS, noted, "http://" + MAKER_ADDRESS)
            open_and_close(application, desktop.find(window, "push button", "About"), "dialog", "About",
                           ABOUT_BOX, "OK", lambda about: look_about(about, noted))
            open_and_close(application, folder_button(window, SOURCE_LABEL), "dialog", "Choose Folder",
                           FOLDER_DIALOG, "Cancel")
            desktop.set_text(desktop.find(window, "text", SOURCE_LABEL), "")
            open_and_close(application, desktop.find(window, "push button", "Поехали!"), "alert", TITLE,
                           MESSAGE_BOX, "OK")


if __name__ == "__main__":
    desktop.run_test(main)
