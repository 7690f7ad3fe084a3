#!/usr/bin/env python3
"""The include-layer check (scripts/check-include-layers.py) on small source trees: a sound tree
passes, and each case below breaks it in one way and must fail with its own message. The real tree
(the root given as the first argument) passes.

usage: include_layers_test.py PROJECT_ROOT
"""

from __future__ import annotations

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
CHECK = ROOT / "scripts" / "check-include-layers.py"

# A sound tree: two domain folders, the state, the command layer and one area of it.
SOUND: dict[str, str] = {
    "src/core/layer.txt": "# the basics\n",
    "src/core/result.hpp": "#pragma once\n#include <string>\n",
    "src/net/layer.txt": "# requests\ncore\n",
    "src/net/CMakeLists.txt": "# requests\nquorv_module(net SOURCES http.cpp\n  DEPS quorv_core Boost::json)\n",
    "src/core/CMakeLists.txt": "quorv_module(core SOURCES result.cpp)\n",
    "src/crypto/CMakeLists.txt": "quorv_module(crypto SOURCES random.cpp DEPS quorv_core)\n",
    "src/net/http.hpp": '#pragma once\n#include "core/result.hpp"\n',
    "src/crypto/layer.txt": "core\n",
    "src/crypto/random.hpp": '#pragma once\n#include "core/result.hpp"\n',
    "src/vault/layer.txt": "core\n",
    "src/vault/internals.hpp": "#pragma once\n",
    "src/vault/manager.cpp": '#include "vault/internals.hpp"\n',
    "src/state/layer.txt": "core net\n",
    "src/state/app_state.hpp": '#pragma once\n#include "net/http.hpp"\n',
    "src/ipc/layer.txt": "core state\n",
    "src/ipc/command_entry.hpp": '#pragma once\n#include "state/app_state.hpp"\n',
    "src/ipc/demo/layer.txt": "ipc net\n",
    "src/ipc/demo/commands.cpp": '#include "ipc/command_entry.hpp"\n#include "net/http.hpp"\n',
}

# name, files added to (or replaced in) the sound tree, a part of the message the check must print
BROKEN: list[tuple[str, dict[str, str], str]] = [
    ("upward include from a domain folder",
     {"src/net/session.cpp": '#include "state/app_state.hpp"\n'},
     "src/net/session.cpp:1: src/net must not include src/state, a layer above it"),
    ("undeclared include between domain folders",
     {"src/net/sign.cpp": '#include "core/result.hpp"\n#include "crypto/random.hpp"\n'},
     "src/net/sign.cpp:2: src/net includes src/crypto (\"crypto/random.hpp\"), which src/net/layer.txt does not declare"),
    ("folder without a declaration",
     {"src/wild/thing.cpp": '#include "core/result.hpp"\n'},
     "src/wild has no layer.txt"),
    ("area including another area undeclared",
     {"src/ipc/other/layer.txt": "ipc\n", "src/ipc/other/x.cpp": '#include "ipc/demo/commands.cpp"\n'},
     "src/ipc/other includes src/ipc/demo"),
    ("upward declaration",
     {"src/net/layer.txt": "core state\n"},
     "src/net/layer.txt: \"state\" is a layer above src/net"),
    ("declaration naming no folder",
     {"src/net/layer.txt": "core nowhere\n"},
     "src/net/layer.txt: \"nowhere\" is no folder of src/"),
    ("cycle of declared includes",
     {"src/net/layer.txt": "core crypto\n", "src/net/sign.cpp": '#include "crypto/random.hpp"\n',
      "src/crypto/layer.txt": "core net\n", "src/crypto/tls.cpp": '#include "net/http.hpp"\n'},
     "the folders src/crypto, src/net include each other (a cycle)"),
    ("library linking an undeclared folder's library",
     {"src/net/CMakeLists.txt": "quorv_module(net SOURCES http.cpp\n  DEPS quorv_core # and signing\n       quorv_crypto)\n"},
     "src/net: quorv_net links quorv_crypto of src/crypto, which src/net/layer.txt does not declare"),
    ("private header from another folder",
     {"src/net/peek.cpp": '#include "vault/internals.hpp"\n'},
     "src/net/peek.cpp:1: \"vault/internals.hpp\" is private to src/vault"),
]


def run_check(root: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, timeout=120)


def lay_out(root: Path, files: dict[str, str]) -> None:
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


class IncludeLayers(unittest.TestCase):
    def test_sound_tree_passes(self) -> None:
        with tempfile.TemporaryDirectory() as tmp:
            lay_out(Path(tmp), SOUND)
            result = run_check(Path(tmp))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("include-layer check passed", result.stdout)

    def test_each_broken_tree_fails_with_its_message(self) -> None:
        for name, files, message in BROKEN:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                lay_out(Path(tmp), {**SOUND, **files})
                result = run_check(Path(tmp))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("include-layer check FAILED", result.stderr)
                self.assertIn(message, result.stderr)

    def test_a_new_area_passes(self) -> None:
        # The area scripts/new-area.sh lays out, added to the real tree, passes as it is written.
        with tempfile.TemporaryDirectory() as tmp:
            copy = Path(tmp)
            for folder in ("src", "scripts"):
                shutil.copytree(ROOT / folder, copy / folder)
            laid = subprocess.run([str(copy / "scripts" / "new-area.sh"), "probe_area"],
                                  capture_output=True, text=True, check=False)
            self.assertEqual(laid.returncode, 0, laid.stdout + laid.stderr)
            result = run_check(copy)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_real_tree_passes(self) -> None:
        result = run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
