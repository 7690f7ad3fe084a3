#!/usr/bin/env bash
# Lays out a new area of the back end and its front-end stubs (docs/adding-an-area.md):
#
#   scripts/new-area.sh NAME
#
#   src/NAME/                    the domain library quorv_NAME: CMakeLists.txt, NAME.hpp, NAME.cpp,
#                                events.hpp (the events it sends), layer.txt (the folders it may
#                                include)
#   src/ipc/NAME/                the area's commands: area.cmake (its declaration), layer.txt,
#                                commands.hpp, NAME_commands.cpp, entries.hpp
#   tests/unit/NAME/             one unit test of the domain library
#   frontend/src/lib/api/NAME.ts the typed command wrappers
#   frontend/src/lib/features/<name-with-dashes>/rules.ts  the feature's rules
#   frontend/src/lib/features/<name-with-dashes>/texts/    its page texts, one file per language
#
# NAME is a lower-case identifier (letters, digits, underscores). Nothing outside these new files
# changes but written output: the build finds the folders, the command table and the contract
# generator read the area's declaration, and the folder list of docs/architecture.md is written
# again from the folders' layer.txt (scripts/gen-architecture-lists.py). The script refuses to
# overwrite anything.
set -euo pipefail

name="${1:-}"
if [[ ! "$name" =~ ^[a-z][a-z0-9_]*$ ]]; then
  echo "usage: $0 NAME   (NAME: lower-case letters, digits and underscores, starting with a letter)" >&2
  exit 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
feature="${name//_/-}"

paths=(
  "src/$name"
  "src/ipc/$name"
  "tests/unit/$name"
  "frontend/src/lib/api/$name.ts"
  "frontend/src/lib/features/$feature"
)
for p in "${paths[@]}"; do
  if [[ -e "$root/$p" ]]; then
    echo "$0: $p exists already; nothing was written" >&2
    exit 1
  fi
done

# write RELATIVE-PATH: the file's text comes on standard input.
write() {
  mkdir -p "$(dirname "$root/$1")"
  cat >"$root/$1"
  echo "wrote $1"
}

write "src/$name/CMakeLists.txt" <<EOF
# The $name area's domain library: what its commands do, without the command layer.
quorv_module($name
  SOURCES $name.cpp
  DEPS quorv_core)
EOF

write "src/$name/layer.txt" <<EOF
# src/$name: the $name area's domain library (say here what it holds: docs/architecture.md lists
# every folder with this comment).
# The folders its files may include:
core
records
EOF

write "src/$name/events.hpp" <<EOF
// The events the $name area sends to the page, each declared once with its payload type.
#pragma once

#include <tuple>

#include "records/event.hpp"

namespace quorv::$name::events {

// An event is declared as
//   inline constexpr records::Event<Payload> kChanged{"$feature-changed-{id}"};
// and listed in kAll; a core sends it through a records::EventSink.
inline constexpr std::tuple<> kAll{};

}  // namespace quorv::$name::events
EOF

write "src/$name/$name.hpp" <<EOF
// The $name area: what it owns and the one sentence that says so.
#pragma once

#include <string>

#include "core/result.hpp"

namespace quorv::$name {

// A first operation of the area: a greeting for who, or an error when who is empty.
Result<std::string> greeting(const std::string& who);

}  // namespace quorv::$name
EOF

write "src/$name/$name.cpp" <<EOF
#include "$name/$name.hpp"

namespace quorv::$name {

Result<std::string> greeting(const std::string& who) {
    if (who.empty()) return make_error(Errc::invalid_argument, "A greeting needs a name.");
    return "Hello, " + who + ".";
}

}  // namespace quorv::$name
EOF

write "src/ipc/$name/area.cmake" <<EOF
# The $name commands. With a DevOps page (its tool-page.ts), Settings → DevOps turns them on and
# off: the call then also names the switch, SWITCH $name "<Label>" <place> (the page's order;
# docs/adding-an-area.md).
quorv_module(ipc_$name
  SOURCES $name/${name}_commands.cpp
  DEPS quorv_$name quorv_dispatch quorv_state)
