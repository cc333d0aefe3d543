#!/usr/bin/python3
# A native Wayland GTK 4 window for the tests to type into, as a GNOME app's text field takes
# keys: a text view that keeps Tab and Enter as characters. It speaks the line protocol of
# target-window (WaylandTarget starts either):
#
#   gtk-target.py [--title TITLE]
#
# prints "ready PID" once the compositor gave it the keyboard ("not active" and exit 1 when that
# does not happen within 10 s), then answers one line per command read from stdin:
#   focus text       -> "focused"          activate  -> "active=0|1"   active -> "active=0|1"
#   clear            -> "cleared"          text      -> "text=T"
# and exits when stdin closes. T is escaped as target-window escapes it.
import argparse
import os
import sys
import time

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def escaped(text):
    out = []
    for c in text:
        if c in "\\\n\t\r":
            out.append({"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}[c])
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append("\\x%02x" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def say(line):
    sys.stdout.buffer.write((line + "\n").encode("utf-8"))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="GTK target")
    options = parser.parse_args()
    os.environ["GDK_BACKEND"] = "wayland"
    Gtk.init()

    window = Gtk.Window(title=options.title)
    window.set_default_size(600, 300)
    view = Gtk.TextView()
    view.set_accepts_tab(True)
    window.set_child(view)
    window.present()
    view.grab_focus()

    context = GLib.MainContext.default()

    # The compositor's focus (xdg-shell's "activated"): GTK's is-active also wants a keyboard,
    # which a headless shell's seat has only while a virtual one (a remote desktop session) lives.
    def has_focus():
        surface = window.get_surface()
        return surface is not None and bool(surface.get_state() & Gdk.ToplevelState.FOCUSED)

    def wait_active(seconds):
        until = time.monotonic() + seconds
        while not has_focus() and time.monotonic() < until:
            context.iteration(False)
            time.sleep(0.01)
        return has_focus()

    if not wait_active(10):
        say("not active")
        return 1
    say("ready %d" % os.getpid())

    running = [True]
    pending = [b""]

    def text():
        buffer = view.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)

    def on_input(fd, condition):
        data = os.read(fd, 4096)
        if not data:
            running[0] = False
            return False
        pending[0] += data
        while b"\n" in pending[0]:
            line, pending[0] = pending[0].split(b"\n", 1)
            command = line.decode()
            if command == "focus text":
                view.grab_focus()
                say("focused")
            elif command == "activate":
                window.present()
                say("active=%d" % (1 if wait_active(3) else 0))
            elif command == "active":
                say("active=%d" % (1 if has_focus() else 0))
            elif command == "clear":
                view.get_buffer().set_text("")
                say("cleared")
            elif command == "text":
                say("text=" + escaped(text()))
            else:
                say("unknown command")
        return True

    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(), GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          on_input)
    while running[0]:
        context.iteration(True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
