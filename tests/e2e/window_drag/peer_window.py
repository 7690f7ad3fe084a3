#!/usr/bin/python3
"""Another program's window for the drag tests: its left half takes drops of files (the URIs it
receives are written, one a line, to the file named first); its right half is a drag source of
the local file named second. Prints "ready" once shown. Run with Debian's python3 (GTK through gi)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

received_file, offered_file = sys.argv[1], sys.argv[2]

window = Gtk.Window(title="Drag peer")
window.set_default_size(340, 300)
window.move(930, 200)
box = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, homogeneous=True)
window.add(box)

target = Gtk.EventBox()
target.add(Gtk.Label(label="drop here"))
target.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
target.drag_dest_add_uri_targets()


def on_received(_widget, _context, _x, _y, data, _info, _time):
    with open(received_file, "a") as out:
        for uri in data.get_uris():
            out.write(uri + "\n")


target.connect("drag-data-received", on_received)
box.pack_start(target, True, True, 0)

source = Gtk.EventBox()
source.add(Gtk.Label(label="drag me"))
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()


def on_get(_widget, _context, data, _info, _time):
    data.set_uris([GLib.filename_to_uri(offered_file, None)])


source.connect("drag-data-get", on_get)
box.pack_start(source, True, True, 0)

window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.idle_add(lambda: print("ready", flush=True) and False)
Gtk.main()
