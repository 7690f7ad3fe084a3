#include "toolchain/tool_environment.hpp"

#include <system_error>

namespace quorv::toolchain {

namespace fs = std::filesystem;

const process::Environment& ToolEnvironment::env() const {
    if (!env_) env_ = process::current_environment();
    return *env_;
}

void ToolEnvironment::reset(process::Environment env) {
    const std::lock_guard lock(mutex_);
    env_ = std::move(env);
}

process::Environment ToolEnvironment::snapshot() const {
    const std::lock_guard lock(mutex_);
    return env();
}

std::string ToolEnvironment::path() const {
    const std::lock_guard lock(mutex_);
    return process::environment_value(env(), "PATH").value_or("");
}

std::optional<fs::path> ToolEnvironment::home() const {
    const std::lock_guard lock(mutex_);
    auto home = process::environment_value(env(), "HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home);
}

std::optional<fs::path> ToolEnvironment::find(std::string_view name) const {
    return process::find_program(name, path());
}

bool ToolEnvironment::prepend_to_path(const std::vector<fs::path>& folders) {
    const std::lock_guard lock(mutex_);
    const std::string old = process::environment_value(env(), "PATH").value_or("");
    std::string added;
    for (const fs::path& folder : folders) {
        const std::string text = folder.string();
        std::error_code ec;
        if (text.empty() || !fs::exists(folder, ec)) continue;
        if (process::path_has_entry(old, text) || process::path_has_entry(added, text)) continue;
        if (!added.empty()) added += ':';
        added += text;
    }
    if (added.empty()) return false;
    // An empty PATH stays without an empty entry (which would stand for the current folder).
    const std::string updated = old.empty() ? added : added + ":" + old;
    process::set_environment_value(*env_, "PATH", updated);
    return true;
}

process::ChildSpec ToolEnvironment::child(std::string program, std::vector<std::string> args) const {
    return process::ChildSpec{std::move(program), std::move(args), snapshot()};
}

}  // namespace quorv::toolchain
