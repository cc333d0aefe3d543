#!/usr/bin/python3
# Answers GNOME's "Remote desktop" portal dialog (xdg-desktop-portal-gnome) over the accessibility
# bus, as a person at the desktop would: "share" ticks "Allow remote interaction" and presses
# Share (greyed until the box is ticked); "cancel" presses Cancel. "stop-sharing" presses the
# shell's own "Stop Screen Sharing" in its top bar, which ends every remote session. Run it in
# the session the dialog comes up in (its DBUS_SESSION_BUS_ADDRESS, where org.a11y.Bus names the
# bus).
#
#   portal-dialog.py share|cancel|stop-sharing [--timeout SECONDS]
#
# Waits for the dialog (up to the timeout, 30 s by default), answers it and prints "answered
# CHOICE"; exits 1 with a reason on standard error when no dialog (or button) came or it could not
# be answered.
import argparse
import sys
import time

from gi.repository import Gio, GLib

TITLE = "Remote desktop"
BUTTON_LEFT = 0x110
BOX = "Allow remote interaction"
SENSITIVE, CHECKED, SHOWING = 24, 4, 25  # AT-SPI's state numbers
STATE_NAMES = {1: "active", 4: "checked", 8: "enabled", 11: "focusable", 12: "focused", 24: "sensitive",
               25: "showing", 30: "visible"}
# and roles, by number: the names GTK gives differ (its check box here is a "switch")
PUSH_BUTTON, CHECK_BOX = 43, 7
SCREEN = 0

# The accessibility library (libatspi) is not used: it caches what it read and, without a loop of
# its own, never hears that it changed, so a dialog's check box could read unticked after it was
# ticked; and clearing its cache while the dialog goes away crashed it. Every read here asks the
# toolkit afresh over the accessibility bus.
_bus = None


def bus():
    global _bus
    if _bus is None:
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), 0, 5000, None).unpack()[0]
        _bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
    return _bus


