/*
 * Carries one connection from opening to its end. start opens the transport and spawns run_pump on
 * the executor; run_pump drains the output, stores the outcome, moves the state machine to a final
 * state and then signals through finish. close moves the machine to Closing, closes the flow
 * window, shuts the transport and waits for that signal. The state machine settles races between
 * them: a move that comes too late is refused, and the refused side backs off.
 */
#include "stream/pumped_connection.hpp"

#include <exception>
#include <utility>

#include "runtime/spawn.hpp"

namespace quorv::stream {

namespace {
const runtime::Clock& clock_of(const StreamSetup& setup) {
    return setup.clock != nullptr ? *setup.clock : runtime::system_clock();
}

FlowOptions with_clock(FlowOptions flow, const runtime::Clock* clock) {
    if (flow.clock == nullptr) flow.clock = clock;
    return flow;
}
}  // namespace

std::shared_ptr<PumpedConnection> PumpedConnection::create(boost::asio::any_io_executor executor,
                                                           std::unique_ptr<Transport> transport,
                                                           StreamSetup setup) {
    return std::make_shared<PumpedConnection>(std::move(executor), std::move(transport), std::move(setup));
}

// Members are initialised in the header's order, and this list relies on it: output_ must exist
// before activity_ takes its window, and transport_ and pump_options_ before path_ gets its
// threshold from them. setup.pump has been moved from by then, so gather_from reads the member.
PumpedConnection::PumpedConnection(boost::asio::any_io_executor executor,
                                   std::unique_ptr<Transport> transport, StreamSetup setup)
    : executor_(std::move(executor)),
      transport_(std::move(transport)),
      size_(setup.size),
      output_(std::move(setup.event), std::move(setup.sink),
              setup.window ? std::move(setup.window)
                           : std::make_shared<FlowWindow>(with_clock(setup.flow, setup.clock))),
      decoder_(setup.lanes, setup.decode),
      activity_(clock_of(setup), output_.shared_window()),
      pump_options_(std::move(setup.pump)),
      path_(output_, gather_from(*transport_, pump_options_), setup.hold_back, std::move(setup.tap)) {}

boost::asio::awaitable<Status> PumpedConnection::start() {
    // Refuses a second start and a start after close, since Connecting does not lie ahead of those
    // states.
    if (auto moved = machine_.advance(ConnectionState::Connecting); !moved) {
        co_return make_error("The connection " + output_.event() + " was already started or closed.");
    }
    Status opened = co_await transport_->open(size_);
    if (!opened) {
        (void)machine_.advance(ConnectionState::Failed);
        // A close that came during the open is waiting for this signal; its own move to Closed is
        // then refused and the state stays Failed.
        finish();
        co_return opened;
    }
    if (auto moved = machine_.advance(ConnectionState::Connected); !moved) {
        // Closed while it was opening: the closer shuts the transport and waits for this.
        finish();
        co_return make_error("The connection " + output_.event() + " was closed while it was starting.");
    }
    activity_.touch();
    runtime::spawn_detached(executor_, run_pump());
    co_return ok_status();
}

boost::asio::awaitable<Status> PumpedConnection::write_input(std::vector<std::uint8_t> bytes) {
    if (machine_.current() != ConnectionState::Connected)
        co_return make_error("The connection " + output_.event() + " is not open.");
    activity_.touch();
    co_return co_await transport_->write(std::move(bytes));
}

boost::asio::awaitable<Status> PumpedConnection::resize(TerminalSize size) {
    if (machine_.current() != ConnectionState::Connected)
        co_return make_error("The connection " + output_.event() + " is not open.");
    co_return co_await transport_->resize(size);
}

boost::asio::awaitable<void> PumpedConnection::close() {
    // A second caller waits here until the first close is through, then finds the machine in a
    // final state and returns.
    auto guard = co_await closing_.lock();
    auto left = machine_.advance(ConnectionState::Closing);
    if (!left) {
        // Already closing or ended: wait for the end when it is still coming.
        if (!is_final(machine_.current())) co_await wait_finished();
        co_return;
    }
    output_.window().close();  // a held pump wakes up and stops
    // close and run_pump can both get this far; the exchange lets just one of them call shut,
    // which the transport expects once.
    if (!shut_.exchange(true)) transport_->shut();
    // From Connecting, start signals the end; from Connected, run_pump does. From NotConnected
    // nothing is running that would signal, so a wait would hang.
    if (*left == ConnectionState::Connecting || *left == ConnectionState::Connected) co_await wait_finished();
    (void)machine_.advance(ConnectionState::Closed);
}

Status PumpedConnection::show(std::string_view text) {
    if (is_final(machine_.current())) return make_error("The connection " + output_.event() + " has ended.");
    return output_.emit(text);
}

Status PumpedConnection::add_output(std::string_view text) {
    if (is_final(machine_.current())) return make_error("The connection " + output_.event() + " has ended.");
    return path_.add(text);
}

Status PumpedConnection::announce(std::string_view text) {
    if (is_final(machine_.current())) return make_error("The connection " + output_.event() + " has ended.");
    return path_.announce(text);
}

std::optional<PumpOutcome> PumpedConnection::outcome() const {
    std::lock_guard lock(outcome_mutex_);
    return outcome_;
}

boost::asio::awaitable<void> PumpedConnection::run_pump() {
    auto self = shared_from_this();  // the pump keeps the connection alive until its output ends
    PumpOutcome outcome;
    try {
        // Named: a temporary in the co_await expression is destroyed twice by this compiler.
        PumpHooks hooks{&activity_};
        outcome = co_await pump_output(*transport_, path_, decoder_, hooks, pump_options_);
    } catch (const std::exception& e) {
        outcome = PumpOutcome{PumpEnd::ReadFailed, e.what()};
    }
    {
        // Stored before the final move, so a listener told of that move can already read the
        // outcome.
        std::lock_guard lock(outcome_mutex_);
        outcome_ = outcome;
    }
    output_.window().close();
    if (!shut_.exchange(true)) transport_->shut();
    // A read that fails because a close shut the transport is the close, not a failure.
    const bool closing = machine_.current() == ConnectionState::Closing;
    // ReadFailed while Connected gives Failed; the same outcome during Closing gives Closed, as
    // EndOfOutput does in either state.
    const bool failed =
        !closing && (outcome.end == PumpEnd::ReadFailed || outcome.end == PumpEnd::EmitFailed);
    (void)machine_.advance(failed ? ConnectionState::Failed : ConnectionState::Closed);
    finish();
}

void PumpedConnection::finish() {
    // The flag is set before the signal: a woken waiter checks it again, and one that comes later
    // sees it and does not wait.
    finished_.store(true);
    finished_signal_.notify_one();
}

boost::asio::awaitable<void> PumpedConnection::wait_finished() {
    // Only a holder of `closing_` waits, so the single permit of the signal is enough.
    while (!finished_.load()) co_await finished_signal_.notified();
}

}  // namespace quorv::stream
