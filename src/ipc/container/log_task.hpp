// The task that follows one container's log onto a page's stream channel: one inspect of the
// container (its terminal setting, whether it runs), then GET /containers/{id}/logs with the view's
// query (followed only while the container runs), each piece the engine frames (or each read of a
// terminal container's raw log) sent as one text without U+0001, then a status line: "The container
// is not running; nothing more will come." when the engine ends the answer, or the error's text.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "container/registry.hpp"
#include "ipc/container/stream_task.hpp"
#include "records/container_log_records.hpp"

namespace quorv::ipc::container_cmd {

// Runs until the log ends, the channel is gone or the task is aborted. It waits for the channel's
// window before every read of the engine.
boost::asio::awaitable<void> follow_container_log(std::shared_ptr<const container::OpenEngine> engine,
                                                  std::string id, records::LogView view, ChannelFeed& out);

}  // namespace quorv::ipc::container_cmd
