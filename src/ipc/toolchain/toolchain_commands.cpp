/*
 * Answers what state an external tool is in, and installs one of two tools by name. An install
 * streams its progress to the page, then runs the same check_tool that toolchain_check uses, so
 * both commands answer with the same kind of record.
 */
#include <memory>

#include "dispatch/page_events.hpp"
#include "ipc/toolchain/commands.hpp"
#include "state/app_state.hpp"
#include "toolchain/ansible_install.hpp"
#include "toolchain/detect.hpp"
#include "toolchain/progress.hpp"
#include "toolchain/slot.hpp"
#include "toolchain/tofu_install.hpp"

namespace quorv::ipc::toolchain_cmd {

namespace {

records::EventSink install_events(const std::shared_ptr<dispatch::ShellContext>& shell) {
    return dispatch::page_events(shell);
}

}  // namespace

Task<toolchain::ToolInstallStatus> toolchain_check(state::AppState& state, ToolArgs& args) {
    auto& slot = state.slot<toolchain::ToolchainSlot>();
    co_return co_await toolchain::check_tool(args.tool, slot.env, state.data_dir());
}

Task<toolchain::ToolInstallStatus> toolchain_install(dispatch::FrontendCall& call, state::AppState& state,
                                                     ToolArgs& args) {
    auto& slot = state.slot<toolchain::ToolchainSlot>();
    const records::EventSink sink = install_events(call.shell);
    if (args.tool == "tofu") {
        const std::shared_ptr<const toolchain::ReleaseFeed> feed = slot.feed;
        auto report = [&sink](std::string line) {
            toolchain::emit_install_progress(sink, "tofu", std::move(line));
        };
        // The nullopt stands where a version could be given: this command has no version argument,
        // unlike tofu_binary_install.
        Result<std::string> installed = co_await toolchain::install_tofu_version(
            *feed, slot.locks, state.data_dir(), std::nullopt, std::move(report));
        if (!installed) {
            toolchain::emit_install_finished(sink, "tofu", false, installed.message());
            co_return std::move(installed).error();
        }
        toolchain::emit_install_finished(sink, "tofu", true, *installed);
    } else if (args.tool == "ansible") {
        // This installer takes the sink itself instead of a line callback, and no finish event is
        // sent for it here.
        Result<std::string> installed = co_await toolchain::install_ansible(slot.env, sink, state.data_dir());
        if (!installed) co_return std::move(installed).error();
    } else {
        // Any other name is refused before an event is sent; the match is exact, so "Tofu" ends
        // here too.
        co_return make_error(Errc::invalid_argument, "Unknown tool: " + args.tool);
    }
    // Reached only after a successful install; the status comes from a new check, not from the
    // installer's result.
    co_return co_await toolchain::check_tool(args.tool, slot.env, state.data_dir());
}

}  // namespace quorv::ipc::toolchain_cmd
