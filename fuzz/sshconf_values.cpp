// libFuzzer target: the value parsers of OpenSSH configuration words, forward arguments,
// ProxyJump hops and "${NAME}" expansion over arbitrary text. The first byte picks the flags of the
// forward argument; the text is also split at its first NUL into a text and a pattern.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/sshconf/env_refs.hpp"
#include "ssh/sshconf/forward_spec.hpp"
#include "ssh/sshconf/log_level_names.hpp"
#include "ssh/sshconf/value_parsers.hpp"

using namespace quorv::ssh::sshconf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    const auto flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) (void)match_wildcard(text.substr(0, nul), text.substr(nul + 1));
    (void)parse_time_value(text);
    (void)parse_time_seconds(text);
    (void)parse_config_int(text);
    (void)parse_port(text);
    (void)is_ipqos_value(text);
    (void)ipqos_type_of_service(text);
    (void)check_domain_name(text);
    (void)parse_size_value(text);
    (void)is_tunnel_device(text);
    (void)is_gss_kex_list(text);
    const std::string_view known[] = {"aes128-ctr", "aes256-ctr"};
    (void)check_algorithm_list(text, known);
    (void)split_host_port(text);
    (void)parse_jump_hop(text);
    (void)parse_log_level(text);
    const std::optional<Forward> forward = parse_forward_spec(text, (flags & 1) != 0, (flags & 2) != 0);
    if (forward && forward->listen.index() == 0 && std::get<0>(forward->listen).port == 0 &&
        (flags & 2) == 0) {
        __builtin_trap();  // a local listener on port 0 must never pass
    }
    const EnvLookup lookup = [](const std::string& name) -> std::optional<std::string> {
        if (name == "V") return std::string("${V}");
        return std::nullopt;
    };
    (void)expand_env_refs(text, lookup);
    (void)check_agent_socket_arg(text);
    return 0;
}
