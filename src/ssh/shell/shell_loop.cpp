// The shell session: the channel's output runs as a stream::PumpedConnection over the
// ShellTransport (held until Ready, filtered for the shell integration, gathered while the page is
// one byte behind), and beside it the session's loop: one pass waits for the first of its branches
// (the end of the output; the end of the drain after the exit status; the shell-integration,
// keystroke and timeout timers; the LocalCommand, connection-log and input queues), then handles
// every branch that completed, in order. What the session shows itself goes through the
// connection's gathering, in line with the output.
#include "ssh/shell/shell_loop.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <span>
#include <variant>

#include "logging/log.hpp"
#include "runtime/notify.hpp"
#include "ssh/events.hpp"
#include "ssh/log/connection_log.hpp"
#include "ssh/shell/local_command_output.hpp"
#include "ssh/shell/log_target.hpp"
#include "ssh/shell/ticker.hpp"
#include "ssh/shellio/escapes.hpp"
#include "ssh/shellio/session_text.hpp"
#include "ssh/sshconf/keystroke_obfuscator.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kShellInitPeriod = 50ms;
constexpr auto kKeystrokePeriod = 5ms;
constexpr auto kTimeoutPeriod = 1s;
constexpr std::uint32_t kBreakMilliseconds = 1000;
// Pieces of a flood the output takes in a row before the session's input and timers get a turn.
constexpr int kReadsPerTurn = 16;

enum class Branch { output_end, shell_init, local_command, log_line, keystroke, timeout, exit_drain, input };

using TextQueue = control::QueueReceiver<std::string>;
// A wait of the channel or of the input queue lost the pass's race (it was cancelled; nothing
// was taken).
struct WaitLost {};
using Event =
    std::variant<std::monostate, std::optional<std::string>, std::optional<control::SshCommand>, WaitLost>;

