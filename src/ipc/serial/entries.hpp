// The serial console commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/serial/commands.hpp"

namespace quorv::ipc::serial_cmd {

// The command table: a row pairs a coroutine with the name it answers to. Listing alone is marked
// as changing nothing; sending alone carries an extra pair, which names its `portName` argument.
inline constexpr CommandEntry kEntries[] = {
    task<&serial_list_ports>("serial_list_ports", Effect::changes_nothing),
    task<&serial_open>("serial_open", Effect::changes),
    task<&serial_send>("serial_send", Effect::changes, {"serial", "portName"}),
    task<&serial_close>("serial_close", Effect::changes),
};

}  // namespace quorv::ipc::serial_cmd