class Node:
    def __init__(self, name, path):
        self.name, self.path = name, path

    def call(self, interface, method, args=None, reply=None):
        result = bus().call_sync(self.name, self.path, "org.a11y.atspi." + interface, method, args,
                                 GLib.VariantType(reply) if reply else None, 0, 5000, None)
        return result.unpack() if result is not None else None

    def label(self):
        return self.call_property("Name")

    def call_property(self, prop):
        return bus().call_sync(self.name, self.path, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", prop)),
                               GLib.VariantType("(v)"), 0, 5000, None).unpack()[0]

    def role(self):
        return self.call("Accessible", "GetRole", reply="(u)")[0]

    def states(self):
        words = self.call("Accessible", "GetState", reply="(au)")[0]
        return [STATE_NAMES[n] for n in sorted(STATE_NAMES) if n // 32 < len(words) and words[n // 32] & (1 << (n % 32))]

    def has(self, state):
        words = self.call("Accessible", "GetState", reply="(au)")[0]
        return bool(words[state // 32] & (1 << (state % 32))) if state // 32 < len(words) else False

    def children(self):
        try:
            return [Node(n, p) for n, p in self.call("Accessible", "GetChildren", reply="(a(so))")[0]
                    if p != "/org/a11y/atspi/null"]
        except GLib.Error:
            return []

    def extents(self):
        return self.call("Component", "GetExtents", GLib.Variant("(u)", (SCREEN,)), "((iiii))")[0]


def desktop():
    return Node("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")


def find(node, role, label, depth=0):
    """The first node below `node` of this role whose name is `label` (GTK names a button with a
    mnemonic "_Share Share", so the last word counts too)."""
    for child in node.children():
        try:
            name = child.label() or ""
            if child.role() == role and (name == label or name.split(" ")[-1] == label):
                return child
        except GLib.Error:
            continue
        if depth < 30:
            found = find(child, role, label, depth + 1)
            if found is not None:
                return found
    return None


def dialogs():
    """The dialogs on screen, the newest first (one answered a moment ago may linger)."""
    found = []
    for app in desktop().children():
        for window in app.children():
            try:
                if window.label() == TITLE and window.has(SHOWING):
                    found.append(window)
            except GLib.Error:
                continue
    return list(reversed(found))


def scene():
    """What the desktop shows, for a failure message: each program's windows with their states."""
    lines = []
    for app in desktop().children():
        try:
            windows = ["%r %s" % (w.label(), "/".join(w.states())) for w in app.children()]
            lines.append("  %s: %s" % (app.label(), "; ".join(windows) or "no windows"))
        except GLib.Error:
            continue
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        overview = session.call_sync("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                                     GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")),
                                     GLib.VariantType("(v)"), 0, 5000, None).unpack()[0]
        lines.append("  the shell's Overview: %s" % ("shown" if overview else "not shown"))
    except GLib.Error as error:
        lines.append("  the shell's Overview: unknown (%s)" % error.message)
    return "\n".join(lines)


def act(node, action):
    # (GetActions gives the localized names, not what the toolkit calls them.)
    for i in range(len(node.call("Action", "GetActions", reply="(a(sss))")[0])):
        if node.call("Action", "GetName", GLib.Variant("(i)", (i,)), "(s)")[0] == action:
            return node.call("Action", "DoAction", GLib.Variant("(i)", (i,)), "(b)")[0]
    return False


def click(area):
    """A click in the middle of `area` (x, y, width, height) with a pointer of mutter's own remote
    desktop (the shell's buttons offer no action over the bus). Its moves are relative: first to
    the corner."""
    x, y, width, height = area
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    name = "org.gnome.Mutter.RemoteDesktop"
    path = session.call_sync(name, "/org/gnome/Mutter/RemoteDesktop", name, "CreateSession", None,
                             GLib.VariantType("(o)"), 0, -1, None).unpack()[0]

    def call(method, signature=None, values=None):
        session.call_sync(name, path, name + ".Session", method,
                          GLib.Variant(signature, values) if signature else None, None, 0, -1, None)

    call("Start")
    call("NotifyPointerMotionRelative", "(dd)", (-100000.0, -100000.0))
    call("NotifyPointerMotionRelative", "(dd)", (x + width / 2, y + height / 2))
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
        for app in desktop().children():
            try:
                if app.label() != "gnome-shell":
                    continue
                button = find(app, PUSH_BUTTON, "Stop Screen Sharing")
                if button is not None and button.has(SHOWING):
                    click(button.extents())
                    return
            except GLib.Error:
                continue
        if time.monotonic() > deadline:
            raise RuntimeError('the shell shows no "Stop Screen Sharing" within %g s' % timeout)
        time.sleep(0.1)


def answer(dialog, choice):
    button = find(dialog, PUSH_BUTTON, "Share" if choice == "share" else "Cancel")
    if button is None:
        raise RuntimeError(f"no {choice} button in the dialog")
    if choice == "share":
        box = find(dialog, CHECK_BOX, BOX)
        if box is None:
            raise RuntimeError(f'no check box "{BOX}" in the dialog')
        # A toggle flips: tick only a box that reads unticked, then wait for Share to wake. A
        # dialog that has only just come up can let a toggle go unheard: a box that still reads
        # unticked a while later is ticked again.
        if not box.has(CHECKED) and not act(box, "toggle"):
            raise RuntimeError(f'"{BOX}" cannot be ticked')
        until = time.monotonic() + 10
        again = time.monotonic() + 1.5
        while not button.has(SENSITIVE):
            if time.monotonic() > again:
                again = time.monotonic() + 1.5
                if not box.has(CHECKED):
                    act(box, "toggle")
            if time.monotonic() > until:
                raise RuntimeError(f'"{BOX}" stays unticked, Share greyed (box: {"/".join(box.states())}; '
                                   f'dialog: {"/".join(dialog.states())})')
            time.sleep(0.05)
    if not act(button, "click"):
        raise RuntimeError("the button cannot be pressed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("choice", choices=["share", "cancel", "stop-sharing"])
    parser.add_argument("--timeout", type=float, default=30)
    options = parser.parse_args()
    if options.choice == "stop-sharing":
        try:
            stop_sharing(options.timeout)
        except (RuntimeError, GLib.Error) as error:
            print(f"portal-dialog: {error}", file=sys.stderr)
            return 1
        print("answered stop-sharing", flush=True)
        return 0
    deadline = time.monotonic() + options.timeout
    problem = f'no "{TITLE}" dialog on the accessibility bus within {options.timeout:g} s'
    while True:
        # One that is going away no longer answers; the next one may.
        for dialog in dialogs():
            try:
                answer(dialog, options.choice)
            except (RuntimeError, GLib.Error) as error:
                problem = str(error)
                continue
            print(f"answered {options.choice}", flush=True)
            return 0
        if time.monotonic() > deadline:
            print(f"portal-dialog: {problem}", file=sys.stderr)
            print("on the desktop:\n" + scene(), file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
