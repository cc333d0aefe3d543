#!/usr/bin/python3
# The compositor's own share of the Wayland latency: presses and releases a key through
# mutter's own remote desktop (what the desktop portal forwards to), without the portal or the
# app in the way, and prints the monotonic nanoseconds at which each press went out, one a line.
#   compositor-keys.py COUNT PAUSE_MS
# Debian's python3 with python3-dbus, on the session bus of the Wayland session.
import sys
import time

import dbus

MUTTER = "org.gnome.Mutter.RemoteDesktop"
KEYSYM_A = 0x61


def main():
    count, pause = int(sys.argv[1]), int(sys.argv[2]) / 1000
    bus = dbus.SessionBus()
    path = bus.get_object(MUTTER, "/org/gnome/Mutter/RemoteDesktop").CreateSession(dbus_interface=MUTTER)
    session = dbus.Interface(bus.get_object(MUTTER, path), MUTTER + ".Session")
    session.Start()
    # Mutter loses the first keys of a session while it sets up its virtual keyboard.
    for pressed in (True, False):
        session.NotifyKeyboardKeysym(dbus.UInt32(0xFFE1), pressed)
    time.sleep(0.5)
    for _ in range(count):
        sent = time.monotonic_ns()
        session.NotifyKeyboardKeysym(dbus.UInt32(KEYSYM_A), True)
        session.NotifyKeyboardKeysym(dbus.UInt32(KEYSYM_A), False)
        print(sent, flush=True)
        time.sleep(pause)
    session.Stop()


if __name__ == "__main__":
    main()
