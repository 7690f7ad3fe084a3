/*
 * Opens serial ports by name, streams their input to a sink and writes queued bytes from one
 * coroutine per port. open_serial_port() splits the line into a transport for the output
 * connection and a clone for run_writer(), then registers an OpenPort. send_serial() only queues
 * bytes on its data channel; close_serial_port() unregisters the port, signals shutdown and waits
 * for writer_done. The registry is used without a lock here, so calls on one manager must not
 * overlap.
 */
#include "serial/port.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "logging/log.hpp"
#include "platform/serial_line.hpp"
#include "runtime/blocking.hpp"
#include "runtime/channel.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "serial/events.hpp"
#include "serial/serial_transport.hpp"

namespace quorv::serial {

namespace {

// The data queue has no bound of its own: a send never waits.
constexpr std::size_t kUnbounded = std::size_t{1} << 40;

// Gives the prefix that serial_error() puts before its text: NotOpen with "COM3" reads "Port not
// open: COM3".
std::string_view template_of(SerialErrorKind kind) {
    switch (kind) {
        case SerialErrorKind::AlreadyOpen:
            return "Port already open: ";
        case SerialErrorKind::NotOpen:
            return "Port not open: ";
        case SerialErrorKind::Io:
            return "IO error: ";
        case SerialErrorKind::Enumeration:
            return "Enumeration failed: ";
    }
    // Reached only by a value outside the enumerators, which then reads as an IO error.
    return "IO error: ";
}

// Io and Enumeration share Errc::io here; serial_error() also stores the kind itself as a number,
// which keeps them apart.
Errc general_of(SerialErrorKind kind) {
    switch (kind) {
        case SerialErrorKind::AlreadyOpen:
            return Errc::exists;
        case SerialErrorKind::NotOpen:
            return Errc::not_found;
        default:
            return Errc::io;
    }
}

}  // namespace

Error serial_error(SerialErrorKind kind, std::string_view text) {
    std::string message(template_of(kind));
    message += text;
    return make_error(ErrorKind{general_of(kind), kErrorDomain, static_cast<int>(kind)}, std::move(message));
}

SerialPortEntry port_entry(const platform::SerialPortInfo& port) {
    switch (port.kind) {
        case platform::SerialPortKind::usb:
            // A USB port that reports no product name is shown as "USB - Unknown".
            return {port.name, "USB - " + (port.product.empty() ? std::string("Unknown") : port.product),
                    "usb"};
        case platform::SerialPortKind::pci:
            return {port.name, "PCI", "pci"};
        case platform::SerialPortKind::bluetooth:
            return {port.name, "Bluetooth", "bluetooth"};
        case platform::SerialPortKind::unknown:
            break;
    }
    return {port.name, "Unknown", "unknown"};
}

Result<std::vector<SerialPortEntry>> list_serial_ports(const platform::SerialPortRoots& roots) {
    QLOG_DEBUG(kLogTarget, "Enumerating serial ports");
    auto ports = platform::list_serial_ports(roots);
    if (!ports) return serial_error(SerialErrorKind::Enumeration, ports.error().message);
    std::vector<SerialPortEntry> out;
    out.reserve(ports->size());
    for (const platform::SerialPortInfo& port : *ports) out.push_back(port_entry(port));
    return out;
}

namespace detail {

// What the registry and the writer task of one open port share.
struct OpenPort {
    std::string name;
    // The capacity of 2^40 entries means a sender does not meet a full queue in practice. Closing
    // the channel is what makes later sends fail.
    std::shared_ptr<runtime::Channel<std::string>> data =
        std::make_shared<runtime::Channel<std::string>>(kUnbounded);
    // One slot lets the close leave its signal without waiting, even while the writer is busy with
    // a write.
    std::shared_ptr<runtime::Channel<bool>> shutdown = std::make_shared<runtime::Channel<bool>>(1);
    // Closed by the writer as it ends: the handle through which its end is awaited.
    std::shared_ptr<runtime::Channel<bool>> writer_done = std::make_shared<runtime::Channel<bool>>(1);
    // Held by the writer and by the output's own pump, so that it goes with the runtime's tasks.
    std::weak_ptr<stream::PumpedConnection> output;
};

}  // namespace detail

namespace {

// The reader's last log lines, once the output's state is final: its end by a read failure, a
// failed emit, the line's end or the port's close.
void report_end(const std::string& name, const std::shared_ptr<stream::PumpedConnection>& output) {
    // The callback is handed to the connection itself, so it holds a weak reference rather than
    // one that could keep the connection alive through its own callback.
    std::weak_ptr<stream::PumpedConnection> weak = output;
    output->on_state([name, weak](stream::ConnectionState state) {
        if (!stream::is_final(state)) return;
        const auto connection = weak.lock();
        // If the connection is already gone there is no outcome to read, and only the exit line is
        // logged.
        const auto outcome = connection ? connection->outcome() : std::nullopt;
        if (outcome && outcome->end == stream::PumpEnd::ReadFailed)
            QLOG_ERROR(kLogTarget, "Serial {}: read error: {}", name, outcome->error);
        else if (outcome && outcome->end == stream::PumpEnd::EmitFailed)
            QLOG_ERROR(kLogTarget, "Serial {}: failed to emit data: {}", name, outcome->error);
        QLOG_INFO(kLogTarget, "Serial {}: reader thread exiting", name);
    });
}

// The connection's own coroutines hold no reference to it before its pump runs.
boost::asio::awaitable<void> start_output(std::shared_ptr<stream::PumpedConnection> output) {
    (void)co_await output->start();
}

// The two optionals answer different questions: the outer one stays empty until the receive
// returns, and an empty inner one means the channel had nothing more to give.
boost::asio::awaitable<void> receive_into(runtime::Channel<std::string>& channel,
                                          std::optional<std::optional<std::string>>& out) {
    out = co_await channel.receive();
}

// A message or the sender gone both count as the shutdown.
template <class T>
boost::asio::awaitable<void> shutdown_into(runtime::Channel<T>& channel, bool& seen) {
    (void)co_await channel.receive();
    seen = true;
}

// Everything is taken by value because the task is detached and its frame must own what it uses.
// The loop ends on shutdown, on a closed data channel or on a failed write or flush, and each of
// these leads to the same cleanup below.
boost::asio::awaitable<void> run_writer(std::shared_ptr<detail::OpenPort> port,
                                        platform::SerialLine writer_line,
                                        std::shared_ptr<stream::PumpedConnection> output,
                                        std::shared_ptr<LineEnd> end) {
    const std::string& name = port->name;
    for (;;) {
        // Both waits keep what they received, so bytes taken while the shutdown came (or the shutdown
        // taken while bytes came) are not lost with the race's loser.
        std::optional<std::optional<std::string>> received;
        // Four results are possible: bytes alone are written and the loop goes on; shutdown alone
        // ends it; bytes with shutdown are written first and then end it; a closed data channel
        // ends it without the shutdown line.
        bool shutdown = false;
        (void)co_await runtime::first_of(receive_into(*port->data, received),
                                         shutdown_into(*port->shutdown, shutdown));
        if (!received || !*received) {
            if (shutdown) QLOG_INFO(kLogTarget, "Serial {}: shutdown signal received", name);
            break;
        }
        std::optional<std::string> bytes = std::move(*received);
        // The blocking calls get raw pointers into this coroutine's frame, so line and chunk must
        // stay in place until each co_await returns.
        platform::SerialLine* line = &writer_line;
        const std::string* chunk = &*bytes;
        Status written = co_await runtime::run_blocking([line, chunk]() -> Status {
            return line->write_all(
                std::span(reinterpret_cast<const std::uint8_t*>(chunk->data()), chunk->size()));
        });
        if (!written) {
            QLOG_ERROR(kLogTarget, "Serial {}: write error: {}", name, written.error().message);
            break;
        }
        Status flushed = co_await runtime::run_blocking([line] { return line->flush(); });
        if (!flushed) {
            QLOG_ERROR(kLogTarget, "Serial {}: flush error: {}", name, flushed.error().message);
            break;
        }
        // Reached when bytes and shutdown arrived in the same round. This chunk has been written
        // and flushed; chunks still queued behind it are not.
        if (shutdown) {
            QLOG_INFO(kLogTarget, "Serial {}: shutdown signal received", name);
            break;
        }
    }

    // Later sends fail with "channel closed"; a close finds the writer gone at once.
    port->data->close();
    end->stop();
    co_await output->close();
    QLOG_INFO(kLogTarget, "Serial {}: task exiting", name);
    // Closed last, so that whoever waits on it resumes only after the output has been closed.
    port->writer_done->close();
}

}  // namespace

SerialManager::SerialManager() = default;
SerialManager::~SerialManager() = default;

std::shared_ptr<stream::PumpedConnection> SerialManager::output(const std::string& name) const {
    const auto it = ports_.find(name);
    // Null means either an unknown name or a port whose connection has already gone while its
    // entry remains.
    return it == ports_.end() ? nullptr : it->second->output.lock();
}

// Every failure returns before the port is registered or a task is spawned, so a failed open
// leaves no entry behind.
Status open_serial_port(SerialManager& manager, const std::string& name, std::uint32_t baud,
                        stream::OutputSink sink, boost::asio::any_io_executor executor) {
    // A writer that ends by itself does not remove its entry, so after a write error the name
    // still counts as open until close_serial_port() is called.
    if (manager.ports_.contains(name)) return serial_error(SerialErrorKind::AlreadyOpen, name);
    QLOG_INFO(kLogTarget, "Opening serial port {} at {} baud", name, baud);
    auto line = platform::SerialLine::open(name, baud);
    if (!line)
        return serial_error(SerialErrorKind::Io, "Failed to open " + name + ": " + line.error().message);
    // The transport takes over the original line below, so the writer needs a handle of its own.
    auto clone = line->clone();
    if (!clone) return serial_error(SerialErrorKind::Io, "Failed to clone port: " + clone.error().message);

    auto port = std::make_shared<detail::OpenPort>();
    port->name = name;
    auto ends = make_serial_transport(executor, std::move(*line), port->data);
    if (!ends) return serial_error(SerialErrorKind::Io, "Failed to clone port: " + ends.error().message);

    stream::StreamSetup setup;
    setup.event = records::event_name(events::kData.pattern, name);
    // The sink is gated by the same end object that run_writer() stops before it closes the
    // output.
    setup.sink = gated_sink(std::move(sink), ends->end);
    setup.flow.mode = stream::FlowMode::Unbounded;
    auto output = stream::PumpedConnection::create(executor, std::move(ends->transport), std::move(setup));
    // Registered before the output is started, so that an early end is reported too.
    report_end(name, output);
    port->output = output;

    // The coroutine does not run until it is spawned. It gets a copy of output, because the
    // original is moved into start_output() afterwards.
    auto writer = run_writer(port, std::move(*clone), output, ends->end);
    // An exception skips the cleanup at the end of run_writer(). Closing both channels here still
    // makes sends fail and spares a close its full wait.
    runtime::spawn_detached(executor, std::move(writer), [port](std::exception_ptr) {
        port->data->close();
        port->writer_done->close();
    });
    runtime::spawn_detached(executor, start_output(std::move(output)));
    manager.ports_.emplace(name, std::move(port));
    QLOG_INFO(kLogTarget, "Serial port {} opened successfully", name);
    return ok_status();
}

Status send_serial(SerialManager& manager, const std::string& name, std::span<const std::uint8_t> bytes) {
    const auto it = manager.ports_.find(name);
    if (it == manager.ports_.end()) return serial_error(SerialErrorKind::NotOpen, name);
    // The bytes are written later by another task, so they are copied out of the caller's span.
    // Success means queued, not written; a write error shows up only in the log and in later sends
    // that fail.
    std::string copy(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (it->second->data->try_send(std::move(copy)) != runtime::TrySend::sent)
        return serial_error(SerialErrorKind::Io, "Send failed: channel closed");
    return ok_status();
}

// The name is taken by value because the coroutine still logs it after suspending, when a caller's
// string could be gone.
boost::asio::awaitable<Status> close_serial_port(SerialManager& manager, std::string name) {
    const auto it = manager.ports_.find(name);
    if (it == manager.ports_.end()) co_return serial_error(SerialErrorKind::NotOpen, name);
    // The entry is taken out before the first suspension, so a second close gets NotOpen and no
    // iterator is held across the wait. The local pointer keeps the channels alive until the end.
    std::shared_ptr<detail::OpenPort> port = std::move(it->second);
    manager.ports_.erase(it);
    QLOG_INFO(kLogTarget, "Closing serial port {}", name);
    (void)port->shutdown->try_send(true);
    // Nothing is sent on this channel; the receive ends when the writer closes it. The result of
    // the timed wait is dropped, so the close reports success even if kCloseWait runs out first.
    auto done = port->writer_done->receive();
    (void)co_await runtime::with_deadline(kCloseWait, std::move(done));
    QLOG_INFO(kLogTarget, "Serial port {} closed", name);
    co_return ok_status();
}

}  // namespace quorv::serial
