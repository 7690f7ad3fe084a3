#!/usr/bin/python3
"""What the front end's eslint gate reads after a change: the files added or changed since a git
revision and every file that imports one of them, directly or through other files (the Svelte
rules that read types, no-unused-props among them, see the types a component imports; the other
rules read a file alone). A changed setting that every file reads (eslint's, TypeScript's, Svelte's,
a declaration file, the installed packages) means every file.

Usage: scripts/frontend_lint_scope.py BASE
Prints "all", or the files to lint (paths relative to frontend/), one per line, possibly none.
"""
import os
import re
import subprocess
import sys

FRONTEND = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'frontend')
LINTED = ('.js', '.mjs', '.cjs', '.ts', '.mts', '.cts', '.svelte')
# Read by every file's lint, or the packages that lint it.
EVERYTHING = {'eslint.config.js', 'svelte.config.js', 'tsconfig.json', 'package.json', 'package-lock.json'}
# Where eslint.config.js says nothing is read.
IGNORED = ('build/', '.svelte-kit/', 'node_modules/', 'test-results/')
# `from '...'`, `import '...'` and `import('...')`.
SPECIFIER = re.compile(r"""(?:\bfrom|\bimport)\s*\(?\s*(['"])([^'"\n]+)\1""")
# What a specifier without an extension, or with a compiled one, may name.
SUFFIXES = ('', '.ts', '.js', '.svelte', '.svelte.ts', '.svelte.js', '/index.ts', '/index.js')


def git(*args):
    return subprocess.run(['git', *args], cwd=FRONTEND, check=True, capture_output=True, text=True).stdout


def changed_since(base):
    # Without rename detection a moved file shows at both names, so the importers of the old one
    # are linted too.
    out = git('diff', '-z', '--name-only', '--no-renames', '--relative', base, '--', '.')
    return [p for p in out.split('\0') if p]


def targets(importer, spec, files):
    if spec.startswith('$lib/'):
        stem = 'src/lib/' + spec[len('$lib/'):]
    elif spec.startswith('./') or spec.startswith('../'):
        stem = os.path.normpath(os.path.join(os.path.dirname(importer), spec))
    else:
        return []  # a package
    stem = stem.split('?')[0]
    names = [stem + s for s in SUFFIXES]
    if stem.endswith('.js'):
        names.append(stem[:-3] + '.ts')
    if stem.endswith('.grammar.terms'):
        names.append(stem[: -len('.terms')])  # the term names the grammar plug-in makes of a grammar
    return [n for n in names if n in files]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    changed = changed_since(sys.argv[1])
    if any(p in EVERYTHING or p.endswith('.d.ts') for p in changed):
        print('all')
        return
    files = set(p for p in git('ls-files', '-z').split('\0') if p)
    # A removed file is no longer listed, but its importers still name it.
    named = files | set(changed)
    importers = {}
    for f in files:
        if not f.endswith(LINTED):
            continue
        try:
            with open(os.path.join(FRONTEND, f), encoding='utf-8', errors='replace') as text:
                source = text.read()
        except OSError:
            continue
        for _, spec in SPECIFIER.findall(source):
            for t in targets(f, spec, named):
                importers.setdefault(t, set()).add(f)
    wanted, queue = set(), list(changed)
    while queue:
        f = queue.pop()
        if f in wanted:
            continue
        wanted.add(f)
        queue.extend(importers.get(f, ()))
    for f in sorted(wanted):
        if f in files and f.endswith(LINTED) and not f.startswith(IGNORED):
            print(f)


if __name__ == '__main__':
    main()
