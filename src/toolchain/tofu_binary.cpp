#include "toolchain/tofu_binary.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <variant>

#include "process/capture.hpp"
#include "text/utf8.hpp"
#include "toolchain/tool_text.hpp"

namespace quorv::toolchain {

namespace fs = std::filesystem;

fs::path opentofu_tools_dir(const fs::path& data_dir) {
    return data_dir / "tools" / "opentofu";
}

bool is_usable_version(std::string_view version) noexcept {
    if (version.empty()) return false;
    if (std::all_of(version.begin(), version.end(), [](char c) { return c == '.'; })) return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '+' || c == '_';
    });
}

std::string_view strip_leading_v(std::string_view version) noexcept {
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    return version;
}

std::optional<fs::path> installed_tofu_exe(const fs::path& data_dir, std::string_view version) {
    if (!is_usable_version(version)) return std::nullopt;
    return opentofu_tools_dir(data_dir) / std::string(version) / std::string(kTofuExecutable);
}

namespace {

struct VersionKey {
    std::vector<std::uint64_t> numbers;
    bool release = true;  // no "-"
};

VersionKey key_of(std::string_view name) {
    VersionKey key;
    const std::size_t dash = name.find('-');
    key.release = dash == std::string_view::npos;
    std::string_view numbers = name.substr(0, dash);
    for (;;) {
        const std::size_t dot = numbers.find('.');
        std::string_view piece = numbers.substr(0, dot);
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        if (ec != std::errc() || end != piece.data() + piece.size() || piece.empty()) n = 0;
        key.numbers.push_back(n);
        if (dot == std::string_view::npos) break;
        numbers.remove_prefix(dot + 1);
    }
    return key;
}

}  // namespace

std::vector<std::string> installed_tofu_versions(const fs::path& data_dir) {
    struct Found {
        std::string name;
        VersionKey key;
    };
    std::vector<Found> found;
    std::error_code ec;
    fs::directory_iterator it(opentofu_tools_dir(data_dir), ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!text::is_valid_utf8(name) || !is_usable_version(name)) continue;
        std::error_code kind;
        if (!fs::is_regular_file(it->path() / std::string(kTofuExecutable), kind)) continue;
        found.push_back({name, key_of(name)});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.key.numbers != b.key.numbers) return a.key.numbers > b.key.numbers;
        return a.key.release && !b.key.release;
    });
    std::vector<std::string> names;
    names.reserve(found.size());
    for (Found& f : found) names.push_back(std::move(f.name));
    return names;
}

boost::asio::awaitable<std::optional<ResolvedTofu>> probe_tofu_cli(const ToolEnvironment& env) {
    std::optional<fs::path> found = env.find("tofu");
    if (!found) found = env.find("terraform");
    if (!found) co_return std::nullopt;
    ResolvedTofu resolved{*found, std::nullopt, BinarySource::path};
    std::vector<std::string> args{"version"};
    process::ChildSpec spec = env.child(found->string(), std::move(args));
    process::CaptureResult ran = co_await process::run_captured(std::move(spec));
    if (const auto* got = std::get_if<process::Captured>(&ran)) {
        const std::string out = text::decode_utf8_lossy(got->out);
        const std::string_view line = first_line(out);
        const std::string_view word = last_word(line);
        if (!word.empty()) resolved.version = std::string(strip_leading_v(word));
    }
    co_return resolved;
}

boost::asio::awaitable<std::optional<ResolvedTofu>> resolve_tofu_binary(const fs::path& data_dir,
                                                                        const ToolEnvironment& env) {
    const std::vector<std::string> installed = installed_tofu_versions(data_dir);
    if (!installed.empty()) {
        auto exe = installed_tofu_exe(data_dir, installed.front());
        co_return ResolvedTofu{*exe, installed.front(), BinarySource::managed};
    }
    co_return co_await probe_tofu_cli(env);
}

}  // namespace quorv::toolchain
