// The container commands.
#pragma once

#include "ipc/command_entry.hpp"
#include "ipc/container/commands.hpp"
#include "ipc/container/log_commands.hpp"

namespace quorv::ipc::container_cmd {

inline constexpr CommandEntry kEntries[] = {
    task<&ctr_close>("ctr_close", Effect::changes),
    // The calls of one stream id run in the page's order: a stop never overtakes its start.
    task<&ctr_logs>("ctr_logs", Effect::changes, {"ctr_stream", "streamId"}),
    task<&ctr_logs_stop>("ctr_logs_stop", Effect::changes, {"ctr_stream", "streamId"}),
};

}  // namespace quorv::ipc::container_cmd
