#!/usr/bin/env python3
"""What the front end's lint gate reads after a change (scripts/frontend_lint_scope.py BASE), on a
small repository made here: a changed file and every file that imports it, directly, through
another file or by `$lib/`, and nothing else; the importers of a file removed or moved since the
base; nothing when no front-end file changed; every file when a setting every file reads changed.

usage: lint_scope_test.py PROJECT_ROOT
"""

from __future__ import annotations

import subprocess
import sys
import unittest
from pathlib import Path

from scratch_repo import ScratchRepo

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "frontend_lint_scope.py"

FILES = {
    "eslint.config.js": "export default [];\n",
    "tsconfig.json": "{}\n",
    "src/app.d.ts": "declare global {}\nexport {};\n",
    "src/lib/types.ts": "export type Row = { id: string };\n",
    # imports the types by a relative path with the compiled extension
    "src/lib/rows.ts": "import type { Row } from './types.js';\nexport const rows: Row[] = [];\n",
    # imports the rows through the alias, without an extension
    "src/lib/features/Table.svelte": "<script lang=\"ts\">\n  import { rows } from '$lib/rows';\n</script>\n",
    # imports the component, which imports the rows, which import the types
    "src/routes/+page.svelte": "<script lang=\"ts\">\n  import Table from '$lib/features/Table.svelte';\n</script>\n",
    # a dynamic import of a folder's index
    "src/lib/lazy.ts": "export const load = () => import('./screens');\n",
    "src/lib/screens/index.ts": "export const screens = 1;\n",
    "src/lib/alone.ts": "import { x } from 'some-package';\nexport const y = x;\n",
    "e2e/check.mjs": "import { rows } from '../src/lib/rows.ts';\nconsole.log(rows);\n",
    "README.md": "# front end\n",
}


class LintScope(ScratchRepo):
    SCRIPTS = (SCRIPT,)

    def setUp(self) -> None:
        super().setUp()
        self.write(FILES, under="frontend")
        self.git("init", "-q")
        self.commit("base")

    def change(self, name: str, text: str | None = None) -> None:
        path = self.tree / "frontend" / name
        path.write_text(text if text is not None else path.read_text() + "// changed\n")

    def scope(self, base: str = "HEAD~1") -> list[str]:
        done = subprocess.run([sys.executable, "scripts/frontend_lint_scope.py", base], cwd=self.tree,
                              capture_output=True, text=True, check=True)
        return done.stdout.split()

    def test_a_changed_file_and_everything_that_imports_it(self) -> None:
        cases = {
            "src/lib/types.ts": ["e2e/check.mjs", "src/lib/features/Table.svelte", "src/lib/rows.ts",
                                 "src/lib/types.ts", "src/routes/+page.svelte"],
            "src/lib/features/Table.svelte": ["src/lib/features/Table.svelte", "src/routes/+page.svelte"],
            "src/lib/screens/index.ts": ["src/lib/lazy.ts", "src/lib/screens/index.ts"],
            "src/lib/alone.ts": ["src/lib/alone.ts"],
        }
        for name, expected in cases.items():
            with self.subTest(changed=name):
                self.change(name)
                self.commit(f"change {name}")
                self.assertEqual(self.scope(), expected)

    def test_nothing_when_no_linted_file_changed(self) -> None:
        self.assertEqual(self.scope("HEAD"), [])
        self.change("README.md")
        (self.tree / "elsewhere.cpp").write_text("int main() {}\n")
        self.commit("no front-end code")
        self.assertEqual(self.scope(), [])

    def test_the_importers_of_a_removed_or_moved_file(self) -> None:
        self.git("mv", "frontend/src/lib/rows.ts", "frontend/src/lib/table-rows.ts")
        self.commit("move")
        # Table.svelte still names the old path (the type checker reports that); it is linted again,
        # as are the moved file and what imports Table.svelte.
        self.assertEqual(self.scope(), ["e2e/check.mjs", "src/lib/features/Table.svelte",
                                        "src/lib/table-rows.ts", "src/routes/+page.svelte"])

    def test_every_file_when_a_shared_setting_changed(self) -> None:
        for name in ["eslint.config.js", "tsconfig.json", "src/app.d.ts"]:
            with self.subTest(changed=name):
                self.change(name, "// changed\n")
                self.commit(f"change {name}")
                self.assertEqual(self.scope(), ["all"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
