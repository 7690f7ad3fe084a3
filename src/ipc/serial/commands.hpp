// The serial console commands: list the machine's ports, open one at a rate, send text to it and
// close it. Output arrives as "serial-data-<port>" events. Opening, sending and closing hold the
// registry's lock for the whole operation, so they run one at a time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/traits.hpp"
#include "serial/port.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::serial_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct SerialOpenArgs {
    std::string portName;
    std::uint32_t baudRate = 0;
};
BOOST_DESCRIBE_STRUCT(SerialOpenArgs, (), (portName, baudRate))

struct SerialSendArgs {
    std::string portName;
    std::string data;
};
BOOST_DESCRIBE_STRUCT(SerialSendArgs, (), (portName, data))

struct SerialPortArgs {
    std::string portName;
};
BOOST_DESCRIBE_STRUCT(SerialPortArgs, (), (portName))

Task<std::vector<serial::SerialPortEntry>> serial_list_ports();
Task<void> serial_open(dispatch::FrontendCall& call, state::AppState& state, SerialOpenArgs& args);
Task<void> serial_send(state::AppState& state, SerialSendArgs& args);
Task<void> serial_close(state::AppState& state, SerialPortArgs& args);

}  // namespace quorv::ipc::serial_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::serial_cmd::SerialOpenArgs> {
    static constexpr std::string_view name = "SerialOpenArgs";
};
template <>
struct record_traits<ipc::serial_cmd::SerialSendArgs> {
    static constexpr std::string_view name = "SerialSendArgs";
};
template <>
struct record_traits<ipc::serial_cmd::SerialPortArgs> {
    static constexpr std::string_view name = "SerialPortArgs";
};
}  // namespace quorv::records
