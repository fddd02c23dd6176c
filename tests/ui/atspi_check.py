#!/usr/bin/python3
"""What a screen reader sees of the running program, read through AT-SPI.

    atspi_check.py PROGRAM WORKDIR [TRANSCRIPT]

Starts PROGRAM (the built or installed gatelark) on the display and session
bus it is given, with Qt's AT-SPI bridge on, and drives it through AT-SPI
alone, as a screen reader user would:

1. the main window is a frame named by its caption, holding every clickable
   label as a push button with a Press action, "-" and "X" named Minimise and
   Close, the Clear and Save buttons described by the list they act on, the
   logo named, its children in reading order, and neither the hidden log and
   target URL boxes nor the outline;
2. Add URL opens a dialog named "Target URL" whose entry is named "URL";
   OK with a URL typed closes it;
3. Load opens the file dialog; a list file typed into it fills the queue,
   whose entries are list items named by their text, counted at once;
4. Start checks them against a port nothing listens on (127.0.0.1 only):
   the not-working list then holds them, each described by why; the end of
   the run shows the window's notification, which says so. What the walk
   of the window reads then is printed (and written to TRANSCRIPT if given);
5. Close asks first, since those results were never saved; Cancel keeps the
   window; the window system's close (WM_DELETE_WINDOW) asks again; Close
   in the question ends the program.

Exits 0 when all of it holds, 1 with the reason otherwise.
"""

import ctypes
import os
import socket
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CAPTION = "Gatelark - By Marrowby"
READING_ORDER = ["Gatelark ver. 1.8", "Minimise", "Close", "Main", "Working", "NonWorking", "Proxies",
                 "Working Proxies", "Non Working Proxies", "Gatelark logo"]
DESCRIPTIONS = {("Clear", "Clear the queue"), ("Clear", "Clear the working list"),
                ("Clear", "Clear the not working list"), ("Save", "Save the working list"),
                ("Save", "Save the not working list")}
BUTTONS = {"Main", "Working", "NonWorking", "Add URL", "Load", "Start", "Stop", "Clear", "Website", "Save",
           "Minimise", "Close"}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def pump_events():
    """Delivers the AT-SPI events that have come in to their listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump_events()
        try:
            found = probe()
        except Exception:  # an object that went away while it was read
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def transcript(accessible, depth=0, lines=None):
    """What a screen reader's walk of the object reads: role, name and description."""
    lines = [] if lines is None else lines
    state = accessible.getState()
    shown = "" if state.contains(pyatspi.STATE_SHOWING) else " (not showing)"
    description = f" - {accessible.description}" if accessible.description else ""
    lines.append(f"{'  ' * depth}{accessible.getRoleName()} {accessible.name!r}{description}{shown}")
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            transcript(child, depth + 1, lines)
    return lines


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        # A list's rows are checked on their own; do not walk a long list.
        if child.getRoleName() != "list":
            yield from descendants(child)


def find(root, role, name=None):
    for accessible in descendants(root):
        if accessible.getRoleName() == role and (name is None or accessible.name == name):
            return accessible
    return None


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Gatelark":
            return app
    return None


def press(accessible):
    actions = accessible.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if "Press" not in names:
        fail(f"{accessible.getRoleName()} {accessible.name!r} has no Press action: {names}")
    actions.doAction(names.index("Press"))


def rows(listbox):
    return [listbox.getChildAtIndex(i) for i in range(listbox.childCount)]


