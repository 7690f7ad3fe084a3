// The live interactive SSH connections of the application, keyed by the connection id the front end
// chose for the terminal. Front-end commands never touch a connection: they put a command on its
// queue, and the connection's own task carries the commands out in order.
//
// The map lives in the application state behind an asynchronous lock held by the caller for each
// call; no operation here waits for anything (queue_input waits for room without the lock).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "runtime/call_closer.hpp"
#include "ssh/base/live.hpp"
#include "ssh/control/command_queue.hpp"
#include "ssh/control/input_budget.hpp"

namespace quorv::ssh::control {

// The public description of a live connection (the connection list sent to the front end).
struct SshConnectionInfo {
    std::string id;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    bool operator==(const SshConnectionInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(SshConnectionInfo, (), (id, host, port, username))

// One queued request for the connection's task.
struct SshCommand {
    struct Data {
        std::string bytes;  // input to write to the session, unchanged (may be empty)
        // The room the bytes take in the session's pending input, held until they are written.
        std::shared_ptr<InputTicket> room{};
        bool operator==(const Data& other) const { return bytes == other.bytes; }
    };
    struct Resize {
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
        bool operator==(const Resize&) const = default;
    };
    struct Ready {  // the front end now listens to the connection's output events
        bool operator==(const Ready&) const = default;
    };
    struct Close {  // end the session
        bool operator==(const Close&) const = default;
    };
    // Text to show in the terminal, in line with its output (an assistant's input banner); it is
    // not written to the session, the session log or the shared-session scrollback.
    struct Show {
        std::string text;
        bool operator==(const Show&) const = default;
    };

    std::variant<Data, Resize, Ready, Close, Show> value;
    bool operator==(const SshCommand&) const = default;
};

using SshCommandSender = QueueSender<SshCommand>;
using SshCommandReceiver = QueueReceiver<SshCommand>;

// A new command queue: the sender goes into the entry, the receiver to the connection's task.
inline std::pair<SshCommandSender, SshCommandReceiver> make_command_queue() {
    return make_queue<SshCommand>();
}

struct SshConnectionEntry {
    SshConnectionInfo info;
    // The jump-host connections this connection runs through, first hop first; held so that they
    // stay open exactly as long as the entry.
    std::vector<std::shared_ptr<SharedConnection>> jump_hosts;
    SshCommandSender commands;
    std::shared_ptr<SharedConnection> connection;
    // The ceiling on input queued for the connection's task and not yet written.
    std::shared_ptr<InputBudget> input = std::make_shared<InputBudget>();
    // The file transfers running on this connection: each waits on it beside its work, and the
    // disconnect closes it, which ends them all (and refuses new ones).
    std::shared_ptr<runtime::CallCloser> transfers = std::make_shared<runtime::CallCloser>();
};

using SshConnectionMap = std::unordered_map<std::string, SshConnectionEntry>;

// Inserts `entry` under its id, replacing (and dropping) an entry of the same id; gives its info.
SshConnectionInfo register_connection(SshConnectionMap& map, SshConnectionEntry entry);

// Queue data (empty data too), a new terminal size (not checked) or the ready signal for the
// connection's task. Fail with "Connection not found: {id}" for an unknown id, and with
// "Send error: channel closed" when the connection's task has ended. Data that does not fit the
// session's pending input now is refused with "The host is not taking input; nothing more was
// queued." (queue_input waits for room).
Status send_to_connection(const SshConnectionMap& map, std::string_view id, std::string_view bytes);

// Where input for a connection goes: taken from the registry under its lock, used without it.
struct InputRoute {
    std::string id;
    SshCommandSender commands;
    std::shared_ptr<InputBudget> budget;
};
// Fails with "Connection not found: {id}" for an unknown id.
Result<InputRoute> input_route(const SshConnectionMap& map, std::string_view id);
// Queues data once it fits the session's pending input, waiting at most `wait` behind earlier
// senders (pieces are queued in the order their senders came). No room within `wait`: "The host is
// not taking input; nothing more was queued."; a task that has ended: "Send error: channel closed".
boost::asio::awaitable<Status> queue_input(InputRoute route, std::string bytes,
                                           std::chrono::steady_clock::duration wait = kInputRoomWait);
Status resize_connection(const SshConnectionMap& map, std::string_view id, std::uint16_t cols,
                         std::uint16_t rows);
Status signal_connection_ready(const SshConnectionMap& map, std::string_view id);
// Queues text to show in the connection's terminal (errors as send_to_connection).
Status show_on_connection(const SshConnectionMap& map, std::string_view id, std::string_view text);

// How long a disconnect waits for the connection's transfers to end (each cut at once: only its
// last block to the disk and its end event are left) before it answers without them.
inline constexpr auto kTransfersEndWait = std::chrono::seconds(5);

// Removes the entry, queues close for its task (a task that has ended already is fine), ends the
// entry's transfers and logs "SSH disconnected: {id}". Fails with "Connection not found: {id}" for an unknown
// id.
Status disconnect_connection(SshConnectionMap& map, std::string_view id);

}  // namespace quorv::ssh::control
