#include "tofu/run/remote_run.hpp"

#include "records/run_output.hpp"
#include "ssh/client/exec.hpp"
#include "tofu/run/command_args.hpp"
#include "tofu/run/events.hpp"

namespace quorv::tofu {

namespace asio = boost::asio;

asio::awaitable<void> stream_tofu_output(std::shared_ptr<ssh::SharedConnection> connection,
                                         std::string connection_id, RunParams params,
                                         records::EventSink sink) {
    const std::string& id = params.run_id;
    if (!connection) {
        send_run_line(sink, id, "stderr", "Connection not found: " + connection_id, true, 1);
        co_return;
    }
    std::string line = remote_run_line(params.folder.string(), params.env, params.args);
    ssh::client::ExecEventSink chunks = records::pass_on(sink);
    auto ran =
        co_await ssh::client::exec_command_with_pty(std::move(connection), std::move(line), std::move(chunks),
                                                    std::string(events::kOutputPrefix), id, false);
    if (!ran) {
        send_run_line(sink, id, "stderr", ran.message(), true, 1);
        co_return;
    }
    send_run_line(sink, id, "system", run_summary_text(params.args, *ran), true, *ran);
}

}  // namespace quorv::tofu
