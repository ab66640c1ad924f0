#!/usr/bin/python3
"""Runs window_smoke.exe under wine on the current X display (Xvfb, 1920x1080, started by
xvfb-run) with openbox managing it, and checks the main window from outside, as X sees it:
its size, that it is centred, its minimum size, that it asks for no window-manager frame, and
that a window manager's close request ends the program with code 0 after the request reached
the host's handler.

Usage: window_smoke_driver.py <wine> <window_smoke.exe> [expected WIDTHxHEIGHT]
Runs with Debian's python3, which has python3-xlib.
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, Xutil, display, protocol

SCREEN = (1920, 1080)
MINIMUM = (1024, 640)
TITLE = "Vellico"
# _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
MWM_HINTS_DECORATIONS = 1 << 1


def fail(message, program=None):
    print("FAIL: " + message, flush=True)
    if program is not None:
        program.kill()
    sys.exit(1)


def eventually(check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    return check()


class Output:
    """The program's standard output, read as it comes."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            print("program: " + line, flush=True)
            with self._lock:
                self.lines.append(line)

    def count(self):
        with self._lock:
            return len(self.lines)

    def all(self, prefix, since=0):
        with self._lock:
            return [line for line in self.lines[since:] if line.startswith(prefix)]

    def find(self, prefix, since=0):
        found = self.all(prefix, since)
        return found[0] if found else None


def start_window_manager(d, config):
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=config)
    manager = subprocess.Popen(["/usr/bin/openbox", "--sm-disable"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
    if not eventually(lambda: d.screen().root.get_full_property(check, X.AnyPropertyType), 15):
        manager.kill()
        fail("openbox does not manage the display")
    return manager


def find_window(d):
    """The viewable top-level X window wine made for the main window."""
    name_atom = d.intern_atom("_NET_WM_NAME")

    def walk(window):
        try:
            name = window.get_wm_name()
            if not name:
                prop = window.get_full_property(name_atom, 0)
                name = prop.value.decode("utf-8", "replace") if prop else None
            if name == TITLE and window.get_attributes().map_state == X.IsViewable:
                return window
            for child in window.query_tree().children:
                found = walk(child)
                if found is not None:
                    return found
        except Exception:  # a window may go while the tree is walked
            return None
        return None

    return walk(d.screen().root)


def frame_of(d, window):
    """Position on the screen and size of the window's client area."""
    geometry = window.get_geometry()
    origin = window.translate_coords(d.screen().root, 0, 0)
    return (-origin.x, -origin.y, geometry.width, geometry.height)


def main():
    if len(sys.argv) < 3:
        fail("usage: window_smoke_driver.py <wine> <window_smoke.exe> [WIDTHxHEIGHT]")
    wine, program_path = sys.argv[1], sys.argv[2]
    expected = tuple(int(v) for v in (sys.argv[3] if len(sys.argv) > 3 else "1440x900").split("x"))
    d = display.Display()
    root = d.screen().root
    if (root.get_geometry().width, root.get_geometry().height) != SCREEN:
        fail("the screen is not %dx%d" % SCREEN)

    with tempfile.TemporaryDirectory() as config:
        manager = start_window_manager(d, config)
        try:
            env = dict(os.environ, WINEDEBUG="-all")
            program = subprocess.Popen([wine, program_path], env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            output = Output(program.stdout)
            # The first start of a wine prefix takes a while.
            if not eventually(lambda: output.find("shown") or program.poll() is not None, 180):
                fail("the program did not show its window", program)
            if output.find("shown") is None:
                fail("the program ended before showing its window", program)

            window = eventually(lambda: find_window(d), 20)
            if window is None:
                fail("no viewable X window titled %r" % TITLE, program)
            print("X window 0x%x" % window.id, flush=True)

            want = ((SCREEN[0] - expected[0]) // 2, (SCREEN[1] - expected[1]) // 2) + expected
            # The window manager may still be placing the window.
            got = eventually(lambda: frame_of(d, window) == want and want, 10) or frame_of(d, window)
            if got != want:
                fail("window at %r, expected %r (x, y, width, height)" % (got, want), program)

            motif = window.get_full_property(d.intern_atom("_MOTIF_WM_HINTS"),
                                             X.AnyPropertyType)
            if motif is None or len(motif.value) < 3:
                fail("no _MOTIF_WM_HINTS on the window", program)
            if not motif.value[0] & MWM_HINTS_DECORATIONS or motif.value[2] != 0:
                fail("the window asks for decorations: _MOTIF_WM_HINTS %r" % list(motif.value),
                     program)

            # Wine 8 writes no minimum size into WM_NORMAL_HINTS (only a fixed size for a
            # window that cannot be resized): where it does, the value must be the window's.
            hints = window.get_wm_normal_hints()
            if hints is not None and hints.flags & Xutil.PMinSize:
                if (hints.min_width, hints.min_height) != MINIMUM:
                    fail("WM_NORMAL_HINTS minimum %dx%d, expected %dx%d" %
                         ((hints.min_width, hints.min_height) + MINIMUM), program)
            # What the minimum does: a resize below it from X (as a window manager's would be)
            # reaches the window as a size change, which its minimum clamps. (Wine leaves the
            # X window at the size X gave it, so the clamped size is the one the program's
            # window reports.)
            asked = (MINIMUM[0] - 200, MINIMUM[1] - 100)
            before = output.count()
            window.configure(width=asked[0], height=asked[1])
            d.sync()
            if not eventually(lambda: output.find("resized", since=before), 10):
                fail("a resize to %dx%d from X did not reach the window" % asked, program)
            time.sleep(0.5)
            sizes = output.all("resized", since=before)
            if sizes[-1] != "resized %dx%d" % MINIMUM:
                fail("after a resize to %dx%d from X the window reports %r, expected its "
                     "minimum %dx%d" % (asked + (sizes,) + MINIMUM), program)

            close = protocol.event.ClientMessage(
                window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
                data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
            window.send_event(close, event_mask=X.NoEventMask)
            d.sync()
            try:
                code = program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                fail("the program did not end after the close request", program)
            if output.find("close requested: main") is None:
                fail("the close request did not reach the host's handler")
            if code != 0:
                fail("the program ended with code %d" % code)
            print("PASS", flush=True)
        finally:
            manager.kill()
            manager.wait()


if __name__ == "__main__":
    main()
