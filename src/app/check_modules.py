#!/usr/bin/env python3
"""Checks the program's link boundary with its modules (module_loader.hpp).

usage: check_modules.py PROGRAM MODULE...
- The program itself needs none of the libraries its modules exist for (GTK, WebKitGTK, FreeRDP),
  and `PROGRAM --headless` (on a fresh profile, once it serves its page) has none of them mapped.
- Every symbol a module leaves undefined is defined by the program (which exports the symbols its
  modules name), by a library the program loads or by a library the module needs, so that opening
  the module (all symbols bound at once) succeeds.
- Every symbol a module defines that the program defines too (an inline function's static, a
  template's static member) is exported by the program, so that the module binds to the program's
  copy instead of keeping a second one.
- The program exports nothing else of its own: each symbol in its dynamic table is named by a module
  or defined by a library it loads (which the linker exports to keep one copy).
Prints what is wrong and exits 1; exits 0 when both hold.
"""
import os
import re
import selectors
import subprocess
import sys
import tempfile
import time

MODULE_ONLY = re.compile(r'lib(freerdp|winpr|webkit2gtk|javascriptcoregtk|gtk-3|gdk-3|ayatana-appindicator)')


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def needed(path):
    return re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]', run('readelf', '-d', path))


CACHE = {}


def defined(path):
    if path in CACHE:
        return CACHE[path]
    names = set()
    for line in run('nm', '-D', '--defined-only', path).splitlines():
        parts = line.split()
        if len(parts) >= 3:
            names.add(parts[2].split('@')[0])
    CACHE[path] = names
    return names


def shareable_definitions(path):
    """The names `path` defines in its full symbol table with default visibility, local ones
    included (a program's weak or unique definition that it does not export becomes local to it);
    hidden ones (the program's own entry points that open a module) are left out."""
    names = set()
    for line in run('readelf', '-sW', path).splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name; a binding of the OS's range reads "<OS specific>: 10".
        if len(parts) < 8 or not parts[0].endswith(':') or parts[-2] in ('UND', 'ABS', 'Ndx'):
            continue
        if parts[-3] == 'DEFAULT' and parts[3] in ('FUNC', 'OBJECT', 'TLS', 'IFUNC'):
            names.add(parts[-1].split('@')[0])
    return names


def dynamic_names(path):
    names = set()
    for line in run('nm', '-D', path).splitlines():
        parts = line.split()
        if parts:
            names.add(parts[-1].split('@')[0])
    return names


def undefined_strong(path):
    names = set()
    for line in run('nm', '-D', '--undefined-only', path).splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == 'U':
            names.add(parts[1].split('@')[0])
    return names


def libraries(path):
    # "libx.so => /path (0x...)", and the dynamic loader as "/path (0x...)".
    return re.findall(r'(?:=> |^\s*)(/\S+) \(', run('ldd', path), re.M)


def headless_mappings(program):
    """The module-only libraries mapped by `program --headless` once it printed its page address."""
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env.update(HOME=home, XDG_DATA_HOME=f'{home}/data', XDG_CONFIG_HOME=f'{home}/config',
                   XDG_CACHE_HOME=f'{home}/cache', XDG_RUNTIME_DIR=home)
        child = subprocess.Popen([program, '--headless'], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        try:
            sel = selectors.DefaultSelector()
            sel.register(child.stdout, selectors.EVENT_READ)
            out = b''
            deadline = time.monotonic() + 60
            while not re.search(rb'https?://127\.0\.0\.1:\d+', out):
                left = deadline - time.monotonic()
                if left <= 0 or child.poll() is not None:
                    return [f'{program} --headless printed no page address: {out[-300:]!r}']
                if sel.select(left):
                    out += os.read(child.stdout.fileno(), 4096)
            with open(f'/proc/{child.pid}/maps') as maps:
                names = {line.split()[-1] for line in maps if '/' in line}
            return sorted(f'{program} --headless maps {n}' for n in names
                          if MODULE_ONLY.match(os.path.basename(n)))
        finally:
            child.kill()
            child.wait()


def main():
    program, modules = sys.argv[1], sys.argv[2:]
    problems = []
    for lib in needed(program):
        if MODULE_ONLY.match(lib):
            problems.append(f'{program} needs {lib}, which only its modules may load')
    problems += headless_mappings(program)
    own_exports = defined(program)
    exported = set(own_exports)
    for lib in libraries(program):
        exported |= defined(lib)
    program_defines = shareable_definitions(program)
    named = set()
    for module in modules:
        available = set(exported)
        module_libs = set()
        for lib in libraries(module):
            module_libs |= defined(lib)
        available |= module_libs
        missing = sorted(undefined_strong(module) - available)
        for name in missing[:40]:
            problems.append(f'{module} needs {name}, which neither the program nor its libraries define')
        if len(missing) > 40:
            problems.append(f'... and {len(missing) - 40} more symbols of {module}')
        names = dynamic_names(module)
        named |= names
        copies = sorted((defined(module) - module_libs) & program_defines - own_exports)
        for name in copies[:40]:
            problems.append(f'{module} defines {name}, which the program defines too and does not export')
        if len(copies) > 40:
            problems.append(f'... and {len(copies) - 40} more copies in {module}')
    from_libraries = set()
    for lib in libraries(program):
        from_libraries |= defined(lib)
    extra = sorted(own_exports - named - from_libraries)
    for name in extra[:40]:
        problems.append(f'{program} exports {name}, which no module names')
    if len(extra) > 40:
        problems.append(f'... and {len(extra) - 40} more exports of {program}')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
