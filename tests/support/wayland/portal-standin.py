#!/usr/bin/python3
# A desktop portal for the tests: answers org.freedesktop.portal.RemoteDesktop and
# org.freedesktop.portal.GlobalShortcuts on the session bus the way xdg-desktop-portal does on
# a desktop, with the "user" in its dialogs played by the tests through a control interface,
# since nobody can click a dialog on the headless compositor. Keys of a started remote-desktop
# session go to mutter's own org.gnome.Mutter.RemoteDesktop, as the GNOME backend sends them.
# tests/with-services starts it with the wayland service (Debian's python3 with python3-dbus
# and python3-gi; a Python of another install may lack them, hence the fixed path above).
#
# What a client sees, as on a desktop:
# - /org/freedesktop/portal/desktop on org.freedesktop.portal.Desktop, with the properties
#   RemoteDesktop.version (2) and .AvailableDeviceTypes (7), GlobalShortcuts.version (1);
# - calls answer with a Request object at /org/freedesktop/portal/desktop/request/SENDER/TOKEN
#   (SENDER: the caller's unique name without ':' and with '.' as '_'; TOKEN: the handle_token
#   option, or one made up), whose Response(u, a{sv}) signal goes to the caller alone, after
#   the call returned; responses: 0 granted, 1 refused by the user, 2 ended otherwise;
# - sessions at /org/freedesktop/portal/desktop/session/SENDER/TOKEN (session_handle_token),
#   with Close() and the Closed(a{sv}) signal; as the real portal does, CreateSession's results
#   carry session_handle as a string, not an object path;
# - Start shows the "dialog" unless SelectDevices brought a valid restore_token (version 2,
#   single use; a new token comes with every grant that asked for persist_mode 1 or 2; mode 1
#   lasts while the connection that got it lives); BindShortcuts shows one too; a dialog
#   answered with anything but a grant ends its session (Closed), as the portal does;
# - a session ends when its owner leaves the bus, when the owner closes it, or when the
#   desktop does (see CloseSessions); keys of a session that is not started with the keyboard
#   fail with org.freedesktop.DBus.Error.AccessDenied, as on a desktop. Key calls answer at once
#   and do not wait for the compositor.
#
# The control interface for the tests: bus name dev.uzuvazi.vidurido.test.Portal, object
# /dev/uzuvazi/vidurido/test/Portal, interface dev.uzuvazi.vidurido.test.Portal:
#   Reset()                            back to the start: every session closed (with Closed),
#                                      grants forgotten, answers, delay, counts and interfaces
#                                      as at start
#   QueueAnswer(u response)            the user's answer to the next dialog (0 grant, 1 refuse,
#                                      2 other error); queued answers are used in order, and
#                                      with none queued every dialog grants
#   SetDialogDelay(u milliseconds)     how long the user takes to answer a dialog (default 0)
#   SetGrantedDevices(u mask)          the devices the user leaves ticked (default all asked)
#   SetInterface(s name, u version)    the version of an interface ("RemoteDesktop" or
#                                      "GlobalShortcuts"): 0 switches it off (calls fail with
#                                      UnknownMethod, its properties are gone), RemoteDesktop 1
#                                      is a portal without persistence (persist_mode and
#                                      restore_token ignored, no token handed out)
#   SetAvailableDeviceTypes(u mask)    the RemoteDesktop.AvailableDeviceTypes property
#   DelayProperties(s name, u ms)      reads of the interface's properties answer after ms, as
#                                      from a portal busy at login (0: at once, the default)
#   CloseSessions(s name) -> u         the desktop ends every live session of the interface
#                                      ("RemoteDesktop", "GlobalShortcuts", or "" for both), as
#                                      when the user stops it: Closed is sent; returns how many
#   RevokeGrants() -> u                the user withdraws every kept permission: the restore
#                                      tokens handed out are no longer valid; returns how many
#   TokenState(s token) -> s           "valid" (handed out, not used yet), "used", "revoked",
#                                      or "unknown" (never handed out here)
#   ActivateShortcut(s id) -> u        the user presses and releases a bound shortcut:
#                                      Activated then Deactivated to every live session that
#                                      bound it; returns how many sessions
#   Calls() -> a{su}                   how often each portal method was called ("Start",
#                                      "NotifyKeyboardKeysym", "RemoteDesktop.CreateSession",
#                                      "GlobalShortcuts.CreateSession", ...), plus "Dialog" (dialogs
#                                      shown) and "Restored" (starts granted by a token)
#   LiveSessions(s name) -> u          how many sessions of the interface live ("" for all)
#   RecordKeyTimes(s path)             from now on every key call appends a line to the file at
#                                      path: the monotonic clock's nanoseconds when the portal
#                                      took it, as `vantorel-phone send --times` prints them;
#                                      "" stops (so does Reset)
#   Away(u milliseconds)               the portal leaves the bus for a while, as one that starts
#                                      after the app at login: org.freedesktop.portal.Desktop
#                                      has no owner (its sessions end without Closed, as with
#                                      Restart) until it takes the name again with what it kept;
#                                      Reset brings it back at once
#   HoldKeys(b hold)                   while true, key calls get no answer and go nowhere yet,
#                                      as with a portal that hangs; false handles the held ones
#                                      in order (a Restart meanwhile drops them unanswered)
#   DeliverLate(u least, u most)       from now on the keys taken are held on their way to the
#                                      compositor, as a loaded desktop holds them: the call is
#                                      answered at once, the key waits with every key taken
#                                      after it, and the lot goes on together, in order, a
#                                      random least..most ms after the first of them; 0, 0:
#                                      at once (the default; Reset too). A session that ends
#                                      sends what it held first
#   CloseAfterPresses(u count)         the desktop ends the session (Closed) right after it
#                                      took the count-th key press from now, before any key
#                                      call after it; 0: never (the default)
#   Restart()                          the portal process starts again: it leaves the bus
#                                      (the owner of org.freedesktop.portal.Desktop changes,
#                                      no Closed is sent, mutter ends the sessions that this
#                                      connection made) and comes back with nothing kept
#
# Mutter 43, as found here, and kept as the desktop's backend keeps it (the stand-in hides no
# quirk of the compositor):
# - the key events of a session's first tens of milliseconds of typing are lost (mutter sets up
#   the virtual keyboard then and compiles a key map for Xwayland), however long ago the session
#   started; a lone modifier press and release, then a pause of about 100 ms, go first;
# - a keysym the layout lacks is dropped with a warning in mutter's log, and the call succeeds;
# - key calls answer at once, so nothing holds a sender back: thousands sent without waiting
#   for the answers arrive garbled (the target's own key repeat fires between a press and its
#   late release, and keys go missing); waiting for each answer gave 1,500-3,000 characters a
#   second here, intact.