quorv_ipc_area(LIBRARIES quorv_ipc_$name
  HEADERS ipc/$name/entries.hpp
  LISTS ${name}_cmd::kEntries
  EVENT_HEADERS $name/events.hpp
  EVENTS $name::events::kAll)
EOF

write "src/ipc/$name/layer.txt" <<EOF
# src/ipc/$name: the $name commands.
# The folders its files may include (its library links quorv_dispatch and quorv_state):
core
dispatch
ipc
state
$name
EOF

write "src/ipc/$name/commands.hpp" <<EOF
// The $name commands: one body per command, taking its argument record and answering its reply.
#pragma once

#include <string>

#include "core/result.hpp"

namespace quorv::ipc::${name}_cmd {

// The body of a command named in ipc/catalog.hpp, e.g. (entries.hpp lists it):
//   Result<std::string> ${name}_greeting(const GreetingArgs& args);

}  // namespace quorv::ipc::${name}_cmd
EOF

write "src/ipc/$name/${name}_commands.cpp" <<EOF
#include "ipc/$name/commands.hpp"

#include "$name/$name.hpp"

namespace quorv::ipc::${name}_cmd {}  // namespace quorv::ipc::${name}_cmd
EOF

write "src/ipc/$name/entries.hpp" <<EOF
// The $name commands' entries: each a name of ipc/catalog.hpp with its body and its effect.
#pragma once

#include <array>

#include "ipc/$name/commands.hpp"
#include "ipc/command_entry.hpp"

namespace quorv::ipc::${name}_cmd {

// With the first command this becomes
//   inline constexpr CommandEntry kEntries[] = {
//       task<&${name}_greeting>("<catalogued name>", Effect::changes_nothing),
//   };
inline constexpr std::array<CommandEntry, 0> kEntries{};

}  // namespace quorv::ipc::${name}_cmd
EOF

write "tests/unit/$name/CMakeLists.txt" <<EOF
quorv_unit_test(${name}_tests SOURCES ${name}_test.cpp DEPS quorv_$name)
# Code that parses outside input or runs threads also runs under the sanitizers:
# quorv_sanitized(ADDRESS THREAD)
EOF

write "tests/unit/$name/${name}_test.cpp" <<EOF
#include <gtest/gtest.h>

#include "$name/$name.hpp"

namespace quorv::$name {
namespace {

TEST(${name^}, GreetsByNameAndRefusesNoName) {
    auto greeted = greeting("Ada");
    ASSERT_TRUE(greeted.ok());
    EXPECT_EQ(*greeted, "Hello, Ada.");
    EXPECT_FALSE(greeting("").ok());
}

}  // namespace
}  // namespace quorv::$name
EOF

write "frontend/src/lib/api/$name.ts" <<EOF
// The $name area's commands: the generated wrapper of each (generated/commands.ts), re-exported,
// or adapted where the page passes positional values.
// import * as commands from '\$lib/api/generated/commands';
// export const ${name}Greeting = (who: string) => commands.<wrapper>({ who });
export {};
EOF

write "frontend/src/lib/features/$feature/rules.ts" <<EOF
// The $name feature's rules: what its views show and check, kept apart from the views so that
// they are tested on their own.
export {};
EOF

# The area's texts: one key of its own namespace in each of the nine languages.
while IFS='|' read -r code hello; do
  write "frontend/src/lib/features/$feature/texts/$code.json" <<EOF
{
	"$name.greeting": "$hello, {{who}}."
}
EOF
done <<'EOF'
bg|Здравей
de|Hallo
el|Γεια σου
en|Hello
es|Hola
fr|Bonjour
it|Ciao
ru|Привет
zh|你好
EOF

# The folder list of docs/architecture.md is written from the folders' layer.txt (a copy of the
# tree without its documents has none to write).
if [[ -f "$root/docs/architecture.md" ]]; then
  python3 "$root/scripts/gen-architecture-lists.py" --write "$root"
fi

echo "Next: a command name from ipc/catalog.hpp in src/ipc/$name/entries.hpp, its body in"
echo "commands.hpp and ${name}_commands.cpp; see docs/adding-an-area.md."
