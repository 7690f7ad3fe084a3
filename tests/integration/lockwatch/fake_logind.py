#!/usr/bin/python3
"""A stand-in for systemd-logind on a private bus: one session whose Lock signal, whose
LockedHint property change (PropertiesChanged) and the manager's PrepareForSleep signal are
sent on request through a control interface."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
SESSION_PATH = "/org/freedesktop/login1/session/_31"
CONTROL = "org.example.FakeLogin1.Control"


class Session(dbus.service.Object):
    locked_hint = False

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name == "LockedHint":
            return dbus.Boolean(self.locked_hint)
        raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set_locked_hint(self, value):
        self.locked_hint = bool(value)
        # Another property in the same signal, as logind sends them, must not confuse the reader.
        self.PropertiesChanged(
            "org.freedesktop.login1.Session",
            {"IdleHint": dbus.Boolean(False), "LockedHint": dbus.Boolean(self.locked_hint)},
            dbus.Array([], signature="s"),
        )

    @dbus.service.signal("org.freedesktop.login1.Session")
    def Lock(self):
        pass

    @dbus.service.signal("org.freedesktop.login1.Session")
    def Unlock(self):
        pass


class Manager(dbus.service.Object):
    def __init__(self, bus, session, loop):
        super().__init__(bus, MANAGER_PATH)
        self.session = session
        self.loop = loop

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method(CONTROL)
    def EmitLock(self):
        self.session.Lock()

    @dbus.service.method(CONTROL)
    def EmitUnlock(self):
        self.session.Unlock()

    @dbus.service.method(CONTROL, in_signature="b")
    def EmitLockedHint(self, value):
        self.session.set_locked_hint(value)

    @dbus.service.method(CONTROL)
    def EmitOtherPropertyChange(self):
        self.session.PropertiesChanged(
            "org.freedesktop.login1.Session", {"IdleHint": dbus.Boolean(True)}, dbus.Array([], signature="s")
        )

    @dbus.service.method(CONTROL, in_signature="b")
    def EmitPrepareForSleep(self, start):
        self.PrepareForSleep(start)

    @dbus.service.method(CONTROL)
    def Quit(self):
        GLib.idle_add(self.loop.quit)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    loop = GLib.MainLoop()
    session = Session(bus, SESSION_PATH)
    Manager(bus, session, loop)
    _name = dbus.service.BusName(BUS_NAME, bus)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
