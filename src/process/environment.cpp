#include "process/environment.hpp"

#include <unistd.h>

#include <system_error>

#include "platform/web_heap.hpp"

extern char** environ;

namespace quorv::process {

namespace fs = std::filesystem;

Environment current_environment() {
    Environment env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!platform::is_web_process_entry(*entry)) env.emplace_back(*entry);
    return env;
}

namespace {

bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

bool is_executable_file(const fs::path& candidate) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return false;
    return ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> environment_value(const Environment& env, std::string_view name) {
    for (const std::string& entry : env)
        if (names(entry, name)) return entry.substr(name.size() + 1);
    return std::nullopt;
}

void set_environment_value(Environment& env, std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    for (std::string& existing : env)
        if (names(existing, name)) {
            existing = std::move(entry);
            return;
        }
    env.push_back(std::move(entry));
}

std::vector<std::string> path_entries(std::string_view path) {
    std::vector<std::string> entries;
    if (path.empty()) return entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        entries.emplace_back(path.substr(start, colon == std::string_view::npos ? path.npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return entries;
}

bool path_has_entry(std::string_view path, std::string_view folder) {
    for (const std::string& entry : path_entries(path))
        if (entry == folder) return true;
    return false;
}

std::optional<fs::path> find_program(std::string_view name, std::string_view path) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        fs::path direct(name);
        if (is_executable_file(direct)) return direct;
        return std::nullopt;
    }
    for (const std::string& entry : path_entries(path)) {
        fs::path candidate = (entry.empty() ? fs::path(".") : fs::path(entry)) / std::string(name);
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace quorv::process
