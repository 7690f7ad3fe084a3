#include "serial/port.hpp"

#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "logging/log.hpp"
#include "platform/serial_line.hpp"
#include "runtime/blocking.hpp"
#include "runtime/channel.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "serial/events.hpp"
#include "stream/decoder.hpp"
#include "stream/flow_window.hpp"

namespace quorv::serial {

namespace {

constexpr std::size_t kReadBuffer = 1024;
constexpr std::chrono::milliseconds kReadLimit{100};
// The data queue has no bound of its own: a send never waits.
constexpr std::size_t kUnbounded = std::size_t{1} << 40;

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
    return "IO error: ";
}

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

// What the registry, the writer task and the reader thread of one open port share.
struct OpenPort {
    std::string name;
    std::shared_ptr<runtime::Channel<std::string>> data =
        std::make_shared<runtime::Channel<std::string>>(kUnbounded);
    std::shared_ptr<runtime::Channel<bool>> shutdown = std::make_shared<runtime::Channel<bool>>(1);
    // Closed by the writer as it ends: the handle through which its end is awaited.
    std::shared_ptr<runtime::Channel<bool>> writer_done = std::make_shared<runtime::Channel<bool>>(1);
};

}  // namespace detail

namespace {

// The reader: owns the line, emits every chunk as one event (a character split between two reads
// comes out whole with the second), ends on a read failure, the line's end, a failed emit or
// the stop flag.
void pump_serial_input(platform::SerialLine line, std::shared_ptr<stream::OutputStream> output,
                       std::string name, std::shared_ptr<std::atomic<bool>> stop) {
    std::vector<std::uint8_t> buffer(kReadBuffer);
    stream::ChunkDecoder decoder;
    while (!stop->load()) {
        auto got = line.read(buffer, kReadLimit);
        if (!got) {
            QLOG_ERROR(kLogTarget, "Serial {}: read error: {}", name, got.error().message);
            break;
        }
        if (got->kind == platform::SerialRead::Kind::timed_out) continue;
        if (got->kind == platform::SerialRead::Kind::end) break;
        const std::string text = decoder.decode(std::span(buffer.data(), got->bytes));
        if (Status sent = output->emit(text); !sent) {
            QLOG_ERROR(kLogTarget, "Serial {}: failed to emit data: {}", name, sent.error().message);
            break;
        }
    }
    QLOG_INFO(kLogTarget, "Serial {}: reader thread exiting", name);
}

// The reader thread as the writer holds it. Should the writer's frame go without joining it
// (the runtime stopping at exit), the reader is told to stop and left to end by itself: it owns
// everything it uses.
class ReaderThread {
  public:
    ReaderThread(std::thread thread, std::shared_ptr<std::atomic<bool>> stop)
        : thread_(std::move(thread)), stop_(std::move(stop)) {}
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;
    ~ReaderThread() {
        if (!thread_.joinable()) return;
        stop_->store(true);
        thread_.detach();
    }
    void stop() { stop_->store(true); }
    std::thread& thread() { return thread_; }

  private:
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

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

boost::asio::awaitable<void> run_writer(std::shared_ptr<detail::OpenPort> port,
                                        platform::SerialLine reader_line, platform::SerialLine writer_line,
                                        std::shared_ptr<stream::OutputStream> output) {
    const std::string& name = port->name;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::optional<ReaderThread> reader;
    try {
        reader.emplace(std::thread(pump_serial_input, std::move(reader_line), output, name, stop), stop);
    } catch (const std::system_error&) {
        QLOG_ERROR(kLogTarget, "Serial {}: failed to spawn thread", name);
        port->data->close();
        port->writer_done->close();
        co_return;
    }

    for (;;) {
        // Both waits keep what they received, so bytes taken while the shutdown came (or the shutdown
        // taken while bytes came) are not lost with the race's loser.
        std::optional<std::optional<std::string>> received;
        bool shutdown = false;
        (void)co_await runtime::first_of(receive_into(*port->data, received),
                                         shutdown_into(*port->shutdown, shutdown));
        if (!received || !*received) {
            if (shutdown) QLOG_INFO(kLogTarget, "Serial {}: shutdown signal received", name);
            break;
        }
        std::optional<std::string> bytes = std::move(*received);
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
        if (shutdown) {
            QLOG_INFO(kLogTarget, "Serial {}: shutdown signal received", name);
            break;
        }
    }

    // Later sends fail with "channel closed"; a close finds the writer gone at once.
    port->data->close();
    reader->stop();
    std::thread* joined = &reader->thread();
    co_await runtime::run_blocking([joined] { joined->join(); });
    QLOG_INFO(kLogTarget, "Serial {}: task exiting", name);
    port->writer_done->close();
}

}  // namespace

SerialManager::SerialManager() = default;
SerialManager::~SerialManager() = default;

Status open_serial_port(SerialManager& manager, const std::string& name, std::uint32_t baud,
                        stream::OutputSink sink, boost::asio::any_io_executor executor) {
    if (manager.ports_.contains(name)) return serial_error(SerialErrorKind::AlreadyOpen, name);
    QLOG_INFO(kLogTarget, "Opening serial port {} at {} baud", name, baud);
    auto line = platform::SerialLine::open(name, baud);
    if (!line)
        return serial_error(SerialErrorKind::Io, "Failed to open " + name + ": " + line.error().message);
    auto clone = line->clone();
    if (!clone) return serial_error(SerialErrorKind::Io, "Failed to clone port: " + clone.error().message);

    auto port = std::make_shared<detail::OpenPort>();
    port->name = name;
    auto window = std::make_shared<stream::FlowWindow>(stream::FlowOptions{stream::FlowMode::Unbounded});
    auto output = std::make_shared<stream::OutputStream>(records::event_name(events::kData.pattern, name),
                                                         std::move(sink), std::move(window));
    auto writer = run_writer(port, std::move(*line), std::move(*clone), std::move(output));
    runtime::spawn_detached(executor, std::move(writer), [port](std::exception_ptr) {
        port->data->close();
        port->writer_done->close();
    });
    manager.ports_.emplace(name, std::move(port));
    QLOG_INFO(kLogTarget, "Serial port {} opened successfully", name);
    return ok_status();
}

Status send_serial(SerialManager& manager, const std::string& name, std::span<const std::uint8_t> bytes) {
    const auto it = manager.ports_.find(name);
    if (it == manager.ports_.end()) return serial_error(SerialErrorKind::NotOpen, name);
    std::string copy(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (it->second->data->try_send(std::move(copy)) != runtime::TrySend::sent)
        return serial_error(SerialErrorKind::Io, "Send failed: channel closed");
    return ok_status();
}

boost::asio::awaitable<Status> close_serial_port(SerialManager& manager, std::string name) {
    const auto it = manager.ports_.find(name);
    if (it == manager.ports_.end()) co_return serial_error(SerialErrorKind::NotOpen, name);
    std::shared_ptr<detail::OpenPort> port = std::move(it->second);
    manager.ports_.erase(it);
    QLOG_INFO(kLogTarget, "Closing serial port {}", name);
    (void)port->shutdown->try_send(true);
    auto done = port->writer_done->receive();
    (void)co_await runtime::with_deadline(kCloseWait, std::move(done));
    QLOG_INFO(kLogTarget, "Serial port {} closed", name);
    co_return ok_status();
}

}  // namespace quorv::serial
