#include "ssh/shellio/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "text/utf8.hpp"

namespace quorv::ssh::shellio {

namespace {

using boost::asio::awaitable;

constexpr std::string_view kHelp =
    "Commands:\r\n"
    "      -L[bind_address:]port:host:hostport    Request local forward\r\n"
    "      -R[bind_address:]port:host:hostport    Request remote forward\r\n"
    "      -D[bind_address:]port                  Request dynamic forward\r\n"
    "      -KL[bind_address:]port                 Cancel local forward\r\n"
    "      -KR[bind_address:]port                 Cancel remote forward\r\n"
    "      -KD[bind_address:]port                 Cancel dynamic forward\r\n";

enum class Command : std::uint8_t {
    cancel_local,
    cancel_remote,
    request_local,
    request_remote,
    request_dynamic
};

struct Parsed {
    Command command;
    std::string spec;  // the rest of the line, trimmed; may be empty
};

std::optional<Parsed> parse_command(std::string_view t) {
    const auto rest = [&](std::size_t n) { return std::string(text::trim_white_space(t.substr(n))); };
    if (t.starts_with("-KL") || t.starts_with("-KD")) return Parsed{Command::cancel_local, rest(3)};
    if (t.starts_with("-KR")) return Parsed{Command::cancel_remote, rest(3)};
    if (t.starts_with("-L")) return Parsed{Command::request_local, rest(2)};
    if (t.starts_with("-R")) return Parsed{Command::request_remote, rest(2)};
    if (t.starts_with("-D")) return Parsed{Command::request_dynamic, rest(2)};
    return std::nullopt;
}

std::string answer_of(Result<std::string> result) {
    if (!result) return result.error().message;
    return std::move(*result);
}

awaitable<std::string> cancel_local(ForwardCommands& forwards, std::string spec) {
    const auto port = parse_cancel_port(spec);
    if (!port) co_return "Unknown forward " + spec;
    const bool removed = co_await forwards.cancel_local(*port);
    if (!removed) co_return "Unknown forward " + spec;
    co_return "Canceled forwarding on port " + std::to_string(*port);
}

awaitable<std::string> cancel_remote(ForwardCommands& forwards, std::string spec) {
    const auto port = parse_cancel_port(spec);
    if (!port) co_return "Bad forwarding port " + spec;
    auto outcome = co_await forwards.cancel_remote(*port);
    if (!outcome) co_return outcome.error().message;
    if (*outcome == ForwardCommands::RemoteCancel::not_found) co_return "no such remote forward";
    co_return "Canceled remote forwarding on port " + std::to_string(*port);
}

awaitable<std::string> request(ForwardCommands& forwards, Command command, std::string spec) {
    switch (command) {
        case Command::request_local: {
            auto parsed = sshconf::parse_forward_spec(spec, false, false);
            if (!parsed) co_return "Bad local forwarding specification";
            auto result = co_await forwards.request_local(std::move(*parsed));
            co_return answer_of(std::move(result));
        }
        case Command::request_dynamic: {
            auto parsed = sshconf::parse_forward_spec(spec, true, false);
            if (!parsed) co_return "Bad dynamic forwarding specification";
            auto result = co_await forwards.request_dynamic(std::move(*parsed));
            co_return answer_of(std::move(result));
        }
        default: {
            auto parsed = sshconf::parse_forward_spec(spec, remote_forward_is_dynamic(spec), true);
            if (!parsed) co_return "Bad remote forwarding specification";
            auto result = co_await forwards.request_remote(std::move(*parsed));
            co_return answer_of(std::move(result));
        }
    }
}

}  // namespace

awaitable<std::string> run_command_line(std::string text, ForwardCommands* forwards) {
    const std::string_view t = text::trim_white_space(text);
    if (t.empty()) co_return std::string();
    auto parsed = parse_command(t);
    if (!parsed) {
        if (t == "?" || t == "-h") co_return std::string(kHelp);
        co_return std::string("Invalid command.\r\n");
    }
    if (!forwards) co_return fmt::format("{}\r\n", kForwardingUnavailable);
    std::string answer;
    switch (parsed->command) {
        case Command::cancel_local:
            answer = co_await cancel_local(*forwards, std::move(parsed->spec));
            break;
        case Command::cancel_remote:
            answer = co_await cancel_remote(*forwards, std::move(parsed->spec));
            break;
        default:
            answer = co_await request(*forwards, parsed->command, std::move(parsed->spec));
    }
    co_return answer + "\r\n";
}

std::string_view command_line_help() {
    return kHelp;
}

std::optional<std::uint16_t> parse_cancel_port(std::string_view spec) {
    const std::size_t colon = spec.rfind(':');
    std::string_view digits = colon == std::string_view::npos ? spec : spec.substr(colon + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool remote_forward_is_dynamic(std::string_view spec) {
    return std::ranges::count(spec, ':') <= 1 && spec.find('/') == std::string_view::npos;
}

std::string list_connections_text(std::string_view label, const std::vector<std::string>& forward_lines) {
    std::string out = "The following connections are open:\r\n  #0 session (interactive, ";
    out.append(label).append(")\r\n");
    for (std::size_t i = 0; i < forward_lines.size(); ++i) {
        out.append("  #").append(std::to_string(i + 1)).append(" ").append(forward_lines[i]).append("\r\n");
    }
    return out;
}

}  // namespace quorv::ssh::shellio
