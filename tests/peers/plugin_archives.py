#!/usr/bin/python3
"""Writes the plug-in archives the marketplace tests install and unpack, made with zipfile.

    plugin_archives.py OUTDIR

Each archive is OUTDIR/<name>.zip:
  good       plugin.toml (id "demo"), main.lua, lib/ with lib/util.lua, deep/er/x.lua (no folder entries)
  good2      a second version of "demo": plugin.toml and main.lua only
  other_id   a manifest naming the id "other"
  bad_toml   a manifest of "demo" that is no TOML
  hooked     a third version of "demo" that hears "session:connected" and prints as it is unloaded
  rooted     /plugin.toml, ./main.lua and a/../b.lua
  nested     myplugin/plugin.toml, myplugin/main.lua
  link       plugin.toml, then a symbolic link by its Unix attributes, then main.lua
  dos_attrs  plugin.toml made on a DOS host with attributes whose upper half looks like a link
  dotdot     ../evil.lua
  dev_<n>    one entry with a refused name: con.lua, aux, COM1.txt, nul.tar.gz, "name."
  accepted   console.lua, .hidden, COM10 and plugin.toml
  cp437      plugin.toml and "caf\\x82.lua" stored as raw code page 437 bytes (no UTF-8 flag)
  crc        plugin.toml and a stored main.lua whose bytes were changed after writing
  bomb       plugin.toml and 65 MiB of zeros, deflated
  many       10,001 empty files
  empty      no entries
"""
import os
import sys
import zipfile

MANIFEST = 'id = "{id}"\nname = "Demo"\nversion = "{version}"\n'


def write(out, name, entries):
    """entries: (ZipInfo or name, bytes) pairs."""
    path = os.path.join(out, name + ".zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            z.writestr(info, data)
    return path


def info(name, system=3, mode=0o100644, attrs=None, compress=zipfile.ZIP_DEFLATED):
    i = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    i.create_system = system
    i.external_attr = attrs if attrs is not None else mode << 16
    i.compress_type = compress
    return i


def patch(path, old, new):
    with open(path, "rb") as f:
        data = f.read()
    assert len(old) == len(new) and data.count(old) >= 1
    with open(path, "wb") as f:
        f.write(data.replace(old, new))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    demo = MANIFEST.format(id="demo", version="1.0.0").encode()
    write(out, "good", [(info("plugin.toml"), demo), (info("main.lua"), b"function on_init() end\n"),
                        (info("lib/", mode=0o40755), b""), (info("lib/util.lua"), b"return {}\n"),
                        (info("deep/er/x.lua"), b"-- x\n")])
    write(out, "good2", [(info("plugin.toml"), MANIFEST.format(id="demo", version="2.0.0").encode()),
                         (info("main.lua"), b"-- two\n")])
    write(out, "other_id", [(info("plugin.toml"), MANIFEST.format(id="other", version="1.0.0").encode()),
                            (info("main.lua"), b"\n")])
    write(out, "bad_toml", [(info("plugin.toml"), b'id = "demo"\nname = \n'), (info("main.lua"), b"\n")])
    write(out, "hooked", [(info("plugin.toml"), (MANIFEST.format(id="demo", version="3.0.0") +
                                                 'hooks = ["session:connected"]\n').encode()),
                          (info("main.lua"), b'function on_session_connected() end\n'
                                             b'function on_unload() print("demo unloading") end\n')])
    write(out, "rooted", [(info("/plugin.toml"), demo), (info("./main.lua"), b"\n"), (info("a/../b.lua"), b"b\n")])
    write(out, "nested", [(info("myplugin/plugin.toml"), demo), (info("myplugin/main.lua"), b"\n")])
    write(out, "link", [(info("plugin.toml"), demo), (info("harmless", mode=0o120777), b"/etc/passwd"),
                        (info("main.lua"), b"\n")])
    write(out, "dos_attrs", [(info("plugin.toml", system=0, attrs=(0o120777 << 16) | 0x20), demo)])
    write(out, "dotdot", [(info("../evil.lua"), b"evil\n")])
    for n, name in enumerate(["con.lua", "aux", "COM1.txt", "nul.tar.gz", "name."]):
        write(out, f"dev_{n}", [(info(name), b"x\n")])
    write(out, "accepted", [(info("console.lua"), b"\n"), (info(".hidden"), b"\n"), (info("COM10"), b"\n"),
                            (info("plugin.toml"), demo)])
    path = write(out, "cp437", [(info("plugin.toml"), demo), (info("cafX.lua"), b"-- cafe\n")])
    patch(path, b"cafX.lua", b"caf\x82.lua")
    path = write(out, "crc", [(info("plugin.toml"), demo),
                              (info("main.lua", compress=zipfile.ZIP_STORED), b"print('original text')\n")])
    patch(path, b"print('original text')", b"print('changed! text')")
    write(out, "bomb", [(info("plugin.toml"), demo), (info("zeros.bin"), b"\0" * (65 * 1024 * 1024))])
    write(out, "many", [(info(f"f{n}"), b"") for n in range(10001)])
    write(out, "empty", [])


if __name__ == "__main__":
    main()
