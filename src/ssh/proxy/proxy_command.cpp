#include "ssh/proxy/proxy_command.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ssh/proxy/child_process.hpp"
#include "ssh/proxy/shell_safe.hpp"

namespace quorv::ssh::proxy {

namespace {

Error expansion_error(std::string message) {
    return make_error(Errc::invalid_argument, std::move(message));
}

// The value for a name token, or the refusal naming the token.
Result<std::string_view> checked_value(char token, std::string_view what, std::string_view value) {
    if (auto reason = shell_unsafe_reason(value)) {
        return expansion_error("ProxyCommand: the " + std::string(what) + " for %" + std::string(1, token) +
                               " contains " + *reason +
                               ", which a shell treats specially; the command was not run");
    }
    return value;
}

}  // namespace

Result<std::string> expand_proxy_command(const ProxyCommandSetting& setting, std::string_view host,
                                         std::uint16_t port, std::string_view user) {
    const std::string& text = setting.command;
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) return expansion_error("ProxyCommand: invalid format");
        const char token = text[++i];
        switch (token) {
            case '%':
                out += '%';
                break;
            case 'p':
                out += std::to_string(port);
                break;
            case 'h': {
                QUORV_TRY(auto value, checked_value(token, "host name", host));
                out += value;
                break;
            }
            case 'r': {
                QUORV_TRY(auto value, checked_value(token, "user name", user));
                out += value;
                break;
            }
            case 'n': {
                QUORV_TRY(auto value, checked_value(token, "original host name", setting.original_host));
                out += value;
                break;
            }
            case 'k': {
                QUORV_TRY(auto value, checked_value(token, "host-key name", setting.host_key_alias));
                out += value;
                break;
            }
            default:
                return expansion_error("ProxyCommand: unknown key %" + std::string(1, token));
        }
    }
    return out;
}

Result<ProxyCommandChild> spawn_proxy_command(const std::string& command_line) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return make_error(Errc::io, std::string("socketpair: ") + std::strerror(errno));
    }
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    QUORV_TRY(pid_t pid, start_shell_command(command_line, ChildStdio{theirs.get(), theirs.get(), -1}));
    theirs.reset();  // the child holds its own copies; our end sees EOF when it exits
    auto guard = std::make_shared<ChildGuard>(pid);

    const int flags = ::fcntl(ours.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK);

    ProxyCommandChild child;
    child.pid = pid;
    child.transport.fd = std::move(ours);
    child.transport.keep_alive.push_back(std::move(guard));
    return child;
}

}  // namespace quorv::ssh::proxy
