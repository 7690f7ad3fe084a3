#include "ssh/knownhosts/hostfile.hpp"

namespace quorv::ssh::knownhosts {

std::string line_error_message(const LineError&) {
    return {};
}
std::string KnownHostsLineError::display_text() const {
    return {};
}
KnownHostsLine parse_known_hosts_line(std::string_view) {
    return {};
}
ParsedKnownHosts parse_known_hosts_text(std::string_view, std::string_view) {
    return {};
}
std::vector<std::string_view> split_known_hosts_lines(std::string_view) {
    return {};
}
bool entry_matches_name(const KnownHostEntry&, std::string_view) {
    return false;
}
bool host_field_matches_name(const HostField&, std::string_view) {
    return false;
}
std::string hash_host_name(std::string_view, std::span<const std::uint8_t, 20>) {
    return {};
}
HostKeyLookup lookup_host_key(std::span<const KnownHostEntry>, std::span<const std::string>, std::string_view,
                              ByteView) {
    return lookup::Error{"not built yet"};
}
bool is_trusted_ca(std::span<const KnownHostEntry>, std::span<const std::string>, std::string_view,
                   ByteView) {
    return false;
}

}  // namespace quorv::ssh::knownhosts
