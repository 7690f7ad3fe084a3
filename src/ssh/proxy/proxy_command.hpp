// ProxyCommand: the template's tokens expanded, and the command started with "/bin/sh -c" over a
// socket pair whose other end becomes the SSH transport.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/transport.hpp"

namespace quorv::ssh::proxy {

// The ProxyCommand option as resolved for one host: the template and the two names it carries.
struct ProxyCommandSetting {
    std::string command;         // the template
    std::string original_host;   // %n: the host name as first given, before any HostName
    std::string host_key_alias;  // %k: the host-key name
};

// The command line: %h host, %p port, %r user, %n and %k from the setting, %% a percent sign.
// Failures: "ProxyCommand: invalid format" (a "%" at the very end), "ProxyCommand: unknown key %c",
// and a value for %h, %k, %n or %r that a shell would read as more than a word (see shell_safe.hpp):
// "ProxyCommand: the host name for %h contains the character '&', which a shell treats specially;
// the command was not run".
Result<std::string> expand_proxy_command(const ProxyCommandSetting& setting, std::string_view host,
                                         std::uint16_t port, std::string_view user);

// A started ProxyCommand: the transport (our end of the socket pair, non-blocking; its keep-alive
// handle owns the child, whose process group is killed and whose exit is reaped when the last copy
// is dropped) and the child's process id.
struct ProxyCommandChild {
    Transport transport;
    pid_t pid = -1;
};

// Starts `/bin/sh -c <command_line>` with standard input and output on one end of a socket pair,
// standard error inherited, in its own process group. Must be called on a thread that lives as
// long as the child should (a runtime worker): the child is killed when that thread ends.
// Failure: the system's reason ("socketpair: ...", "could not start /bin/sh: ...").
Result<ProxyCommandChild> spawn_proxy_command(const std::string& command_line);

}  // namespace quorv::ssh::proxy
