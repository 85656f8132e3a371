"""A stand-in for systemd-logind on a private message bus, for benchmarks
that measure Quillon where logind answers its sleep inhibitor calls. It owns
"org.freedesktop.login1", answers each "Inhibit" call with one end of a new
pipe (logind hands out one end of a FIFO) and drops the inhibitor when the
caller closes that end. On SIGTERM it prints how many calls it answered.

Run with the system's python3, whose GObject bindings (python3-gi) it needs:
    /usr/bin/python3 scripts/bench_logind.py <bus address>
"""
import os
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name='org.freedesktop.login1.Manager'>
<method name='Inhibit'>
<arg type='s' name='what' direction='in'/><arg type='s' name='who' direction='in'/>
<arg type='s' name='why' direction='in'/><arg type='s' name='mode' direction='in'/>
<arg type='h' name='pipe_fd' direction='out'/>
</method></interface></node>"""

calls = 0


def dropped(fd, condition):
    """The caller closed its end: the inhibitor goes."""
    os.close(fd)
    return False


def method_call(connection, sender, path, interface, method, parameters, invocation):
    global calls
    if method != "Inhibit":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    calls += 1
    theirs, ours = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(theirs)
    os.close(theirs)
    invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
    GLib.io_add_watch(ours, GLib.PRIORITY_DEFAULT, GLib.IO_ERR | GLib.IO_HUP, dropped)


def main():
    loop = GLib.MainLoop()
    connection = Gio.DBusConnection.new_for_address_sync(sys.argv[1],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/login1", node.interfaces[0], method_call, None, None)
    owned = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        GLib.Variant("(su)", ("org.freedesktop.login1", 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
    if owned.unpack()[0] != 1:
        sys.exit("cannot own org.freedesktop.login1")
    print("ready", flush=True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    print("Inhibit calls: %d" % calls, flush=True)


main()
