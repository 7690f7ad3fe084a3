#!/usr/bin/env python3
"""Writes the list of the program's exports: the symbols its modules (module_loader.hpp) bind to.

usage: module_exports.py NM OUTPUT MODULE...
Every name in a module's dynamic symbol table that its own libraries do not define is listed: the
ones it leaves undefined, which the program must define, and the ones it defines itself (an inline
function's static, a template's static member), which the program may define too. The linker
exports those the program defines, so a module uses the program's logging, channels and state
instead of copies, as when every symbol was exported. The program exports nothing else: its dynamic
symbol table stays small (it is read whole at every start) and a library it opens (a PKCS#11 or
security-key provider) cannot bind to its insides. A name the module defines is written as a
pattern matching only that name, so that one the program lacks passes without a warning.
"""
import sys

from check_modules import libraries, run


def symbols(nm, path, *options):
    """(kind, name) of each entry of the dynamic symbol table."""
    entries = []
    for line in run(nm, '-D', *options, path).splitlines():
        parts = line.split()
        if len(parts) >= 2:
            entries.append((parts[-2], parts[-1].split('@')[0]))
    return entries


def main():
    nm, output, modules = sys.argv[1], sys.argv[2], sys.argv[3:]
    needed, own = set(), set()
    for module in modules:
        provided = set()
        for lib in libraries(module):
            provided |= {name for _, name in symbols(nm, lib, '--defined-only')}
        for kind, name in symbols(nm, module):
            if name in provided:
                continue
            (needed if kind in ('U', 'w', 'v') else own).add(name)
    own -= needed
    lines = [f'  {name};\n' for name in sorted(needed)]
    lines += [f'  {name[:-1]}[{name[-1]}];\n' for name in sorted(own)]
    text = '{\n' + ''.join(lines) + '};\n'
    try:
        with open(output) as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, 'w') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
