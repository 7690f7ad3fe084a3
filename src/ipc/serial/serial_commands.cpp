/*
 * Carries the serial commands to the port layer. Listing goes through the blocking helper, while
 * the other three lock the registry kept in the app state and hand the guarded registry on.
 * Opening also builds the sink that passes port output to the shell's emitter.
 */
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <span>
#include <utility>

#include "ipc/serial/commands.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::serial_cmd {

// The port list reads sysfs: off the runtime's workers.
Task<std::vector<serial::SerialPortEntry>> serial_list_ports() {
    auto list = runtime::run_blocking([] { return serial::list_serial_ports(); });
    co_return co_await std::move(list);
}

Task<void> serial_open(dispatch::FrontendCall& call, state::AppState& state, SerialOpenArgs& args) {
    // The sink captures this shared pointer by value, so the shell stays alive for as long as the
    // sink does, even after the call is gone.
    std::shared_ptr<dispatch::ShellContext> shell = call.shell;
    stream::OutputSink sink = [shell](std::string_view event, std::string_view text) -> Status {
        return shell->emitter().emit_json(event, boost::json::serialize(boost::json::string(text)));
    };
    auto registry = state.serial_ports;
    auto guard = co_await registry->lock();
    co_return serial::open_serial_port(*guard, args.portName, args.baudRate, std::move(sink),
                                       shell->task_executor());
}

Task<void> serial_send(state::AppState& state, SerialSendArgs& args) {
    auto registry = state.serial_ports;
    auto guard = co_await registry->lock();
    // The span borrows the argument's bytes without copying them, and no line ending is added:
    // "AT" goes on as two bytes.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(args.data.data()), args.data.size());
    co_return serial::send_serial(*guard, args.portName, bytes);
}

Task<void> serial_close(state::AppState& state, SerialPortArgs& args) {
    auto registry = state.serial_ports;
    auto guard = co_await registry->lock();
    std::string name = args.portName;
    auto close = serial::close_serial_port(*guard, std::move(name));
    co_return co_await std::move(close);
}

}  // namespace quorv::ipc::serial_cmd
