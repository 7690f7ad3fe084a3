/*
 * Picks the first available Python installer, runs it as a child process and turns its output into
 * install events, then works out which version to report. The checks after the installer's exit
 * run in a fixed order, since putting its scripts folder on PATH is what lets the lookup find a
 * program that was just installed. Weaker evidence is tried only when stronger evidence is
 * missing: the tool check, the package probe, then the bare file in the pipx folder.
 */
#include "toolchain/ansible_install.hpp"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <tuple>
#include <variant>
#include <vector>

#include "process/capture.hpp"
#include "process/child.hpp"
#include "process/line_pump.hpp"
#include "runtime/deadline.hpp"
#include "text/utf8.hpp"
#include "toolchain/detect.hpp"
#include "toolchain/progress.hpp"
#include "toolchain/tool_text.hpp"

namespace quorv::toolchain {

namespace asio = boost::asio;

namespace {

// Serves both as the tool part of the event name and as the exact name that selects the Ansible
// branch in check_tool.
constexpr std::string_view kTool = "ansible";

// The name is used for the PATH lookup, for the run and later by add_installer_scripts_to_path,
// where "pipx" selects a different folder than the pip names.
struct Installer {
    const char* name;
    std::vector<std::string> args;
};

// The sentence is copied into the event before it is moved into the error, so the page and the
// caller get the same words.
Error failed(const records::EventSink& sink, std::string sentence) {
    emit_install_finished(sink, kTool, false, sentence);
    return make_error(Errc::refused, std::move(sentence));
}

std::string done(const records::EventSink& sink, std::string message) {
    emit_install_finished(sink, kTool, true, message);
    return message;
}

// Holds references across suspension, so the child that owns the stream and the sink must outlive
// the awaited result.
asio::awaitable<Status> pump(process::Descriptor& stream, const records::EventSink& sink) {
    co_return co_await process::pump_lines(
        stream, [&sink](std::string_view line) { emit_install_progress(sink, kTool, std::string(line)); });
}

}  // namespace

asio::awaitable<Result<std::string>> install_ansible(ToolEnvironment& env, const records::EventSink& sink,
                                                     const std::filesystem::path& data_dir) {
    const Installer installers[] = {{"pipx", {"install", "ansible"}},
                                    {"pip3", {"install", "--user", "ansible"}},
                                    {"pip", {"install", "--user", "ansible"}}};
    const Installer* chosen = nullptr;
    for (const Installer& installer : installers)
        if (env.find(installer.name)) {
            chosen = &installer;
            break;
        }
    if (chosen == nullptr) {
        emit_install_finished(sink, kTool, false, "Python 3 is required to install Ansible");
        co_return make_error(
            Errc::not_found,
            "Python 3 is required to install Ansible. Please install Python 3 and try again.");
    }
    const std::string name = chosen->name;
    emit_install_progress(sink, kTool, "Installing Ansible via " + name + "...");

    auto executor = co_await asio::this_coro::executor;
    const process::ChildSpec spec = env.child(name, chosen->args);
    auto child = process::Child::start(executor, spec);
    if (!child) co_return make_error(Errc::io, "Failed to spawn " + name + ": " + child.message());
    // Both streams to their end and the exit, side by side: the closing event comes after every line.
    auto out = pump(child->out(), sink);
    auto err = pump(child->err(), sink);
    auto exit = child->wait();
    // The pipes are drained while the exit is awaited, because a child that fills an unread pipe
    // blocks and never exits. Nesting the pairs gives ((out, err), exit), so the exit code is
    // element 1 of the outer tuple.
    auto streams = runtime::both_of(std::move(out), std::move(err));
    auto all = runtime::both_of(std::move(streams), std::move(exit));
    std::tuple<std::tuple<Status, Status>, Result<int>> ended = co_await std::move(all);
    const Result<int>& code = std::get<1>(ended);
    if (!code) co_return make_error(Errc::io, "Failed to wait for installer: " + code.message());
    if (*code != 0) co_return failed(sink, fmt::format("{} install failed with exit code {}", name, *code));

    emit_install_progress(sink, kTool, "Verifying installation...");
    co_await add_installer_scripts_to_path(env, name);
    const ToolInstallStatus status = co_await check_tool(kTool, env, data_dir);
    // A program that was found but gave no version still counts as installed, hence "unknown".
    if (status.installed) co_return done(sink, status.version.value_or("unknown"));
    const std::optional<std::string> version = co_await ansible_version_probe(env);
    if (version) co_return done(sink, *version);

    const auto exe = find_ansible_exe(env);
    if (!exe)
        co_return failed(
            sink,
            "Ansible was installed but could not be found in PATH. You may need to restart the application.");
    const std::vector<std::filesystem::path> folder{exe->parent_path()};
    (void)env.prepend_to_path(folder);
    std::vector<std::string> args{"--version"};
    process::ChildSpec version_spec = env.child(exe->string(), std::move(args));
    process::CaptureResult ran = co_await process::run_captured(std::move(version_spec));
    const auto* got = std::get_if<process::Captured>(&ran);
    // A file that exists but could not be run is still reported as a success, with its path in
    // place of a version.
    if (got == nullptr) co_return done(sink, "ansible (" + exe->string() + ")");
    const std::string out_text = text::decode_utf8_lossy(got->out);
    // The line may be a view into out_text, so that string has to stay a named local until the
    // copy below.
    const std::string_view line =
        got->out.empty() ? std::string_view("ansible (installed)") : first_line(out_text);
    co_return done(sink, std::string(trimmed(line)));
}

}  // namespace quorv::toolchain
