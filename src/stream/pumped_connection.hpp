// The connection for transports whose output is a plain byte source (the local pseudo terminal,
// which also carries the shells a container page opens in a container of this machine, and the
// serial line, whose window is unbounded because a line cannot hold its sender): the transport
// brings open, write, resize and shut; this class brings the state machine, the output pump with
// its decoder, the flow window and the activity. The SSH shell's channel is such a transport too
// (ssh::shell::ShellTransport); its session holds the output until the page is ready (the gate of
// StreamSetup::hold_back), filters it (PumpOptions), and shows its own text in line with it
// (add_output, announce) from beside the connection.
//
//   auto conn = PumpedConnection::create(executor, std::move(transport), {.event = "pty-data-7", ...});
//   registration = page_flow.add(conn->event(), conn->window());
//   co_await conn->start();
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "runtime/notify.hpp"
#include "stream/activity.hpp"
#include "stream/connection.hpp"
#include "stream/decoder.hpp"
#include "stream/output.hpp"
#include "stream/output_path.hpp"
#include "stream/pump.hpp"

namespace quorv::stream {

class Transport : public Source {
  public:
    // Opens the device, process or channel with the terminal's first size.
    virtual boost::asio::awaitable<Status> open(TerminalSize size) = 0;
    virtual boost::asio::awaitable<Status> write(std::vector<std::uint8_t> bytes) = 0;
    virtual boost::asio::awaitable<Status> resize(TerminalSize size) = 0;
    // Ends the output: a read in progress, and every later one, soon reports the end of the
    // output (or a failure). Called once, from any thread.
    virtual void shut() = 0;
};

struct StreamSetup {
    std::string event{};  // the output event, such as "pty-data-<id>"
    OutputSink sink{};
    FlowOptions flow{};
    DecodeMode decode = DecodeMode::Carry;
    std::size_t lanes = 1;
    TerminalSize size{};
    // The machine's clock when null; must outlive the connection.
    const runtime::Clock* clock = nullptr;
    // A copy of every piece of output (session log, scrollback).
    std::function<void(std::string_view)> tap{};
    // The output's flow window when it was made (and registered) before; none: one from `flow`.
    std::shared_ptr<FlowWindow> window{};
    // Output held until release() or until this many bytes are held; 0: none.
    std::size_t hold_back = 0;
    PumpOptions pump{};
};

class PumpedConnection final : public Connection, public std::enable_shared_from_this<PumpedConnection> {
  public:
    static std::shared_ptr<PumpedConnection> create(boost::asio::any_io_executor executor,
                                                    std::unique_ptr<Transport> transport, StreamSetup setup);

    boost::asio::awaitable<Status> start() override;
    boost::asio::awaitable<Status> write_input(std::vector<std::uint8_t> bytes) override;
    boost::asio::awaitable<Status> resize(TerminalSize size) override;
    boost::asio::awaitable<void> close() override;
    ConnectionState state() const override { return machine_.current(); }
    void on_state(StateMachine::Listener listener) override { machine_.listen(std::move(listener)); }

    // Shows `text` in the terminal as one output event, in line with the output and counted in its
    // flow window (an assistant's input banner); it is not handed to the tap. Any thread.
    Status show(std::string_view text);

    // On the connection's executor only (the strand its pump runs on), also before start():
    // `text` goes out as output read from the transport would (behind the gate, gathered); the
    // tap sees it only within gathered output.
    Status add_output(std::string_view text);
    // `text` goes out at once after what is gathered, past the gate.
    Status announce(std::string_view text);
    // The gate still holds the output.
    bool gated() const { return path_.gated(); }
    // Opens the gate: what it held goes out.
    void release() { path_.release(); }
    // Something happened now that is not input through write_input (typed bytes the session
    // keeps back).
    void note_activity() { activity_.touch(); }

    const std::string& event() const { return output_.event(); }
    const std::shared_ptr<FlowWindow>& window() const { return output_.shared_window(); }
    const Activity& activity() const { return activity_; }
    // How the output ended; none while it runs.
    std::optional<PumpOutcome> outcome() const;

    PumpedConnection(boost::asio::any_io_executor executor, std::unique_ptr<Transport> transport,
                     StreamSetup setup);

  private:
    boost::asio::awaitable<void> run_pump();
    void finish();
    boost::asio::awaitable<void> wait_finished();

    boost::asio::any_io_executor executor_;
    std::unique_ptr<Transport> transport_;
    TerminalSize size_;
    StateMachine machine_;
    OutputStream output_;
    ChunkDecoder decoder_;
    Activity activity_;
    PumpOptions pump_options_;
    OutputPath path_;

    runtime::AsyncMutex closing_;  // one close at a time
    std::atomic<bool> shut_{false};
    std::atomic<bool> finished_{false};
    runtime::Notify finished_signal_;
    mutable std::mutex outcome_mutex_;
    std::optional<PumpOutcome> outcome_;
};

}  // namespace quorv::stream
