/*
 * Answers whether a tool is present by looking it up on the environment's PATH and running it,
 * with special routes for Ansible and OpenTofu. The ToolEnvironment is the shared state: functions
 * that take it non-const may prepend folders, and later lookups through it depend on that. Being
 * found and being able to run are kept apart, so a broken program is reported as installed with a
 * warning. Probes that yield nothing become an empty optional, not an error.
 */
#include "toolchain/detect.hpp"

#include <fmt/format.h>

#include <system_error>
#include <variant>
#include <vector>

#include "process/capture.hpp"
#include "text/utf8.hpp"
#include "toolchain/tofu_binary.hpp"
#include "toolchain/tool_text.hpp"

namespace quorv::toolchain {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// Order of preference. The version probe moves past an interpreter that lacks the package, while
// the scripts folder lookup stops at the first interpreter found.
constexpr const char* kInterpreters[] = {"python", "python3", "py"};

// Turns blank output into an absent value, so that callers can test for presence alone.
std::optional<std::string> text_or_none(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Runs `program` (found on PATH or a path) with `args`; the decoded, trimmed standard output of a
// run that ended with 0, or none.
asio::awaitable<std::optional<std::string>> probe_output(const ToolEnvironment& env, std::string program,
                                                         std::vector<std::string> args) {
    process::ChildSpec spec = env.child(std::move(program), std::move(args));
    process::CaptureResult ran = co_await process::run_captured(std::move(spec));
    const auto* got = std::get_if<process::Captured>(&ran);
    // A Python one-liner that raises, as the version probe does when the package is missing, exits
    // with a nonzero code and so ends here as none.
    if (got == nullptr || got->code != 0) co_return std::nullopt;
    const std::string out = text::decode_utf8_lossy(got->out);
    co_return text_or_none(trimmed(out));
}

// Any program found at `found`, asked for "--version".
asio::awaitable<ToolInstallStatus> check_found(std::string_view name, const ToolEnvironment& env,
                                               const fs::path& found) {
    ToolInstallStatus status;
    // Set before the run, since finding the file is enough; the failures below only add a warning
    // and leave the version unset.
    status.installed = true;
    status.path = found.string();
    std::vector<std::string> args{"--version"};
    process::ChildSpec spec = env.child(found.string(), std::move(args));
    process::CaptureResult ran = co_await process::run_captured(std::move(spec));
    if (const auto* failed = std::get_if<process::RunFailure>(&ran)) {
        status.warning = fmt::format("Failed to run {}: {}", name, failed->message);
        co_return status;
    }
    const auto& got = std::get<process::Captured>(ran);
    if (got.code != 0) {
        status.warning = fmt::format("{} --version failed (exit {})", name, got.code);
        co_return status;
    }
    const std::string out = text::decode_utf8_lossy(got.out);
    const std::string err = text::decode_utf8_lossy(got.err);
    // Some programs print their version on standard error. With only whitespace on standard output
    // and "tool 1.2" on standard error, the version becomes "tool 1.2".
    const std::string& chosen = trimmed(out).empty() ? err : out;
    status.version = text_or_none(trimmed(first_line(chosen)));
    co_return status;
}

// PATH is extended first, because the lookup after it would otherwise miss a program in a per-user
// folder. When there is still no executable, an importable package counts as installed, and the
// status then has a version but no path.
asio::awaitable<ToolInstallStatus> check_ansible(ToolEnvironment& env) {
    co_await ensure_ansible_on_path(env);
    const std::optional<fs::path> found = env.find("ansible");
    if (found) co_return co_await check_found("ansible", env, *found);
    ToolInstallStatus status;
    status.version = co_await ansible_version_probe(env);
    status.installed = status.version.has_value();
    co_return status;
}

// Leaves the choice of binary to resolve_tofu_binary, which also supplies the version, so nothing
// is run here. With no usable binary the status stays as default-constructed.
asio::awaitable<ToolInstallStatus> check_tofu(const ToolEnvironment& env, const fs::path& data_dir) {
    ToolInstallStatus status;
    const std::optional<ResolvedTofu> resolved = co_await resolve_tofu_binary(data_dir, env);
    if (!resolved) co_return status;
    status.installed = true;
    status.version = resolved->version;
    status.path = resolved->path.string();
    co_return status;
}

}  // namespace

// The name and folder are held by view and reference across suspension, so the caller must keep
// both alive until the result is there.
asio::awaitable<ToolInstallStatus> check_tool(std::string_view name, ToolEnvironment& env,
                                              const fs::path& data_dir) {
    if (name == "ansible") co_return co_await check_ansible(env);
    if (name == "tofu") co_return co_await check_tofu(env, data_dir);
    const auto found = env.find(name);
    if (!found) {
        const ToolInstallStatus empty;
        co_return empty;
    }
    co_return co_await check_found(name, env, *found);
}

asio::awaitable<std::optional<std::string>> ansible_version_probe(const ToolEnvironment& env) {
    for (const char* interpreter : kInterpreters) {
        if (!env.find(interpreter)) continue;
        std::vector<std::string> args{"-c", std::string(kAnsiblePackageProbe)};
        // If python lacks the package and python3 prints 9.1.0, the first pass gives none and the
        // second returns "ansible 9.1.0".
        std::optional<std::string> version = co_await probe_output(env, interpreter, std::move(args));
        if (version) co_return "ansible " + *version;
    }
    co_return std::nullopt;
}

std::optional<fs::path> pipx_folder(const ToolEnvironment& env) {
    auto home = env.home();
    if (!home) return std::nullopt;
    return *home / ".local" / "bin";
}

// The interpreter is taken by value so that the coroutine owns it while suspended. The folder is
// returned as printed, without a check that it exists.
asio::awaitable<std::optional<fs::path>> user_scripts_folder(const ToolEnvironment& env,
                                                             std::string interpreter) {
    // The exit code is not looked at: what it prints counts.
    std::vector<std::string> args{"-c", std::string(kUserScriptsProbe)};
    process::ChildSpec spec = env.child(std::move(interpreter), std::move(args));
    process::CaptureResult ran = co_await process::run_captured(std::move(spec));
    const auto* got = std::get_if<process::Captured>(&ran);
    if (got == nullptr) co_return std::nullopt;
    const std::string out = text::decode_utf8_lossy(got->out);
    const std::string_view folder = trimmed(out);
    if (folder.empty()) co_return std::nullopt;
    co_return fs::path(std::string(folder));
}

asio::awaitable<void> add_installer_scripts_to_path(ToolEnvironment& env, std::string_view installer) {
    std::vector<fs::path> folders;
    if (installer == "pipx") {
        if (auto pipx = pipx_folder(env)) folders.push_back(*pipx);
    } else {
        // Both "pip3" and "pip" come this way. When python3 is not found, "python" is tried
        // without a lookup of its own; a run that fails merely adds no folder.
        std::string interpreter = env.find("python3") ? "python3" : "python";
        std::optional<fs::path> probed = co_await user_scripts_folder(env, std::move(interpreter));
        if (probed) folders.push_back(*probed);
    }
    (void)env.prepend_to_path(folders);
}

asio::awaitable<void> add_python_scripts_to_path(ToolEnvironment& env) {
    std::vector<fs::path> folders;
    if (auto pipx = pipx_folder(env)) folders.push_back(*pipx);
    for (const char* interpreter : kInterpreters) {
        if (!env.find(interpreter)) continue;
        std::optional<fs::path> probed = co_await user_scripts_folder(env, interpreter);
        if (probed) folders.push_back(*probed);
        // Stops after the first interpreter present, even if its probe named no folder.
        break;
    }
    (void)env.prepend_to_path(folders);
}

// Goes from cheap to costly: a PATH lookup, then a file check in the pipx folder, and only then
// starting an interpreter to ask for its scripts folder. It promises nothing about the outcome, so
// callers look "ansible" up again afterwards.
asio::awaitable<void> ensure_ansible_on_path(ToolEnvironment& env) {
    if (env.find("ansible")) co_return;
    if (auto exe = find_ansible_exe(env)) {
        const std::vector<fs::path> folder{exe->parent_path()};
        (void)env.prepend_to_path(folder);
        co_return;
    }
    co_await add_python_scripts_to_path(env);
}

std::optional<fs::path> find_ansible_exe(const ToolEnvironment& env) {
    auto pipx = pipx_folder(env);
    if (!pipx) return std::nullopt;
    fs::path exe = *pipx / "ansible";
    // The error_code overload keeps exists from throwing; a folder that cannot be examined counts
    // as not having the program.
    std::error_code ec;
    if (!fs::exists(exe, ec)) return std::nullopt;
    return exe;
}

}  // namespace quorv::toolchain
