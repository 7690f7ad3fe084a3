#!/usr/bin/env python3
"""Gate: the page's command modules (frontend/src/lib/api/*.ts, apart from generated/ and the tests)
write no type of a command's arguments or reply, or of an event's payload, by hand.

It refuses
  1. an exported `interface` or `type` whose name is one the generated contract declares
     (generated/contract.ts), unless it is an alias made from the contract (see 2): a second,
     hand-written form of a contract record;
  2. an object type (an `interface`, or a `type` whose definition holds `{`) declared in one of these
     files that is named in the parameters or the return type of a function that calls a command or
     listens to an event (`commands.<wrapper>(`, `invoke(`, `invokeUntil(`, `call(`, `listen(`,
     `once(`), unless it is a type alias made from the contract: outside the `{ }` it holds, its
     definition names a contract type, `ArgsOf`, `ReplyOf`, `EventPayload`, or another type of the
     file made so. An interface is always written by hand.
A narrowing of a contract text to the words the page offers (a union of string literals) is no
object type and passes; so does a set of handlers (an object whose members are all functions), and
records the page keeps for itself, which no call takes.

usage: check-contract-types.py [FRONTEND_FOLDER]   (default: the repository's frontend/)
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

DERIVED = {"ArgsOf", "ReplyOf", "EventPayload", "ArgsParam"}
CALL = re.compile(r"\bcommands\.\w+\(|(?<![\w.])(invoke|invokeUntil|call|listen|once)\(")
WORD = re.compile(r"[A-Za-z_$][\w$]*")


def contract_names(contract: Path) -> set[str]:
    return set(re.findall(r"^export (?:type|interface) (\w+)", contract.read_text(), re.M))


def matching(text: str, at: int, open_: str, close: str) -> int:
    """The index just after the bracket that closes the one at `at`."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == open_:
            depth += 1
        elif text[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def statement_end(text: str, at: int) -> int:
    """The end of the statement starting at `at`: its `;` outside brackets, or the next line that
    starts a top-level statement."""
    depth = 0
    i = at
    while i < len(text):
        c = text[i]
        if c in "([{<":
            depth += 1
        elif c in ")]}>" and depth > 0:
            if not (c == ">" and text[i - 1] == "="):
                depth -= 1
        elif c == ";" and depth == 0:
            return i + 1
        elif c == "\n" and depth == 0 and i + 1 < len(text) and re.match(r"(export|const|function|type|interface|import)\b", text[i + 1 :]):
            return i
        i += 1
    return len(text)


def outside_braces(text: str) -> str:
    out, depth = [], 0
    for c in text:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def handlers_only(body: str) -> bool:
    """An object type whose members are all functions (`name: (...) => ...` or `name(...)`)."""
    inner = body[body.find("{") + 1 : body.rfind("}")]
    members = [m.strip() for m in re.split(r";|\n", inner) if m.strip() and not m.strip().startswith(("/", "*"))]
    return bool(members) and all(re.match(r"\w+\??(: \(|\()", m) for m in members)


def declarations(text: str) -> dict[str, tuple[bool, str, str]]:
    """Each type declared at the top level: (exported, its kind, its definition). The kind is
    "interface", "object" (an alias holding `{`), "handlers" or "other"."""
    found: dict[str, tuple[bool, str, str]] = {}
    for m in re.finditer(r"^(export )?interface (\w+)[^{]*\{", text, re.M):
        body = text[m.end() - 1 : matching(text, m.end() - 1, "{", "}")]
        found[m.group(2)] = (bool(m.group(1)), "handlers" if handlers_only(body) else "interface", body)
    for m in re.finditer(r"^(export )?type (\w+)(<[^=]*>)?\s*=", text, re.M):
        body = text[m.end() : statement_end(text, m.end())]
        kind = "other" if "{" not in body else "handlers" if handlers_only(body) else "object"
        found[m.group(2)] = (bool(m.group(1)), kind, body)
    return found


def made_from_contract(declared: dict[str, tuple[bool, str, str]], contract: set[str]) -> set[str]:
    """The type aliases of the file whose definition, outside its braces, names the contract."""
    made: set[str] = set()
    while True:
        more = {name for name, (_, kind, body) in declared.items()
                if kind != "interface" and name not in made
                and set(WORD.findall(outside_braces(body))) & (contract | DERIVED | made)}
        if not more:
            return made
        made |= more


def functions(text: str):
    """Each top-level function: (name, its parameters and return type, its body)."""
    for m in re.finditer(r"^export (?:async )?function (\w+)\s*(<[^(]*>)?\(", text, re.M):
        params_end = matching(text, m.end() - 1, "(", ")")
        body_start = text.find("{", params_end)
        signature = text[m.end() - 1 : body_start]
        yield m.group(1), signature, text[body_start : matching(text, body_start, "{", "}")]
    for m in re.finditer(r"^export const (\w+)\s*(?::[^=]+)?=\s*(async\s*)?(<[^(]*>)?\(", text, re.M):
        params_end = matching(text, m.end() - 1, "(", ")")
        arrow = text.find("=>", params_end)
        if arrow < 0 or text[params_end:arrow].strip() and not text[params_end:arrow].strip().startswith(":"):
            continue
        yield m.group(1), text[m.end() - 1 : arrow], text[arrow : statement_end(text, arrow)]


def check_file(path: Path, contract: set[str]) -> list[str]:
    text = path.read_text()
    declared = declarations(text)
    made = made_from_contract(declared, contract)
    problems = []
    for name, (exported, _, _) in declared.items():
        if exported and name in contract and name not in made:
            problems.append(f"{path}: `{name}` is written here by hand; the generated contract declares it")
    for function, signature, body in functions(text):
        if not CALL.search(body):
            continue
        for name in sorted(set(WORD.findall(signature))):
            if name not in declared or name in contract:
                continue
            _, kind, _ = declared[name]
            if kind in ("interface", "object") and name not in made:
                problems.append(
                    f"{path}: `{function}` takes or answers `{name}`, an object type written by hand; "
                    "make it from the generated contract (a contract record, ArgsOf, ReplyOf or EventPayload)"
                )
    return problems


def main() -> int:
    frontend = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "frontend"
    api = frontend / "src" / "lib" / "api"
    contract_file = api / "generated" / "contract.ts"
    if not contract_file.is_file():
        print(f"check-contract-types: {contract_file} does not exist", file=sys.stderr)
        return 2
    contract = contract_names(contract_file)
    problems = []
    files = sorted(p for p in api.rglob("*.ts") if "generated" not in p.relative_to(api).parts
                   and not p.name.endswith(".test.ts"))
    for path in files:
        problems += check_file(path, contract)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"check-contract-types: {len(files)} command modules take their command and event types from the contract")
    return 0


if __name__ == "__main__":
    sys.exit(main())