def close_through_window_system(window_name):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    window_id = int(subprocess.check_output(["xdotool", "search", "--name", "^%s$" % window_name]).split()[0])
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    display = xlib.XOpenDisplay(None)
    if not display:
        fail("cannot open the X display")
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window_id
    event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def question(app):
    box = find(app, "alert", "Gatelark")
    if box is None:
        return None
    texts = [a.name for a in descendants(box)] + [box.description]
    if not any("Some checked proxies have not been saved. Close Gatelark anyway?" in t for t in texts):
        fail(f"the question box does not ask the question: {texts}")
    return box


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    transcript_path = sys.argv[3] if len(sys.argv) > 3 else None
    shown_notifications = []

    def on_showing(event):
        if event.detail1 and event.source is not None and event.source.getRoleName() == "notification":
            shown_notifications.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    # A port nothing listens on: bound, then let go.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    entries = ["127.0.0.1:%d" % port] * 2 + ["127.0.0.1:%d" % port]
    listfile = os.path.join(workdir, "queue.txt")
    with open(listfile, "w", newline="") as f:
        f.write("".join(e + "\r\n" for e in entries))

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    gatelark = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL)
    try:
        app = wait_for("the program on the accessibility bus", application)
        window = wait_for("its main window", lambda: find(app, "frame", CAPTION))

        # 1. The window's controls.
        buttons = [a for a in descendants(window) if a.getRoleName() == "push button"]
        names = {b.name for b in buttons}
        if names != BUTTONS:
            fail(f"push buttons {sorted(names)}, expected {sorted(BUTTONS)}")
        if len(buttons) != 15:
            fail(f"{len(buttons)} push buttons, expected one for each of the 15 labels")
        for button in buttons:
            actions = button.queryAction()
            if actions.getName(0) != "Press":
                fail(f"push button {button.name!r}: first action {actions.getName(0)!r}, not Press")
        if find(window, "image", "Gatelark logo") is None:
            fail("the logo has no name")
        if any(a.getRoleName() == "text" for a in descendants(window)):
            fail("a hidden text box is exposed")
        described = {(b.name, b.description) for b in buttons if b.name in ("Clear", "Save")}
        if described != DESCRIPTIONS:
            fail(f"Clear and Save are described as {sorted(described)}")
        children = [window.getChildAtIndex(i) for i in range(window.childCount)]
        if [c.name for c in children[:-1]] != READING_ORDER or children[-1].getRoleName() != "notification":
            fail("the window's children read %s" % [(c.getRoleName(), c.name) for c in children])
        print("window: a frame with %d push buttons, each with Press, its children in reading order" % len(buttons))

        # 2. The URL dialog.
        press(find(window, "push button", "Add URL"))
        link = wait_for("the URL dialog", lambda: find(app, "dialog", "Target URL"))
        entry = find(link, "text", "URL")
        if entry is None:
            fail("the URL dialog has no entry named URL")
        if find(link, "label", "Please enter the URL") is None:
            fail("the prompt is not named by what shows of it")
        entry.queryEditableText().setTextContents("example.com/")
        press(find(link, "push button", "OK"))
        wait_for("the URL dialog to close", lambda: find(app, "dialog", "Target URL") is None)
        print("URL dialog: a dialog named Target URL, its entry named URL")

        # 3. Load a list file through the file dialog.
        press(find(window, "push button", "Load"))
        dialog = wait_for("the open dialog", lambda: find(app, "dialog", "Open Proxy List File"))
        name_box = wait_for("its file name box",
                            lambda: next((a for a in descendants(dialog) if a.getRoleName() == "text"
                                          and a.getState().contains(pyatspi.STATE_EDITABLE)
                                          and a.getState().contains(pyatspi.STATE_SHOWING)), None))
        name_box.queryEditableText().setTextContents(listfile)
        press(find(dialog, "push button", "Open"))
        queue = find(window, "list", "Proxies")
        wait_for("the queue's entries", lambda: queue.childCount == len(entries))
        items = rows(queue)
        if [i.getRoleName() for i in items] != ["list item"] * len(entries):
            fail("queue rows are %s" % [i.getRoleName() for i in items])
        if [i.name for i in items] != entries:
            fail(f"queue rows are named {[i.name for i in items]}, expected {entries}")
        print("queue: %d list items named by their entries" % len(items))

        # 4. Check them; the port refuses, so they go to the not-working list.
        press(find(window, "push button", "Start"))
        failed = find(window, "list", "Non Working Proxies")
        wait_for("the checked entries", lambda: failed.childCount == len(entries) and queue.childCount == 0)
        if [i.name for i in rows(failed)] != entries:
            fail("not-working rows are named %s" % [i.name for i in rows(failed)])
        if {i.description for i in rows(failed)} != {"Connection refused"}:
            fail("not-working rows are described as %s" % [i.description for i in rows(failed)])
        print("not-working list: %d list items after the run, each described by why" % failed.childCount)
        said = "Gatelark finished: 0 working, %d not working" % len(entries)
        wait_for("the end of the run shown", lambda: said in shown_notifications)
        if window.getChildAtIndex(window.childCount - 1).name != said:
            fail("the window's notification does not say the run ended")
        print("end of the run: the window's notification showed, saying %r" % said)
        walk = "\n".join(transcript(window))
        print("--- what the walk reads at the end of the run")
        print(walk)
        print("---")
        if transcript_path:
            with open(transcript_path, "w") as f:
                f.write(walk + "\n")

        # 5. Closing with those results unsaved.
        press(find(window, "push button", "Close"))
        box = wait_for("the question before closing", lambda: question(app))
        press(find(box, "push button", "Cancel"))
        wait_for("the question to go", lambda: question(app) is None)
        time.sleep(0.5)
        if gatelark.poll() is not None or find(app, "frame", CAPTION) is None:
            fail("Cancel closed the window")
        close_through_window_system(CAPTION)
        box = wait_for("the question after the window system's close", lambda: question(app))
        press(find(box, "push button", "Close"))
        try:
            code = gatelark.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("Close in the question did not end the program")
        if code != 0:
            fail("the program ended with exit code %d" % code)
        print("closing: asked on X and on the window system's close; Cancel kept the window, Close ended it")
    finally:
        if gatelark.poll() is None:
            gatelark.kill()
            gatelark.wait()


if __name__ == "__main__":
    main()
