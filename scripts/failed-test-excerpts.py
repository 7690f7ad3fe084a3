#!/usr/bin/env python3
"""Prints, for each test CTest recorded as failed, the lines around its failures.

  failed-test-excerpts.py BUILD_DIR [LINES]

Reads BUILD_DIR/Testing/Temporary/LastTest.log and LastTestsFailed.log. For a test whose output
holds gtest "Failure" lines or a shell test's "FAIL ..." lines, each of them with the few lines after
it; otherwise the end of its output. At most LINES lines (default 24) per test, so that the end of a CI log says why.
"""
import pathlib
import re
import sys


def sections(log_text):
    """Yields (test name, output lines) for each test in a LastTest.log."""
    pattern = re.compile(r'^\d+/\d+ Test: (.+)$', re.M)
    starts = list(pattern.finditer(log_text))
    for i, match in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(log_text)
        body = log_text[match.end():end]
        out_at = body.find('Output:\n')
        if out_at >= 0:
            body = body[out_at + len('Output:\n'):]
        body = body.split('<end of output>')[0]
        yield match.group(1).strip(), body.splitlines()


def excerpt(lines, limit):
    marks = [i for i, line in enumerate(lines) if ': Failure' in line or line.startswith('FAIL ')
             or 'terminate called' in line or 'Sanitizer' in line or 'timed out' in line.lower()]
    if not marks:
        return [line for line in lines if line.strip() and not set(line) <= set('-')][-limit:]
    picked = []
    for at in marks:
        for line in lines[at:at + 6]:
            if len(picked) >= limit:
                return picked
            picked.append(line)
    return picked


def main():
    build = pathlib.Path(sys.argv[1])
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    temporary = build / 'Testing' / 'Temporary'
    failed_file = temporary / 'LastTestsFailed.log'
    log_file = temporary / 'LastTest.log'
    if not failed_file.exists() or not log_file.exists():
        return
    failed = {line.split(':', 1)[1].strip() for line in failed_file.read_text().splitlines() if ':' in line}
    text = log_file.read_text(errors='replace')
    for name, lines in sections(text):
        if name not in failed:
            continue
        print(f'   -- {name}:')
        for line in excerpt(lines, limit):
            print(f'      {line[:300]}')


if __name__ == '__main__':
    main()
