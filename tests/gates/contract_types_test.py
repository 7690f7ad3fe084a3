#!/usr/bin/env python3
"""What the front-end check for hand-written command types (scripts/check-contract-types.py) lets
through and refuses, on small command modules written here beside a one-record contract, and then
on the repository's own front end.

usage: contract_types_test.py PROJECT_ROOT
"""

from __future__ import annotations

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
SCRIPT = ROOT / "scripts" / "check-contract-types.py"

CONTRACT = """export type HostView = {
\tid: string;
\tname: string;
};
export type HostSaveArgs = {
\thost: HostView;
};
export interface Commands {
\t'host_save': { args: HostSaveArgs; reply: HostView };
}
"""


def run(frontend: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, str(SCRIPT), str(frontend)], capture_output=True, text=True)


class ContractTypes(unittest.TestCase):
    def check(self, module: str) -> subprocess.CompletedProcess[str]:
        with tempfile.TemporaryDirectory() as tmp:
            api = Path(tmp) / "src" / "lib" / "api"
            (api / "generated").mkdir(parents=True)
            (api / "generated" / "contract.ts").write_text(CONTRACT)
            (api / "hosts.ts").write_text(module)
            (api / "hosts.test.ts").write_text("export interface HostView { id: number }\n")
            return run(Path(tmp))

    def test_refused(self) -> None:
        cases = {
            "a record of the contract written again": (
                "export interface HostView {\n\tid: string;\n}\n",
                "`HostView` is written here by hand",
            ),
            "a contract name given to a hand-written alias": (
                "export type HostView = { id: string; name: string };\n",
                "`HostView` is written here by hand",
            ),
            "a wrapper taking a hand-written interface": (
                "export interface Host {\n\tid: string;\n}\n"
                "export const hostSave = (host: Host) => commands.hostSave({ host });\n",
                "`hostSave` takes or answers `Host`",
            ),
            "a listener whose payload is a hand-written record": (
                "type Progress = { done: number; total: number };\n"
                "export function follow(id: string, on: (p: Progress) => void) {\n"
                "\treturn listen(`host-progress-${id}`, (e) => on(e.payload));\n}\n",
                "`follow` takes or answers `Progress`",
            ),
            "a contract name only inside the hand-written members": (
                "export type Saved = { host: HostView; note: string };\n"
                "export const hostSave = (saved: Saved) => invoke('host_save', saved);\n",
                "`hostSave` takes or answers `Saved`",
            ),
        }
        for name, (module, sentence) in cases.items():
            with self.subTest(name):
                done = self.check(module)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(sentence, done.stderr)

    def test_let_through(self) -> None:
        cases = {
            "the contract's records re-exported and aliased": (
                "export type { HostView } from './generated/contract';\n"
                "export type Host = HostView;\n"
                "export const hostSave = (host: Host) => commands.hostSave({ host });\n"
            ),
            "a record made from the command's arguments": (
                "type Given<T> = { [K in keyof T]-?: Exclude<T[K], undefined> };\n"
                "export type Save = Given<ArgsOf<'host_save'>> & { note: string };\n"
                "export type Again = Save & { retry: boolean };\n"
                "export const hostSave = (save: Again) => commands.hostSave(save);\n"
            ),
            "a narrowing of a text to the page's words": (
                "export type Kind = 'image' | 'volume';\n"
                "export const remove = (kind: Kind) => commands.hostRemove({ kind });\n"
            ),
            "a set of handlers for a command's events": (
                "export interface Handlers {\n\tdone: () => void;\n\terror: (message: string) => void;\n}\n"
                "export function follow(id: string, on: Handlers) {\n"
                "\treturn listen(`host-done-${id}`, () => on.done());\n}\n"
            ),
            "a record the page keeps, which no call takes": (
                "export interface Draft {\n\tname: string;\n}\n"
                "export const blank = (): Draft => ({ name: '' });\n"
            ),
        }
        for name, module in cases.items():
            with self.subTest(name):
                done = self.check(module)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_without_a_contract_the_check_fails(self) -> None:
        with tempfile.TemporaryDirectory() as tmp:
            done = run(Path(tmp))
        self.assertEqual(done.returncode, 2)
        self.assertIn("does not exist", done.stderr)

    def test_the_front_end_writes_no_command_type_by_hand(self) -> None:
        done = run(ROOT / "frontend")
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
