#!/usr/bin/python3
# Answers GNOME's "Remote desktop" portal dialog (xdg-desktop-portal-gnome) over the accessibility
# bus, as a person at the desktop would: "share" ticks "Allow remote interaction" and presses
# Share (greyed until the box is ticked); "cancel" presses Cancel. "stop-sharing" presses the
# shell's own "Stop Screen Sharing" in its top bar, which ends every remote session. Run it in
# the session the dialog comes up in (its DBUS_SESSION_BUS_ADDRESS, where org.a11y.Bus names the
# bus).
#
#   portal-dialog.py share|cancel|stop-sharing [--timeout SECONDS] [--count N]
#
# Waits for the dialog (up to the timeout, 30 s by default), answers N of them (1 by default),
# one after the other, and prints "answered CHOICE" for each; exits 1 with a reason on standard
# error when no dialog (or button) came or it could not be answered.
import argparse
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)

TITLE = "Remote desktop"
BUTTON_LEFT = 0x110
BOX = "Allow remote interaction"


def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return []


def find(node, role, label, depth=0):
    """The first node below `node` of this role whose name is `label` (GTK names a button with a
    mnemonic "_Share Share", so the last word counts too)."""
    for child in children(node):
        try:
            name = child.get_name() or ""
            if child.get_role_name() == role and (name == label or name.split(" ")[-1] == label):
                return child
        except GLib.Error:
            continue
        if depth < 30:
            found = find(child, role, label, depth + 1)
            if found is not None:
                return found
    return None


def dialogs():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        for window in children(app):
            try:
                if window.get_name() == TITLE and window.get_state_set().contains(Atspi.StateType.SHOWING):
                    yield window
            except GLib.Error:
                continue


def act(node, action):
    for i in range(Atspi.Action.get_n_actions(node)):
        # (Its replacement, the localized name, is not what the toolkit calls it.)
        if Atspi.Action.get_action_name(node, i) == action:
            return Atspi.Action.do_action(node, i)
    return False


def click(area):
    """A click in the middle of `area` with a pointer of mutter's own remote desktop (the shell's
    buttons offer no action over the bus). Its moves are relative: first to the corner."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    name = "org.gnome.Mutter.RemoteDesktop"
    path = bus.call_sync(name, "/org/gnome/Mutter/RemoteDesktop", name, "CreateSession", None,
                         GLib.VariantType("(o)"), 0, -1, None).unpack()[0]

    def call(method, signature=None, values=None):
        bus.call_sync(name, path, name + ".Session", method,
                      GLib.Variant(signature, values) if signature else None, None, 0, -1, None)

    call("Start")
    call("NotifyPointerMotionRelative", "(dd)", (-100000.0, -100000.0))
    call("NotifyPointerMotionRelative", "(dd)", (area.x + area.width / 2, area.y + area.height / 2))
    call("NotifyPointerButton", "(ib)", (BUTTON_LEFT, True))
    # The stop ends this session too, before or after the release.
    for method, signature, values in (("NotifyPointerButton", "(ib)", (BUTTON_LEFT, False)), ("Stop", None, None)):
        try:
            call(method, signature, values)
        except GLib.Error:
            break


def stop_sharing(timeout):
    deadline = time.monotonic() + timeout
    while True:
        for app in children(Atspi.get_desktop(0)):
            try:
                if app.get_name() != "gnome-shell":
                    continue
            except GLib.Error:
                continue
            button = find(app, "push button", "Stop Screen Sharing")
            if button is not None and button.get_state_set().contains(Atspi.StateType.SHOWING):
                click(Atspi.Component.get_extents(button, Atspi.CoordType.SCREEN))
                return
        if time.monotonic() > deadline:
            raise RuntimeError('the shell shows no "Stop Screen Sharing" within %g s' % timeout)
        time.sleep(0.1)


def ticked(node):
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def answer(dialog, choice):
    if choice == "share":
        box = find(dialog, "check box", BOX)
        if box is None:
            raise RuntimeError(f'no check box "{BOX}" in the dialog')
        if not ticked(box) and not act(box, "toggle"):
            raise RuntimeError(f'"{BOX}" cannot be ticked')
        until = time.monotonic() + 5
        while not ticked(box):
            if time.monotonic() > until:
                raise RuntimeError(f'"{BOX}" stays unticked')
            time.sleep(0.05)
    button = find(dialog, "push button", "Share" if choice == "share" else "Cancel")
    if button is None:
        raise RuntimeError(f"no {choice} button in the dialog")
    # Share turns sensitive once the box is ticked.
    until = time.monotonic() + 5
    while not button.get_state_set().contains(Atspi.StateType.SENSITIVE):
        if time.monotonic() > until:
            raise RuntimeError("the button stays greyed")
        time.sleep(0.05)
    if not act(button, "click"):
        raise RuntimeError("the button cannot be pressed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("choice", choices=["share", "cancel", "stop-sharing"])
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--count", type=int, default=1)
    options = parser.parse_args()
    if options.choice == "stop-sharing":
        try:
            stop_sharing(options.timeout)
        except (RuntimeError, GLib.Error) as error:
            print(f"portal-dialog: {error}", file=sys.stderr)
            return 1
        print("answered stop-sharing", flush=True)
        return 0
    answered = []
    deadline = time.monotonic() + options.timeout
    while len(answered) < options.count:
        shown = [d for d in dialogs() if d not in answered]
        if not shown:
            if time.monotonic() > deadline:
                print(f'portal-dialog: no "{TITLE}" dialog on the accessibility bus within '
                      f"{options.timeout:g} s", file=sys.stderr)
                return 1
            time.sleep(0.1)
            continue
        try:
            answer(shown[0], options.choice)
        except (RuntimeError, GLib.Error) as error:
            print(f"portal-dialog: {error}", file=sys.stderr)
            return 1
        answered.append(shown[0])
        print(f"answered {options.choice}", flush=True)
        # The dialog goes once answered; the next one is a new window.
        until = time.monotonic() + 5
        while shown[0] in list(dialogs()) and time.monotonic() < until:
            time.sleep(0.05)
    return 0


if __name__ == "__main__":
    sys.exit(main())
