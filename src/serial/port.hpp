// Serial consoles: the list of the machine's ports, and the registry of open ones. Each open
// port has a writer task on the runtime (it owns a clone of the line and writes what is sent,
// in order) and its output as a stream connection over the line (serial/serial_transport.hpp):
// every chunk read is one "serial-data-<port>" event. There is no flow control: a serial line
// cannot hold its sender, so the reader never stalls.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "platform/serial_ports.hpp"
#include "records/traits.hpp"
#include "stream/output.hpp"
#include "stream/pumped_connection.hpp"

namespace quorv::serial {

inline constexpr std::string_view kLogTarget = "quorv_lib::serial::port";
// How long a close waits for the port's writer before leaving it to end by itself.
inline constexpr std::chrono::seconds kCloseWait{3};

// One row of the port list, in the keys and order the front end reads.
struct SerialPortEntry {
    std::string name;
    std::string description;
    std::string port_type;
};
BOOST_DESCRIBE_STRUCT(SerialPortEntry, (), (name, description, port_type))

// The failures of this area; the error's sentence is the shown text ("Port not open: COM3").
enum class SerialErrorKind { AlreadyOpen = 1, NotOpen, Io, Enumeration };
inline constexpr std::string_view kErrorDomain = "serial";
Error serial_error(SerialErrorKind kind, std::string_view text);

// The row for one port the enumeration found.
SerialPortEntry port_entry(const platform::SerialPortInfo& port);

namespace detail {
struct OpenPort;
}

// The open ports by name (exact bytes). Callers hold the application's lock around it for the
// whole of each operation.
class SerialManager {
  public:
    SerialManager();
    ~SerialManager();
    SerialManager(const SerialManager&) = delete;
    SerialManager& operator=(const SerialManager&) = delete;

    bool contains(const std::string& name) const { return ports_.contains(name); }
    std::size_t size() const { return ports_.size(); }
    // The output of the open port `name` as a live session (its state, activity and outcome);
    // none when the port is not open or its writer has ended.
    std::shared_ptr<stream::PumpedConnection> output(const std::string& name) const;

  private:
    friend Status open_serial_port(SerialManager&, const std::string&, std::uint32_t, stream::OutputSink,
                                   boost::asio::any_io_executor);
    friend Status send_serial(SerialManager&, const std::string&, std::span<const std::uint8_t>);
    friend boost::asio::awaitable<Status> close_serial_port(SerialManager& manager, std::string name);
    std::unordered_map<std::string, std::shared_ptr<detail::OpenPort>> ports_;
};

// The machine's ports, in the enumeration's order.
Result<std::vector<SerialPortEntry>> list_serial_ports(const platform::SerialPortRoots& roots = {});

// Opens `name` at `baud` and starts its writer and its output on `executor`. Output goes to
// `sink` under the event "serial-data-<name>".
Status open_serial_port(SerialManager& manager, const std::string& name, std::uint32_t baud,
                        stream::OutputSink sink, boost::asio::any_io_executor executor);

// Queues `bytes` for the port's writer; never waits.
Status send_serial(SerialManager& manager, const std::string& name, std::span<const std::uint8_t> bytes);

// Removes the port, tells its writer to stop and waits up to kCloseWait for it.
boost::asio::awaitable<Status> close_serial_port(SerialManager& manager, std::string name);

}  // namespace quorv::serial

namespace quorv::records {
template <>
struct record_traits<serial::SerialPortEntry> {
    static constexpr std::string_view name = "SerialPortEntry";
};
}  // namespace quorv::records