import os
import random
import re
import sys
import time
import uuid
import xml.etree.ElementTree as ElementTree

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
GLOBAL_SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
INTROSPECTABLE = "org.freedesktop.DBus.Introspectable"
CONTROL_NAME = "dev.uzuvazi.vidurido.test.Portal"
CONTROL_PATH = "/dev/uzuvazi/vidurido/test/Portal"
MUTTER_NAME = "org.gnome.Mutter.RemoteDesktop"
MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop"
MUTTER_SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

KEYBOARD = 1
ALL_DEVICES = 7
TOKEN = re.compile(r"^[A-Za-z0-9_]+$")
SHORT_NAMES = {"RemoteDesktop": REMOTE_DESKTOP, "GlobalShortcuts": GLOBAL_SHORTCUTS}


def log(text):
    print("portal-standin: " + text, file=sys.stderr, flush=True)


class PortalError(dbus.DBusException):
    def __init__(self, name, text):
        super().__init__(text, name=name)


def access_denied(text):
    return PortalError("org.freedesktop.DBus.Error.AccessDenied", text)


def invalid_argument(text):
    return PortalError("org.freedesktop.portal.Error.InvalidArgument", text)


def failed(text):
    return PortalError("org.freedesktop.portal.Error.Failed", text)


def unknown_interface(interface):
    return PortalError("org.freedesktop.DBus.Error.UnknownMethod",
                       "No such interface \"%s\" on object at path %s" % (interface, PORTAL_PATH))


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


