#!/usr/bin/python3
"""The main window read through AT-SPI, as a screen reader reads it.

Run inside a session bus of its own (dbus-run-session): starts a virtual
display (Xvfb) and the program given (atspi_window), walks its tree with
pyatspi, presses the tabs through their actions, and stops everything it
started, the accessibility bus's launcher included. Every wait is on a
condition with a generous bound; the whole run is bounded by an alarm.
"""
import ctypes
import os
import select
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

TABS = ["Make Call", "Contacts", "SMS", "History", "Add Funds", "Call Options", "Settings"]
SHORTCUTS = ["Dial Pad", "SMS", "Contacts", "Add Funds", "Audio Wizard"]
NUMBER_FIELD = "Number to call"
CALL_HISTORY = "Call history"
A_LISTED_NUMBER = "44207123450"  # the first of atspi_window's calls
WAIT = 60.0  # seconds, for anything that should take one


class Failure(Exception):
    pass


def die_with_parent():
    # A child outlives nothing of the test, even when the test is killed.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wait_for(what, check, bound=WAIT):
    end = time.monotonic() + bound
    last = None
    while time.monotonic() < end:
        try:
            result = check()
            if result:
                return result
        except Exception as error:  # the tree changes under the walk
            last = error
        time.sleep(0.1)
    raise Failure(f"waited {bound:.0f} s for {what}" + (f" (last error: {last})" if last else ""))


def read_line(stream, bound, what):
    ready, _, _ = select.select([stream], [], [], bound)
    if not ready:
        raise Failure(f"no {what} within {bound:.0f} s")
    return stream.readline()


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def press_index(node):
    for i, name in enumerate(actions(node)):
        if name.lower() in ("press", "click"):
            return i
    return None


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def named(app, name, role=None):
    return [n for n in walk(app) if n.name == name and (role is None or n.getRole() == role)]


def check_window(app):
    failures = []

    def expect(ok, message):
        if not ok:
            failures.append(message)

    tabs = {n.name: n for n in walk(app) if n.getRole() == pyatspi.ROLE_PAGE_TAB}
    expect(sorted(tabs) == sorted(TABS), f"page tabs {sorted(tabs)}, expected {sorted(TABS)}")
    for name in TABS:
        if name in tabs:
            expect(press_index(tabs[name]) is not None, f"tab {name!r} has no press action: {actions(tabs[name])}")
    for name in SHORTCUTS:
        buttons = [n for n in named(app, name, pyatspi.ROLE_PUSH_BUTTON) if press_index(n) is not None]
        expect(len(buttons) == 1, f"shortcut {name!r}: {len(buttons)} push buttons with a press action")
    expect(len(named(app, "Delete", pyatspi.ROLE_PUSH_BUTTON)) == 1, "the dial pad's delete key is not named Delete")
    expect(not named(app, "\u232b"), "something is named by the delete key's symbol")
    return tabs, failures


def shows_call_page(app):
    nodes = list(walk(app))
    names = {n.name for n in nodes}
    return (NUMBER_FIELD in names and "Time Zone" not in names and CALL_HISTORY not in names
            and not any(A_LISTED_NUMBER in n.name for n in nodes))


def shows_history_page(app):
    nodes = list(walk(app))
    zones = [n for n in nodes if n.getRole() == pyatspi.ROLE_COMBO_BOX]
    return (NUMBER_FIELD not in {n.name for n in nodes}
            and [z.name for z in zones] == ["Time Zone"]
            and any(A_LISTED_NUMBER in n.name for n in nodes))


def press_tab(tabs, name):
    node = tabs[name]
    node.queryAction().doAction(press_index(node))


def bus_name_owner_pid(name):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    try:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                              GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error:
        return None
    return reply.unpack()[0]


def stop(process, bound=30):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(bound)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_pid(pid, bound=30):
    # Not our child: the session bus started it; wait until it is gone.
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    end = time.monotonic() + bound
    while time.monotonic() < end and os.path.exists(f"/proc/{pid}"):
        time.sleep(0.05)
    if os.path.exists(f"/proc/{pid}"):
        os.kill(pid, signal.SIGKILL)


def on_alarm(*_):
    raise Failure("the whole test ran out of time")


def main(program):
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise Failure("no session bus: run under dbus-run-session")
    die_with_parent()
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(int(os.environ.get("ATSPI_TEST_SECONDS", "160")))
    xvfb = window = None
    try:
        # The display's number comes back on a pipe once it is up.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                                 "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        os.close(write_end)
        with os.fdopen(read_end) as display_pipe:
            display = read_line(display_pipe, WAIT, "display from Xvfb").strip()
        if not display:
            raise Failure("Xvfb did not start")
        env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        window = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True,
                                  preexec_fn=die_with_parent)
        line = read_line(window.stdout, 2 * WAIT, "window")
        if line.strip() != "ready":
            raise Failure(f"atspi_window did not start (exit {window.wait()})")

        app = wait_for("the program in the AT-SPI tree", lambda: find_app(os.path.basename(program)))
        wait_for("the call page in the tree", lambda: shows_call_page(app))
        tabs, failures = check_window(app)
        if failures:
            raise Failure("\n".join(failures))

        press_tab(tabs, "History")
        wait_for("the History page's time zone list and calls, and no call page", lambda: shows_history_page(app))
        press_tab(tabs, "Make Call")
        wait_for("the call page back, and no History list nor its calls", lambda: shows_call_page(app))
    finally:
        signal.alarm(0)
        if window is not None and window.poll() is None:
            window.stdin.close()
            try:
                window.wait(30)
            except subprocess.TimeoutExpired:
                stop(window)
        launcher = bus_name_owner_pid("org.a11y.Bus")
        if launcher:
            stop_pid(launcher)
        stop(xvfb)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    print("atspi tree: tabs, shortcuts, names and hidden pages as expected")
