// The local terminals' commands: pty_spawn starts a program in a pseudo terminal under the id the
// front end chose; the others write to it, resize it and close it by that id. Each runs its
// operation on the terminal registry's own thread with the registry locked.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::pty_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::pty_commands";

struct PtySpawnArgs {
    std::string id;
    std::optional<std::string> shell;
    std::optional<std::vector<std::string>> args;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};
BOOST_DESCRIBE_STRUCT(PtySpawnArgs, (), (id, shell, args, cols, rows))

struct PtyWriteArgs {
    std::string id;
    std::vector<std::uint8_t> data;
};
BOOST_DESCRIBE_STRUCT(PtyWriteArgs, (), (id, data))

struct PtyResizeArgs {
    std::string id;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};
BOOST_DESCRIBE_STRUCT(PtyResizeArgs, (), (id, cols, rows))

struct PtyIdArgs {
    std::string id;
};
BOOST_DESCRIBE_STRUCT(PtyIdArgs, (), (id))

// The first log line of pty_spawn; the shell written as Some("...") or None.
std::string spawn_log_line(const PtySpawnArgs& args);

Task<std::string> pty_spawn(dispatch::FrontendCall& call, state::AppState& state, PtySpawnArgs& args);
Task<void> pty_write(state::AppState& state, PtyWriteArgs& args);
Task<void> pty_resize(state::AppState& state, PtyResizeArgs& args);
Task<void> pty_close(state::AppState& state, PtyIdArgs& args);

}  // namespace quorv::ipc::pty_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::pty_cmd::PtySpawnArgs> {
    static constexpr std::string_view name = "PtySpawnArgs";
};
template <>
struct record_traits<ipc::pty_cmd::PtyWriteArgs> {
    static constexpr std::string_view name = "PtyWriteArgs";
};
template <>
struct record_traits<ipc::pty_cmd::PtyResizeArgs> {
    static constexpr std::string_view name = "PtyResizeArgs";
};
template <>
struct record_traits<ipc::pty_cmd::PtyIdArgs> {
    static constexpr std::string_view name = "PtyIdArgs";
};
}  // namespace quorv::records
