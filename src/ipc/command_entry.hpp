// One entry of the command table, and the two ways an area declares one:
//
//   inline constexpr ipc::CommandEntry kEntries[] = {
//       ipc::task<&vault_unlock>("vault_unlock", ipc::Effect::changes_nothing),
//       ipc::task<&vault_is_locked>("vault_is_locked", ipc::Effect::changes_nothing, ipc::Lane::quick),
//       ipc::inline_command<&quit_app>("quit_app", ipc::Effect::changes),
//   };
//
// The handler is the command's body alone. Its parameters say what it is given, by type, in any
// order: `dispatch::FrontendCall&` (the call itself), `state::AppState&` (the application
// state), `identity::VaultState&` (the vault, locked for the whole call) and at most one argument
// record (a described struct read by dispatch/read_arguments.hpp; none for a command without
// arguments). It returns `Result<T>` (awaited for a Task): `Status` answers null, `Reply` is sent
// as it is, `boost::json::value` is written out, `SecretText` is written and wiped, anything else
// goes through the record writer. The command layer (ipc/command_runner.hpp) reads the arguments,
// finds the state, takes the lock after both and writes the reply after the lock is free.
#pragma once

#include <cstddef>
#include <string_view>

#include "dispatch/command.hpp"

namespace quorv::ipc {

enum class Mode { Inline, Task };

// Whether a command changes anything: a call that changes nothing (a read, an unlock attempt) is
// dropped before it takes the vault lock once its page has gone away.
enum class Effect { changes, changes_nothing };

// Calls that feed one stream keep the page's order: `stream` names the kind of stream and `by` the
// argument that names the stream itself, so two `pty_write` calls for one terminal, or a key and a
// click for one desktop, never overtake each other.
struct InOrder {
    std::string_view stream;
    std::string_view by;
};

// Whether a Task call takes one of its page's places. The places are for work that may wait on a
// peer; a call that only reads what the back end holds (a flag, a list kept in memory or in the
// local store) or cancels something is `quick`: it starts at once, however many calls hold or
// wait for a place, so a page whose places are all held by calls stalled on a host still gets
// its lock state, its sessions and its settings.
enum class Lane { place, quick };

// Whether the page may cancel a call of the command while it waits for a place or runs. A
// cancelled call answers "Cancelled." and frees its place at once; its body is asked to stop (its
// waits end with operation_aborted) and whatever it still answers is dropped. Only for commands
// that change nothing: one stopped half-way must leave nothing half-done. `before_change` is the
// same for a command whose body waits on its peer first and makes its change only after that wait
// (an open keeps the engine it reached): the body turns cancellation off before its first change,
// so a cancel stops it before it changed anything, or lets it finish with its answer dropped.
enum class Cancel { no, by_page, before_change };

struct CommandEntry {
    std::string_view name;
    Mode mode = Mode::Task;
    dispatch::InlineHandler inline_handler = nullptr;
    dispatch::TaskHandler task_handler = nullptr;
    Effect effect = Effect::changes;
    InOrder order = {};
    Lane lane = Lane::place;
    Cancel cancel = Cancel::no;
    // The argument that names the peer a call waits on (an open database's "id", an engine host's
    // or a cluster's "key"): such a call takes a place of that peer's own (dispatch/origin.hpp),
    // so calls to a silent server never keep calls to another one waiting.
    std::string_view peer = {};
};

// The command layer around a body (defined in ipc/command_runner.hpp, which only the table includes).
template <auto Body>
boost::asio::awaitable<dispatch::CommandResult> run_task(dispatch::FrontendCall& call);
template <auto Body>
dispatch::CommandResult run_inline(dispatch::FrontendCall& call);

template <auto Body>
consteval CommandEntry task(std::string_view name, Effect effect, InOrder order = {}) {
    return CommandEntry{name, Mode::Task, nullptr, &run_task<Body>, effect, order};
}

template <auto Body>
consteval CommandEntry task(std::string_view name, Effect effect, Lane lane) {
    return CommandEntry{name, Mode::Task, nullptr, &run_task<Body>, effect, {}, lane};
}

template <auto Body>
consteval CommandEntry task(std::string_view name, Effect effect, Cancel cancel) {
    return CommandEntry{name, Mode::Task, nullptr, &run_task<Body>, effect, {}, Lane::place, cancel};
}

// `entry` with its calls placed by the peer that its argument `by` names.
consteval CommandEntry on_peer(CommandEntry entry, std::string_view by) {
    entry.peer = by;
    return entry;
}

template <auto Body>
consteval CommandEntry inline_command(std::string_view name, Effect effect) {
    return CommandEntry{name, Mode::Inline, &run_inline<Body>, nullptr, effect};
}

}  // namespace quorv::ipc