def send_signal(bus, destination, path, interface, name, signature, *args):
    """A signal to one peer only, as the portal sends its answers."""
    message = dbus.lowlevel.SignalMessage(path, interface, name)
    message.set_destination(destination)
    message.append(*args, signature=signature)
    bus.send_message(message)


class Request(dbus.service.Object):
    def __init__(self, portal, sender, token):
        self.portal = portal
        self.sender = sender
        self.path = "%s/request/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        self.open = True
        super().__init__(portal.bus, self.path)

    @dbus.service.method(REQUEST, in_signature="", out_signature="", sender_keyword="sender")
    def Close(self, sender=None):
        if sender != self.sender:
            raise access_denied("Not the request's owner")
        self.finish()

    def respond(self, response, results):
        if not self.open:
            return
        send_signal(self.portal.bus, self.sender, self.path, REQUEST, "Response", "ua{sv}",
                    dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        self.finish()

    def finish(self):
        if self.open:
            self.open = False
            self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, portal, interface, sender, token):
        self.portal = portal
        self.interface = interface
        self.sender = sender
        self.path = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        self.open = True
        # RemoteDesktop
        self.devices_asked = None
        self.persist_mode = 0
        self.restore_token = None
        self.started = False
        self.devices = 0
        self.mutter_session = None
        self.mutter_closed_match = None
        # GlobalShortcuts
        self.shortcuts = {}
        super().__init__(portal.bus, self.path)

    @dbus.service.method(SESSION, in_signature="", out_signature="", sender_keyword="sender")
    def Close(self, sender=None):
        if sender != self.sender:
            raise access_denied("Not the session's owner")
        self.portal.count("Close")
        self.end(notify=False)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SESSION and name == "version":
            return dbus.UInt32(1)
        raise PortalError("org.freedesktop.DBus.Error.InvalidArgs", "No such property")

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == SESSION:
            return dbus.Dictionary({"version": dbus.UInt32(1)}, signature="sv")
        return dbus.Dictionary({}, signature="sv")

    def end(self, notify):
        """The session ends; `notify`: the desktop ended it, so its owner is told."""
        if not self.open:
            return
        self.open = False
        self.portal.sessions.pop(self.path, None)
        self.portal.deliver_late()
        self.stop_mutter()
        if notify:
            send_signal(self.portal.bus, self.sender, self.path, SESSION, "Closed", "a{sv}",
                        dbus.Dictionary({}, signature="sv"))
        self.remove_from_connection()
        log("session %s closed%s" % (self.path, " by the desktop" if notify else ""))

    def start_mutter(self):
        mutter = self.portal.bus.get_object(MUTTER_NAME, MUTTER_PATH)
        path = mutter.CreateSession(dbus_interface=MUTTER_NAME)
        self.mutter_session = dbus.Interface(self.portal.bus.get_object(MUTTER_NAME, path), MUTTER_SESSION)
        self.mutter_closed_match = self.portal.bus.add_signal_receiver(
            self.on_mutter_closed, signal_name="Closed", dbus_interface=MUTTER_SESSION,
            bus_name=MUTTER_NAME, path=path)
        self.mutter_session.Start()

    def stop_mutter(self):
        if self.mutter_closed_match is not None:
            self.mutter_closed_match.remove()
            self.mutter_closed_match = None
        if self.mutter_session is not None:
            session, self.mutter_session = self.mutter_session, None
            try:
                session.Stop()
            except dbus.DBusException:
                pass  # already gone with the compositor

    def on_mutter_closed(self):
        self.mutter_closed_match = None
        self.mutter_session = None
        log("mutter ended the remote-desktop session of %s" % self.path)
        self.end(notify=True)

    def forward_key(self, method, value, pressed):
        """Sends a key on to mutter without waiting, in order, as the GNOME backend does."""
        if self.mutter_session is None:
            return
        message = dbus.lowlevel.MethodCallMessage(MUTTER_NAME, self.mutter_session.object_path,
                                                  MUTTER_SESSION, method)
        message.append(dbus.UInt32(value), dbus.Boolean(pressed), signature="ub")
        message.set_no_reply(True)
        self.portal.bus.send_message(message)


