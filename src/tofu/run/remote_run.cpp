/*
 * Runs the tool over a shared SSH connection: stream_tofu_output builds the command and its input,
 * lets the exec call stream the output, and closes the run with one done line on whichever path it
 * takes. Failures reach the caller only through that line, as the coroutine returns nothing.
 */
#include "tofu/run/remote_run.hpp"

#include "records/run_output.hpp"
#include "ssh/client/exec.hpp"
#include "tofu/cli/quoting.hpp"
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
    RemoteTofuCommand remote = remote_tofu_command(params.folder.string(), params.env, params.args, true);
    // The exec call takes this sink for the chunks, while sink itself is kept for the done line.
    ssh::client::ExecEventSink chunks = records::pass_on(sink);
    // The secrets go on standard input, which then ends: the tool never waits on a keyboard.
    auto ran = co_await ssh::client::exec_command_streamed(std::move(connection), std::move(remote.command),
                                                           std::move(remote.input), std::move(chunks),
                                                           std::string(events::kOutputPrefix), id);
    if (!ran) {
        send_run_line(sink, id, "stderr", ran.message(), true, 1);
        co_return;
    }
    // A status of -1 takes this ordinary path too and reads "Command exited with code -1."
    send_run_line(sink, id, "system", run_summary_text(params.args, *ran), true, *ran);
}

}  // namespace quorv::tofu
