#!/usr/bin/python3
# Answers GNOME's "Remote desktop" portal dialog (xdg-desktop-portal-gnome) over the accessibility
# bus, as a person at the desktop would: "share" ticks "Allow remote interaction" and presses
# Share (greyed until the box is ticked); "cancel" presses Cancel. Run it in the session the
# dialog comes up in (its DBUS_SESSION_BUS_ADDRESS, where org.a11y.Bus names the bus).
#
#   portal-dialog.py share|cancel [--timeout SECONDS] [--count N]
#
# Waits for the dialog (up to the timeout, 30 s by default), answers N of them (1 by default),
# one after the other, and prints "answered share|cancel" for each; exits 1 with a reason on
# standard error when no dialog came or it could not be answered.
import argparse
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TITLE = "Remote desktop"
BOX = "Allow remote interaction"


def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error:
        return []


def find(node, role, label, depth=0):
    """The first node below `node` of this role whose name is `label` (GTK names a button with a
    mnemonic "_Share Share", so the last word counts too)."""
    for child in children(node):
        try:
            name = child.get_name() or ""
            if child.get_role_name() == role and (name == label or name.split(" ")[-1] == label):
                return child
        except gi.repository.GLib.Error:
            continue
        if depth < 16:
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
            except gi.repository.GLib.Error:
                continue


def act(node, action):
    for i in range(node.get_n_actions()):
        if node.get_action_name(i) == action:
            return node.do_action(i)
    return False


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
    parser.add_argument("choice", choices=["share", "cancel"])
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--count", type=int, default=1)
    options = parser.parse_args()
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
        except (RuntimeError, gi.repository.GLib.Error) as error:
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