std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> to_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class ShellLoop {
  public:
    ShellLoop(ShellLoopInputs inputs, const asio::any_io_executor& executor)
        : in_(std::move(inputs)),
          clock_(in_.clock ? *in_.clock : runtime::system_clock()),
          data_event_(records::event_name(events::kData.pattern, in_.connection_id)),
          exit_event_(records::event_name(events::kExit.pattern, in_.connection_id)),
          window_(in_.window),
          shell_init_tick_(executor, kShellInitPeriod),
          keystroke_tick_(executor, kKeystrokePeriod),
          timeout_tick_(executor, kTimeoutPeriod) {
        auto transport =
            std::make_unique<ShellTransport>(executor, std::move(in_.channel), in_.connection_id);
        transport_ = transport.get();
        connection_ = stream::PumpedConnection::create(executor, std::move(transport), stream_setup());
        connection_->on_state([this](stream::ConnectionState state) {
            if (stream::is_final(state)) output_ended_.notify_one();
        });
    }

    asio::awaitable<void> run() {
        start();
        (void)co_await connection_->start();  // the channel is open already
        co_await begin_local_command();
        while (!ended_) {
            co_await pass();
        }
        co_await finish();
    }

  private:
    const sshconf::SessionChannelOptions* options() const { return in_.options.get(); }

    stream::StreamSetup stream_setup() {
        stream::StreamSetup setup;
        setup.event = data_event_;
        setup.sink = [this](std::string_view event, std::string_view text) {
            return emit_piece(event, text);
        };
        setup.lanes = 2;
        setup.clock = &clock_;
        setup.window = window_;
        setup.hold_back = kHoldBackLimit;
        setup.pump.gather_from = 1;  // an acknowledgement still to come: the page is behind
        setup.pump.active_lane = kDataLane;
        setup.pump.reads_per_turn = kReadsPerTurn;
        setup.pump.filter = [this](std::size_t lane, std::string text) {
            return filter(lane, std::move(text));
        };
        setup.pump.remainder_tap = [this](std::string_view rest) {
            if (in_.session_log) session_log::write_session_log(*in_.session_log, std::string(rest));
        };
        setup.pump.at_end = [this] { at_output_end(); };
        return setup;
    }

    // The data lane's text without the shell-integration handshake; each lane's text is copied to
    // the scrollback mirror and the session log.
    std::string filter(std::size_t lane, std::string text) {
        if (lane == kDataLane && in_.shell_init)
            text = shellio::filter_shell_output(*in_.shell_init, text, now());
        if (!text.empty()) copy(text, true, true);
        return text;
    }

    void copy(const std::string& text, bool mirror, bool log) {
        if (mirror && in_.mirror) in_.mirror(in_.connection_id, text);
        if (log && in_.session_log) session_log::write_session_log(*in_.session_log, text);
    }

    // The output ended (or the session is ending): the reason the connection went, then what was
    // held for Ready.
    void at_output_end() {
        if (const auto& reason = transport_->end_reason()) (void)emit("\r\n" + *reason + "\r\n");
        on_ready();
    }

    Clock::time_point now() const { return clock_.steady_now(); }

    void start() {
        const auto* opts = options();
        escapes_ = shellio::escape_state_for(opts, in_.pty);
        if (opts && in_.pty && opts->obscure_keystroke_timing != 0)
            obfuscator_.emplace(std::chrono::milliseconds(opts->obscure_keystroke_timing), now());
        if (opts) timeout_ = shellio::session_timeout(opts->channel_timeouts);
        registration_ = std::move(in_.registration);

        if (in_.connection_log) {
            auto [sender, receiver] = control::make_queue<std::string>();
            log_lines_ = std::move(receiver);
            log_open_ = true;
            auto earlier = log::subscribe_connection_log(
                *in_.connection_log,
                [sender = std::move(sender)](std::string line) { return sender.send(std::move(line)); });
            for (auto& line : earlier) show(line + "\r\n", false);
        }
    }

    asio::awaitable<void> begin_local_command() {
        const auto* opts = options();
        if (!opts || !opts->local_command) co_return;
        auto executor = co_await asio::this_coro::executor;
        local_results_ = start_local_command(executor, *opts->local_command, in_.runtime);
        local_open_ = true;
    }

    // One pass: waits for the first branch, then handles every branch that completed.
    asio::awaitable<void> pass() {
        auto executor = co_await asio::this_coro::executor;
        using Op = decltype(asio::co_spawn(executor, std::declval<asio::awaitable<Event>>(), asio::deferred));
        std::vector<Op> ops;
        std::vector<Branch> branches;
        auto add = [&](Branch branch, asio::awaitable<Event> wait) {
            branches.push_back(branch);
            ops.push_back(asio::co_spawn(executor, std::move(wait), asio::deferred));
        };

        add(Branch::output_end, wait_output_end());
        if (in_.shell_init && !in_.shell_init->finished) add(Branch::shell_init, tick(shell_init_tick_));
        if (local_open_) add(Branch::local_command, receive_text(local_results_));
        if (log_open_) add(Branch::log_line, receive_text(log_lines_));
        if (obfuscator_ && obfuscator_->active()) add(Branch::keystroke, tick(keystroke_tick_));
        if (timeout_) add(Branch::timeout, tick(timeout_tick_));
        if (transport_->exit_status()) add(Branch::exit_drain, drained());
        add(Branch::input, receive_input());

        auto [order, errors, events] =
            co_await asio::experimental::make_parallel_group(std::move(ops))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        for (std::size_t index : order) {
            if (ended_) break;
            if (errors[index]) {
                if (index == order.front()) handle_failure(branches[index], errors[index]);
                continue;
            }
            co_await handle(branches[index], std::move(events[index]));
        }
    }

    void handle_failure(Branch branch, const std::exception_ptr& error) {
        std::string text = "unknown failure";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        QLOG_ERROR(kLogTarget, "SSH '{}' session wait failed: {}", in_.connection_id, text);
        if (branch == Branch::output_end || branch == Branch::input) ended_ = true;
    }

    // Nearly every pass ends with these waits cancelled: they say so rather than throwing.
    asio::awaitable<Event> wait_output_end() {
        // Not a co_await in a loop's condition: this compiler loses the frame's `this` with it.
        for (;;) {
            if (stream::is_final(connection_->state())) co_return Event{};
            const bool woken = co_await output_ended_.notified_unless_cancelled();
            if (!woken) co_return Event{WaitLost{}};
        }
    }
    static asio::awaitable<Event> tick(Ticker& ticker) {
        co_await ticker.wait();
        co_return Event{};
    }
    asio::awaitable<Event> drained() {
        const bool drained = co_await transport_->wait_drained();
        if (!drained) co_return Event{WaitLost{}};
        co_return Event{};
    }
    static asio::awaitable<Event> receive_text(TextQueue& queue) { co_return co_await queue.receive(); }
    asio::awaitable<Event> receive_input() {
        auto receipt = co_await in_.input.receive_unless_cancelled();
        if (receipt.cancelled) co_return Event{WaitLost{}};
        co_return Event{std::move(receipt.value)};
    }

    asio::awaitable<void> handle(Branch branch, Event event) {
        switch (branch) {
            case Branch::output_end:
                if (!std::holds_alternative<WaitLost>(event)) ended_ = true;
                break;
            case Branch::shell_init:
                shell_init_tick_.ticked();
                co_await on_shell_init_tick();
                break;
            case Branch::local_command: {
                auto text = std::get<std::optional<std::string>>(std::move(event));
                if (!text) {
                    local_open_ = false;
                    break;
                }
                if (!show(shellio::local_command_text(*text))) ended_ = true;
                break;
            }
            case Branch::log_line: {
                auto line = std::get<std::optional<std::string>>(std::move(event));
                if (!line) {
                    log_open_ = false;
                    break;
                }
                if (!show(*line + "\r\n")) ended_ = true;
                break;
            }
            case Branch::keystroke:
                keystroke_tick_.ticked();
                co_await on_keystroke_tick();
                break;
            case Branch::timeout:
                timeout_tick_.ticked();
                co_await on_timeout_tick();
                break;
            case Branch::exit_drain:
                if (!std::holds_alternative<WaitLost>(event)) ended_ = true;
                break;
            case Branch::input:
                if (std::holds_alternative<WaitLost>(event)) break;
                co_await on_input(std::get<std::optional<control::SshCommand>>(std::move(event)));
                break;
        }
    }

    asio::awaitable<void> on_shell_init_tick() {
        if (!in_.shell_init) co_return;
        auto polled = shellio::poll_shell_init(*in_.shell_init, now());
        if (polled.line) {
            auto line = to_bytes(*polled.line);
            auto written = co_await transport_->write(std::move(line));
            if (!written)
                QLOG_ERROR(kLogTarget, "SSH '{}' color init failed: {}", in_.connection_id,
                           written.message());
        }
        if (polled.held && !polled.held->empty() && !show(*polled.held)) ended_ = true;
    }

    asio::awaitable<void> on_keystroke_tick() {
        if (!obfuscator_) co_return;
        auto due = obfuscator_->take_due(now());
        if (!due) co_return;
        if (!due->empty()) {
            std::vector<std::uint8_t> bytes(due->begin(), due->end());
            auto rooms = std::exchange(held_rooms_, {});
            auto written = co_await transport_->write(std::move(bytes));
            if (!written) {
                QLOG_ERROR(kLogTarget, "SSH '{}' write error: {}", in_.connection_id, written.message());
                ended_ = true;
            }
            co_return;
        }
        (void)co_await transport_->channel().ping();  // chaff: its answer and its failure do not matter
    }

    asio::awaitable<void> on_timeout_tick() {
        if (!timeout_) co_return;
        if (connection_->activity().idle() < *timeout_) co_return;
        (void)emit(shellio::channel_timeout_notice(*timeout_));
        co_await transport_->channel().close();
        ended_ = true;
    }

    asio::awaitable<void> on_input(std::optional<control::SshCommand> command) {
        if (!command) {
            co_await close_session();
            co_return;
        }
        if (auto* data = std::get_if<control::SshCommand::Data>(&command->value))
            co_await on_typed(std::move(*data));
        else if (auto* resize = std::get_if<control::SshCommand::Resize>(&command->value))
            co_await on_resize(*resize);
        else if (std::holds_alternative<control::SshCommand::Ready>(command->value))
            on_ready();
        else if (auto* shown = std::get_if<control::SshCommand::Show>(&command->value)) {
            co_await output_first();
            (void)show(shown->text, false, false);
        } else
            co_await close_session();
    }

    asio::awaitable<void> on_typed(control::SshCommand::Data data) {
        connection_->note_activity();
        const auto* opts = options();
        if (opts && opts->stdin_null) co_return;
        std::string bytes = std::move(data.bytes);
        bool terminate = false;
        if (escapes_) {
            auto scanned = shellio::process_escapes(*escapes_, bytes);
            terminate = scanned.terminates();
            co_await run_actions(std::move(scanned.actions));
            bytes = std::move(scanned.to_send);
        }
        if (terminate) {
            co_await transport_->channel().close();
            ended_ = true;
            co_return;
        }
        if (bytes.empty()) co_return;
        if (obfuscator_) {
            const bool was_active = obfuscator_->active();
            obfuscator_->push_keystrokes(as_bytes(bytes), now());
            // Still pending until the keystroke timer has written it.
            if (data.room) held_rooms_.push_back(std::move(data.room));
            if (!was_active) keystroke_tick_.restart();
            co_return;
        }
        auto typed = to_bytes(bytes);
        auto written = co_await connection_->write_input(std::move(typed));
        if (!written) {
            QLOG_ERROR(kLogTarget, "SSH '{}' write error: {}", in_.connection_id, written.message());
            ended_ = true;
        }
    }

    asio::awaitable<void> run_actions(std::vector<shellio::EscapeAction> actions) {
        for (auto& action : actions) {
            std::optional<std::string> text;
            if (auto* print = std::get_if<shellio::escape::Print>(&action)) {
                text = std::move(print->text);
            } else if (std::holds_alternative<shellio::escape::SendBreak>(action)) {
                (void)co_await transport_->channel().send_break(kBreakMilliseconds);
            } else if (std::holds_alternative<shellio::escape::Rekey>(action)) {
                // The exchange goes on by itself; only a failure to start it is shown.
                Status started = co_await transport_->channel().rekey();
                if (!started) text = "\r\n" + started.message() + "\r\n";
            } else if (std::holds_alternative<shellio::escape::ListConnections>(action)) {
                std::vector<std::string> lines;
                if (in_.forwards) lines = co_await in_.forwards->forward_lines();
                text = shellio::list_connections_text(in_.label, lines);
            } else if (auto* run = std::get_if<shellio::escape::RunCommand>(&action)) {
                text = co_await shellio::run_command_line(std::move(run->text), in_.forwards);
            }
            if (text && !text->empty() && !show(*text)) break;
        }
    }

    asio::awaitable<void> on_resize(control::SshCommand::Resize resize) {
        const stream::TerminalSize size{resize.cols, resize.rows};
        auto changed = co_await connection_->resize(size);
        if (!changed)
            QLOG_ERROR(kLogTarget, "SSH '{}' resize error: {}", in_.connection_id, changed.message());
    }

    void on_ready() {
        if (!connection_->gated()) return;
        for (const auto& line : in_.forward_lines) (void)emit(line + "\r\n");
        connection_->release();
    }

    // Output that came before a command goes out before what the command does (its text, the end):
    // the output gets turns on the strand to take what has arrived, as many as it takes pieces in
    // a row, the way it had them before the session's input was served.
    asio::awaitable<void> output_first() {
        auto executor = co_await asio::this_coro::executor;
        for (int turn = 0; turn < kReadsPerTurn; ++turn) {
            if (stream::is_final(connection_->state())) co_return;
            co_await asio::post(executor, asio::use_awaitable);
        }
    }

    asio::awaitable<void> close_session() {
        co_await output_first();
        QLOG_INFO(kLogTarget, "SSH '{}' closing", in_.connection_id);
        co_await transport_->channel().close();
        ended_ = true;
    }

    // Shows one piece of terminal text: the scrollback mirror, the session log, then the page (or
    // the held-back output before Ready). False when its event could not be emitted.
    bool show(const std::string& text, bool mirror = true, bool log = true) {
        copy(text, mirror, log);
        return static_cast<bool>(connection_->add_output(text));
    }

    // Emits at once, after what was gathered (the order of the output is kept), past the gate.
    Status emit(std::string_view text) { return connection_->announce(text); }

    Status emit_piece(std::string_view event, std::string_view text) {
        if (!in_.output) return make_error("No page receives the output of " + data_event_ + ".");
        auto emitted = in_.output(event, text);
        if (!emitted) QLOG_ERROR(kLogTarget, "Failed to emit '{}': {}", data_event_, emitted.message());
        return emitted;
    }

    Status send_exit(std::optional<std::int64_t> status) {
        if (!in_.events) return make_error("No event sink.");
        return in_.events.send(events::kExit, in_.connection_id, status);
    }

    asio::awaitable<void> finish() {
        // A session that ends before the page said Ready still shows what it printed (a login that
        // ends at once says why): the end of the output lets the held output go as Ready would,
        // then the decoders' remainders.
        co_await connection_->close();
        if (auto status = transport_->exit_status()) (void)send_exit(*status);
        if (auto sent = send_exit(std::nullopt); !sent)
            QLOG_ERROR(kLogTarget, "Failed to emit '{}': {}", exit_event_, sent.message());
        if (in_.connection_log) log::end_connection_log_session(*in_.connection_log);
        QLOG_INFO(kLogTarget, "SSH '{}' session task exiting", in_.connection_id);
        window_->close();
        registration_ = {};
        co_return;
    }

    ShellLoopInputs in_;
    const runtime::Clock& clock_;
    const std::string data_event_;
    const std::string exit_event_;
    std::shared_ptr<stream::FlowWindow> window_;
    ShellTransport* transport_ = nullptr;  // the connection's
    std::shared_ptr<stream::PumpedConnection> connection_;
    runtime::Notify output_ended_;
    stream::PageFlow::Registration registration_;

    std::optional<shellio::EscapeState> escapes_;
    std::optional<sshconf::KeystrokeObfuscator> obfuscator_;
    std::vector<std::shared_ptr<control::InputTicket>> held_rooms_;  // of the keystrokes it holds
    std::optional<std::chrono::nanoseconds> timeout_;

    Ticker shell_init_tick_;
    Ticker keystroke_tick_;
    Ticker timeout_tick_;

    TextQueue local_results_;
    bool local_open_ = false;
    TextQueue log_lines_;
    bool log_open_ = false;

    bool ended_ = false;
};

}  // namespace

void prepare_shell_window(ShellLoopInputs& inputs) {
    if (inputs.window) return;
    stream::FlowOptions options = inputs.flow;
    options.clock = inputs.clock ? inputs.clock : &runtime::system_clock();
    inputs.window = std::make_shared<stream::FlowWindow>(options);
    if (inputs.page_flow)
        inputs.registration = inputs.page_flow->add(
            records::event_name(events::kData.pattern, inputs.connection_id), inputs.window);
}

asio::awaitable<void> run_shell_loop(ShellLoopInputs inputs) {
    prepare_shell_window(inputs);
    auto executor = co_await asio::this_coro::executor;
    ShellLoop loop(std::move(inputs), executor);
    co_await loop.run();
}

}  // namespace quorv::ssh::shell
