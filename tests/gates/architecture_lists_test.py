#!/usr/bin/env python3
"""The folder list of docs/architecture.md (scripts/gen-architecture-lists.py writes it, and
scripts/check-doc-paths.py fails when the document differs) on small trees: a written tree passes,
each change of the tree below fails with the command that fixes it until the list is written again,
and the prose around the list stays as it was. The real tree (the root given as the first argument)
passes.

usage: architecture_lists_test.py PROJECT_ROOT
"""

from __future__ import annotations

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
WRITER = ROOT / "scripts" / "gen-architecture-lists.py"
CHECK = ROOT / "scripts" / "check-doc-paths.py"
BEGIN = "<!-- The list below is written by scripts/gen-architecture-lists.py --write from each src/<folder>/layer.txt. -->"
END = "<!-- End of the written list. -->"
FIX = "run scripts/gen-architecture-lists.py --write"

PROSE_BEFORE = "# Architecture\n\n## Folders of `src/`\n\nSome prose a person wrote.\n\n"
PROSE_AFTER = "\nOutside `src/`: tests.\n\n## Layers and their rules\n\nMore prose.\n"

TREE: dict[str, str] = {
    "src/core/layer.txt": "# src/core (foundation): errors as values and the other basics.\n# The folders its files may include:\n",
    "src/text/layer.txt": "# src/text (foundation): text rules.\n# The folders its files may include:\ncore\n",
    "src/vault/layer.txt": "# src/vault: the vaults: storage, records,\n# members and sync.\n# The folders its files may include:\ncore text\n",
    "src/ipc/layer.txt": "# src/ipc (front-end side): the command layer.\n# The folders its files may include:\ncore vault\n",
    "src/ipc/demo/layer.txt": "# src/ipc/demo: the demo commands.\nipc\n",
    "src/ipc/demo/area.cmake": "quorv_ipc_area(LIBRARIES quorv_ipc_demo HEADERS ipc/demo/entries.hpp LISTS demo_cmd::kEntries)\n",
    "docs/architecture.md": PROSE_BEFORE + BEGIN + "\n" + END + "\n" + PROSE_AFTER,
}


class ArchitectureList(unittest.TestCase):
    def setUp(self) -> None:
        self.tree = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tree)
        (self.tree / "scripts").mkdir()
        for script in (WRITER, CHECK):
            shutil.copy(script, self.tree / "scripts" / script.name)
        self.write(TREE)
        self.assertEqual(self.run_script(WRITER.name, "--write").returncode, 0)

    def write(self, files: dict[str, str]) -> None:
        for name, text in files.items():
            path = self.tree / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def run_script(self, name: str, *args: str) -> subprocess.CompletedProcess[str]:
        return subprocess.run([sys.executable, str(self.tree / "scripts" / name), *args, str(self.tree)],
                              capture_output=True, text=True, timeout=60)

    def doc(self) -> str:
        return (self.tree / "docs" / "architecture.md").read_text()

    def assert_check(self, passes: bool, message: str = "") -> None:
        result = self.run_script(CHECK.name)
        self.assertEqual(result.returncode == 0, passes, result.stderr)
        self.assertIn(message, result.stderr)

    def test_written_list_groups_the_folders_and_keeps_the_prose(self) -> None:
        self.assert_check(True)
        doc = self.doc()
        self.assertTrue(doc.startswith(PROSE_BEFORE + BEGIN + "\n"), doc)
        self.assertTrue(doc.endswith(END + "\n" + PROSE_AFTER), doc)
        self.assertIn(
            "Foundation (every other folder may use these):\n\n"
            "- `core/`: errors as values and the other basics.\n"
            "- `text/`: text rules.\n\n"
            "Domain modules:\n\n"
            "- `vault/`: the vaults: storage, records, members and sync.\n\n"
            "Front-end side:\n\n"
            "- `ipc/`: the command layer. The command areas: `demo`.\n", doc)
        # Written twice, the document is the same.
        self.assertEqual(self.run_script(WRITER.name, "--write").returncode, 0)
        self.assertEqual(self.doc(), doc)

    def test_each_change_of_the_tree_fails_until_the_list_is_written(self) -> None:
        cases: list[tuple[str, dict[str, str], str]] = [
            ("a new folder",
             {"src/guard/layer.txt": "# src/guard: the command guard.\n# The folders its files may include:\ncore\n"},
             "- `guard/`: the command guard."),
            ("a new command area",
             {"src/ipc/zebra/layer.txt": "ipc\n", "src/ipc/zebra/area.cmake": "# the zebra commands\n"},
             "The command areas: `demo`, `zebra`."),
            ("a changed description",
             {"src/text/layer.txt": "# src/text (foundation): text rules and UTF-8.\n# The folders its files may include:\ncore\n"},
             "- `text/`: text rules and UTF-8."),
        ]
        for name, files, item in cases:
            with self.subTest(name):
                self.setUp()
                self.write(files)
                self.assert_check(False, FIX)
                self.assertEqual(self.run_script(WRITER.name, "--write").returncode, 0)
                self.assertIn(item, self.doc())
                self.assert_check(True)

    def test_a_hand_edit_inside_the_list_fails(self) -> None:
        doc = self.doc().replace("- `text/`: text rules.", "- `text/`: text rules, edited by hand.")
        (self.tree / "docs" / "architecture.md").write_text(doc)
        self.assert_check(False, FIX)

    def test_a_folder_that_does_not_say_what_it_holds_fails_naming_its_file(self) -> None:
        cases = {
            "no comment": "core\n",
            "another folder's name": "# src/core: the basics.\ncore\n",
            "no description": "# src/wild:\ncore\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.write({"src/wild/layer.txt": text})
                self.assert_check(False, "src/wild/layer.txt does not begin with a comment \"# src/wild: <what it holds>\"")
                result = self.run_script(WRITER.name, "--write")
                self.assertEqual(result.returncode, 1)
                self.assertIn("src/wild/layer.txt", result.stderr)
        shutil.rmtree(self.tree / "src" / "wild")
        self.write({"src/wild/thing.cpp": ""})
        self.assert_check(False, "src/wild has no layer.txt")

    def test_a_document_without_the_markers_fails_saying_where_they_go(self) -> None:
        (self.tree / "docs" / "architecture.md").write_text(PROSE_BEFORE + PROSE_AFTER)
        self.assert_check(False, "has no written list")
        self.assertEqual(self.run_script(WRITER.name, "--write").returncode, 1)

    def test_the_real_tree_passes(self) -> None:
        result = subprocess.run([sys.executable, str(CHECK), str(ROOT)], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