class Grant:
    def __init__(self, devices, mode, holder):
        self.devices = devices
        self.mode = mode
        self.holder = holder  # the connection a mode-1 grant lasts for
        self.state = "valid"


class ShortcutsPortal(dbus.service.Object):
    """org.freedesktop.portal.GlobalShortcuts, the base of the portal object: dbus-python finds a
    method by its Python name, and both interfaces have a CreateSession."""

    @dbus.service.method(GLOBAL_SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        return self.create_session(GLOBAL_SHORTCUTS, "GlobalShortcuts", options, sender)

    @dbus.service.method(GLOBAL_SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        self.require(GLOBAL_SHORTCUTS)
        self.count("BindShortcuts")
        session = self.session_of(session_handle, sender, GLOBAL_SHORTCUTS)
        request = self.request(sender, options)
        wanted = {str(shortcut_id): {str(k): str(v) for k, v in values.items()}
                  for shortcut_id, values in shortcuts}

        def answered(answer):
            if answer != 0:
                request.respond(answer, {})
                session.end(notify=True)
            elif session.open:
                session.shortcuts = wanted
                request.respond(0, {"shortcuts": self.shortcuts_result(session)})

        self.dialog(request, answered)
        return dbus.ObjectPath(request.path)

    @dbus.service.method(GLOBAL_SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session_handle, options, sender=None):
        self.require(GLOBAL_SHORTCUTS)
        self.count("ListShortcuts")
        session = self.session_of(session_handle, sender, GLOBAL_SHORTCUTS)
        request = self.request(sender, options)
        self.later(0, lambda: request.respond(0, {"shortcuts": self.shortcuts_result(session)}))
        return dbus.ObjectPath(request.path)


class Portal(ShortcutsPortal):
    def __init__(self, bus):
        self.bus = bus
        self.sessions = {}
        self.grants = {}
        self.watched = {}
        self.defaults()
        super().__init__(bus, PORTAL_PATH)

    def go_away(self, milliseconds):
        self.come_back()
        for session in list(self.sessions.values()):
            session.end(notify=False)
        self.bus.release_name(PORTAL_NAME)
        log("away for %d ms" % milliseconds)
        self.away = GLib.timeout_add(milliseconds, self.come_back)

    def come_back(self):
        if getattr(self, "away", None) is None:
            return False
        GLib.source_remove(self.away)
        self.away = None
        if self.bus.request_name(PORTAL_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != \
                dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
            log("%s was taken while away" % PORTAL_NAME)
        log("back on the bus")
        return False

    def defaults(self):
        self.versions = {REMOTE_DESKTOP: 2, GLOBAL_SHORTCUTS: 1}
        self.available_devices = ALL_DEVICES
        self.property_delays = {}
        self.answers = []
        self.delay_ms = 0
        self.granted_mask = 0xFFFFFFFF
        self.calls = {}
        self.token_counter = 0
        if getattr(self, "key_times", None) is not None:
            self.key_times.close()
        self.key_times = None
        self.release_keys()
        self.close_after_presses = 0
        self.deliver_late()
        self.late = (0, 0)

    def deliver_late(self):
        """Hands the keys held in late delivery on, in the order they were taken."""
        held, self.late_keys = getattr(self, "late_keys", []), []
        if getattr(self, "late_timer", None) is not None:
            GLib.source_remove(self.late_timer)
        self.late_timer = None
        for session, method, value, pressed in held:
            session.forward_key(method, value, pressed)
        return False

    def forward(self, session, method, value, pressed):
        if self.late == (0, 0):
            session.forward_key(method, value, pressed)
            return
        self.late_keys.append((session, method, value, pressed))
        if self.late_timer is None:
            self.late_timer = GLib.timeout_add(random.randint(*self.late), self.on_late_timer)

    def on_late_timer(self):
        self.late_timer = None
        return self.deliver_late()

    def release_keys(self):
        held, self.held_keys = getattr(self, "held_keys", None), None
        for call in held or []:
            call()

    def key_call(self, method, session_handle, sender, value, state, reply, error):
        def handle():
            try:
                session = self.keyboard_session(session_handle, sender, method)
                self.forward(session, method, value, state != 0)
            except dbus.DBusException as failure:
                error(failure)
                return
            reply()
            if state != 0 and self.close_after_presses > 0:
                self.close_after_presses -= 1
                if self.close_after_presses == 0:
                    session.end(notify=True)
        if self.held_keys is not None:
            self.held_keys.append(handle)
        else:
            handle()

    def count(self, what):
        self.calls[what] = self.calls.get(what, 0) + 1

    def require(self, interface):
        if self.versions.get(interface, 0) == 0:
            raise unknown_interface(interface)

    def token(self, options, key):
        value = options.get(key)
        if value is None:
            self.token_counter += 1
            return "t%d" % self.token_counter
        if not isinstance(value, str) or not TOKEN.match(value):
            raise invalid_argument("Invalid token")
        return str(value)

    def session_of(self, handle, sender, interface):
        session = self.sessions.get(str(handle))
        if session is None or session.sender != sender or session.interface != interface:
            raise access_denied("Invalid session")
        return session

    def watch(self, sender):
        """Sessions and mode-1 grants go with their owner's connection, as on a desktop."""
        if sender in self.watched:
            return

        def changed(owner):
            if owner:
                return
            self.watched.pop(sender).cancel()
            for session in [s for s in self.sessions.values() if s.sender == sender]:
                session.end(notify=False)
            for grant in self.grants.values():
                if grant.mode == 1 and grant.holder == sender and grant.state == "valid":
                    grant.state = "revoked"

        self.watched[sender] = self.bus.watch_name_owner(sender, changed)

    def request(self, sender, options):
        request = Request(self, sender, self.token(options, "handle_token"))
        return request

    def later(self, milliseconds, action):
        def run():
            action()
            return False

        GLib.timeout_add(milliseconds, run)

    def dialog(self, request, on_answer):
        """The desktop shows its dialog; the user answers after the delay."""
        self.count("Dialog")
        answer = self.answers.pop(0) if self.answers else 0
        self.later(self.delay_ms, lambda: on_answer(answer) if request.open else None)

    def create_session(self, interface, name, options, sender):
        """CreateSession of either interface; counted as "NAME.CreateSession"."""
        self.require(interface)
        self.count(name + ".CreateSession")
        request = self.request(sender, options)
        session = self.new_session(interface, sender, options)
        log("%s session %s for %s" % (name, session.path, sender))
        self.later(0, lambda: request.respond(0, {"session_handle": dbus.String(session.path)}))
        return dbus.ObjectPath(request.path)

    def new_session(self, interface, sender, options):
        self.watch(sender)
        token = self.token(options, "session_handle_token")
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        if path in self.sessions:
            raise failed("Session already exists")
        session = Session(self, interface, sender, token)
        self.sessions[path] = session
        return session

    # org.freedesktop.portal.RemoteDesktop

    @dbus.service.method(REMOTE_DESKTOP, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        return self.create_session(REMOTE_DESKTOP, "RemoteDesktop", options, sender)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session_handle, options, sender=None):
        self.require(REMOTE_DESKTOP)
        self.count("SelectDevices")
        session = self.session_of(session_handle, sender, REMOTE_DESKTOP)
        if session.started or session.devices_asked is not None:
            raise failed("Invalid state")
        request = self.request(sender, options)
        types = int(options.get("types", ALL_DEVICES))
        if types & ~ALL_DEVICES:
            raise invalid_argument("Unsupported device type")
        session.devices_asked = types
        if self.versions[REMOTE_DESKTOP] >= 2:
            mode = int(options.get("persist_mode", 0))
            if mode > 2:
                raise invalid_argument("Invalid persist mode")
            session.persist_mode = mode
            session.restore_token = options.get("restore_token")
        self.later(0, lambda: request.respond(0, {}))
        return dbus.ObjectPath(request.path)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        self.require(REMOTE_DESKTOP)
        self.count("Start")
        session = self.session_of(session_handle, sender, REMOTE_DESKTOP)
        if session.started or session.devices_asked is None:
            raise failed("Invalid state")
        request = self.request(sender, options)
        asked = session.devices_asked & self.available_devices
        grant = self.grants.get(str(session.restore_token)) if session.restore_token else None
        if grant is not None and grant.state == "valid":
            # Single use: the token is spent whether or not the start succeeds.
            grant.state = "used"
            self.count("Restored")
            self.later(0, lambda: self.grant_start(request, session, grant.devices & asked))
        else:
            def answered(answer):
                if answer != 0:
                    # As the portal does: a start that failed ends its session.
                    request.respond(answer, {})
                    session.end(notify=True)
                    return
                self.grant_start(request, session, asked & self.granted_mask)

            self.dialog(request, answered)
        return dbus.ObjectPath(request.path)

    def grant_start(self, request, session, devices):
        if not session.open or not request.open:
            return
        try:
            session.start_mutter()
        except dbus.DBusException as error:
            log("mutter refused a remote-desktop session: %s" % error)
            request.respond(2, {})
            session.end(notify=True)
            return
        session.started = True
        session.devices = devices
        results = {"devices": dbus.UInt32(devices)}
        if self.versions[REMOTE_DESKTOP] >= 2:
            results["clipboard_enabled"] = dbus.Boolean(False)
            if session.persist_mode in (1, 2):
                token = str(uuid.uuid4())
                self.grants[token] = Grant(devices, session.persist_mode, session.sender)
                results["restore_token"] = dbus.String(token)
        log("remote-desktop session %s started with devices %d" % (session.path, devices))
        request.respond(0, results)

    def keyboard_session(self, session_handle, sender, method):
        if self.key_times is not None:
            self.key_times.write("%d\n" % time.monotonic_ns())
            self.key_times.flush()
        self.require(REMOTE_DESKTOP)
        self.count(method)
        session = self.session_of(session_handle, sender, REMOTE_DESKTOP)
        if not session.started or not session.devices & KEYBOARD or session.mutter_session is None:
            raise access_denied("Session is not allowed to call %s methods" % method)
        return session

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state, sender=None, reply=None,
                              error=None):
        self.key_call("NotifyKeyboardKeycode", session_handle, sender, keycode, state, reply, error)

    @dbus.service.method(REMOTE_DESKTOP, in_signature="oa{sv}iu", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state, sender=None, reply=None,
                             error=None):
        self.key_call("NotifyKeyboardKeysym", session_handle, sender, keysym, state, reply, error)

    # GlobalShortcuts (the methods are in ShortcutsPortal)

    def shortcuts_result(self, session):
        return dbus.Array([dbus.Struct((dbus.String(shortcut_id), dbus.Dictionary(
            {"description": dbus.String(values.get("description", "")),
             "trigger_description": dbus.String(values.get("preferred_trigger", ""))}, signature="sv")))
            for shortcut_id, values in session.shortcuts.items()], signature="(sa{sv})")

    def activate(self, shortcut_id):
        fired = 0
        timestamp = dbus.UInt64(int(time.monotonic() * 1000))
        for session in list(self.sessions.values()):
            if session.interface != GLOBAL_SHORTCUTS or shortcut_id not in session.shortcuts:
                continue
            for signal in ("Activated", "Deactivated"):
                send_signal(self.bus, session.sender, PORTAL_PATH, GLOBAL_SHORTCUTS, signal, "osta{sv}",
                            dbus.ObjectPath(session.path), dbus.String(shortcut_id), timestamp,
                            dbus.Dictionary({}, signature="sv"))
            fired += 1
        return fired

    # org.freedesktop.DBus.Properties and Introspectable, minus the interfaces switched off

    def properties(self, interface):
        if interface == REMOTE_DESKTOP and self.versions[REMOTE_DESKTOP]:
            return {"AvailableDeviceTypes": dbus.UInt32(self.available_devices),
                    "version": dbus.UInt32(self.versions[REMOTE_DESKTOP])}
        if interface == GLOBAL_SHORTCUTS and self.versions[GLOBAL_SHORTCUTS]:
            return {"version": dbus.UInt32(self.versions[GLOBAL_SHORTCUTS])}
        return None

    def answer_properties(self, interface, produce, reply, error):
        """Answers a property read now, or after the interface's delay."""
        def run():
            try:
                reply(produce())
            except dbus.DBusException as failure:
                error(failure)

        delay = self.property_delays.get(interface, 0)
        if delay:
            self.later(delay, run)
        else:
            run()

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v", async_callbacks=("reply", "error"))
    def Get(self, interface, name, reply, error):
        def value():
            values = self.properties(interface)
            if values is None or name not in values:
                raise PortalError("org.freedesktop.DBus.Error.InvalidArgs",
                                  "No such interface \"%s\"" % interface if values is None
                                  else "No such property \"%s\"" % name)
            return values[name]

        self.answer_properties(interface, value, reply, error)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}", async_callbacks=("reply", "error"))
    def GetAll(self, interface, reply, error):
        def value():
            values = self.properties(interface)
            if values is None:
                raise PortalError("org.freedesktop.DBus.Error.InvalidArgs",
                                  "No such interface \"%s\"" % interface)
            return dbus.Dictionary(values, signature="sv")

        self.answer_properties(interface, value, reply, error)

    @dbus.service.method(INTROSPECTABLE, in_signature="", out_signature="s", path_keyword="object_path",
                         connection_keyword="connection")
    def Introspect(self, object_path, connection):
        text = dbus.service.Object.Introspect(self, object_path, connection)
        root = ElementTree.fromstring(text.split("\n", 2)[2] if text.startswith("<!DOCTYPE") else text)
        for element in list(root.findall("interface")):
            name = element.get("name")
            if name in self.versions and self.versions[name] == 0:
                root.remove(element)
            elif name in self.versions:
                for prop in (self.properties(name) or {}):
                    ElementTree.SubElement(element, "property", name=prop, type="u", access="read")
        return ElementTree.tostring(root, encoding="unicode")


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        self.portal = portal
        super().__init__(bus, CONTROL_PATH)

    @staticmethod
    def interface_of(name):
        if name not in SHORT_NAMES:
            raise invalid_argument("unknown interface %s" % name)
        return SHORT_NAMES[name]

    def close_sessions(self, interface):
        closing = [s for s in self.portal.sessions.values() if interface in ("", s.interface)]
        for session in closing:
            session.end(notify=True)
        return len(closing)

    @dbus.service.method(CONTROL_NAME, in_signature="", out_signature="")
    def Reset(self):
        self.portal.come_back()
        self.close_sessions("")
        self.portal.grants.clear()
        self.portal.defaults()

    @dbus.service.method(CONTROL_NAME, in_signature="u", out_signature="")
    def QueueAnswer(self, response):
        if response > 2:
            raise invalid_argument("responses are 0, 1 or 2")
        self.portal.answers.append(int(response))

    @dbus.service.method(CONTROL_NAME, in_signature="u", out_signature="")
    def SetDialogDelay(self, milliseconds):
        self.portal.delay_ms = int(milliseconds)

    @dbus.service.method(CONTROL_NAME, in_signature="u", out_signature="")
    def SetGrantedDevices(self, mask):
        self.portal.granted_mask = int(mask)

    @dbus.service.method(CONTROL_NAME, in_signature="su", out_signature="")
    def SetInterface(self, name, version):
        interface = self.interface_of(name)
        if version > (2 if interface == REMOTE_DESKTOP else 1):
            raise invalid_argument("no such version of %s" % name)
        self.portal.versions[interface] = int(version)

    @dbus.service.method(CONTROL_NAME, in_signature="u", out_signature="")
    def SetAvailableDeviceTypes(self, mask):
        self.portal.available_devices = int(mask)

    @dbus.service.method(CONTROL_NAME, in_signature="su", out_signature="")
    def DelayProperties(self, name, milliseconds):
        self.portal.property_delays[self.interface_of(name)] = int(milliseconds)

    @dbus.service.method(CONTROL_NAME, in_signature="s", out_signature="u")
    def CloseSessions(self, name):
        return dbus.UInt32(self.close_sessions(self.interface_of(name) if name else ""))

    @dbus.service.method(CONTROL_NAME, in_signature="", out_signature="u")
    def RevokeGrants(self):
        revoked = 0
        for grant in self.portal.grants.values():
            if grant.state == "valid":
                grant.state = "revoked"
                revoked += 1
        return dbus.UInt32(revoked)

    @dbus.service.method(CONTROL_NAME, in_signature="s", out_signature="s")
    def TokenState(self, token):
        grant = self.portal.grants.get(str(token))
        return grant.state if grant is not None else "unknown"

    @dbus.service.method(CONTROL_NAME, in_signature="s", out_signature="u")
    def ActivateShortcut(self, shortcut_id):
        return dbus.UInt32(self.portal.activate(str(shortcut_id)))

    @dbus.service.method(CONTROL_NAME, in_signature="", out_signature="a{su}")
    def Calls(self):
        return dbus.Dictionary({k: dbus.UInt32(v) for k, v in self.portal.calls.items()}, signature="su")

    @dbus.service.method(CONTROL_NAME, in_signature="s", out_signature="u")
    def LiveSessions(self, name):
        interface = self.interface_of(name) if name else ""
        return dbus.UInt32(sum(1 for s in self.portal.sessions.values() if interface in ("", s.interface)))

    @dbus.service.method(CONTROL_NAME, in_signature="s", out_signature="")
    def RecordKeyTimes(self, path):
        if self.portal.key_times is not None:
            self.portal.key_times.close()
        self.portal.key_times = open(str(path), "a") if path else None

    @dbus.service.method(CONTROL_NAME, in_signature="u", out_signature="")
    def Away(self, milliseconds):
        self.portal.go_away(int(milliseconds))

    @dbus.service.method(CONTROL_NAME, in_signature="u", out_signature="")
    def CloseAfterPresses(self, count):
        self.portal.close_after_presses = int(count)

    @dbus.service.method(CONTROL_NAME, in_signature="uu", out_signature="")
    def DeliverLate(self, least, most):
        if least > most:
            raise invalid_argument("least is more than most")
        self.portal.deliver_late()
        self.portal.late = (int(least), int(most))

    @dbus.service.method(CONTROL_NAME, in_signature="b", out_signature="")
    def HoldKeys(self, hold):
        if hold:
            if self.portal.held_keys is None:
                self.portal.held_keys = []
        else:
            self.portal.release_keys()

    @dbus.service.method(CONTROL_NAME, in_signature="", out_signature="")
    def Restart(self):
        log("restarting")
        # After the reply has gone out: the same process, a new bus connection.
        self.portal.later(50, lambda: os.execv(sys.executable, [sys.executable] + sys.argv))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    Control(bus, portal)
    for name in (PORTAL_NAME, CONTROL_NAME):
        if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
            log("%s is already taken on this bus" % name)
            return 1
    log("ready on %s" % bus.get_unique_name())
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
