#!/usr/bin/python3
# Types TEXT through mutter's own remote desktop session (no portal, no app), as the stand-in
# portal of the tests forwards keys: one keysym press and release per character, each call's
# reply awaited before the next. The yardstick beside the portal in bench/gnome.sh.
#   mutter-type.py TEXT
# Debian's python3 with python3-gi, on the session bus of the compositor.
import sys
import time

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter.RemoteDesktop"


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    path = bus.call_sync(MUTTER, "/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession", None,
                         GLib.VariantType("(o)"), 0, -1, None).unpack()[0]

    def call(method, values=None):
        bus.call_sync(MUTTER, path, MUTTER + ".Session", method, values, None, 0, -1, None)

    call("Start")
    # Mutter loses the first keys of a session while it sets up its virtual keyboard.
    for pressed in (True, False):
        call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xFFE1, pressed)))
    time.sleep(0.5)
    print(time.monotonic_ns(), flush=True)
    for character in sys.argv[1]:
        for pressed in (True, False):
            call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (ord(character), pressed)))
    print(time.monotonic_ns(), flush=True)
    time.sleep(0.5)
    call("Stop")


if __name__ == "__main__":
    main()
