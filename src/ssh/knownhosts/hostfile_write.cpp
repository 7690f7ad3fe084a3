#include "ssh/knownhosts/hostfile_write.hpp"

namespace quorv::ssh::knownhosts {

RandomSource system_random() {
    return {};
}
std::string format_known_hosts_lines(std::span<const std::string>, std::string_view, ByteView, bool,
                                     const RandomSource&) {
    return {};
}
Status append_known_hosts_line(const std::filesystem::path&, std::string_view) {
    return make_error("not built yet");
}
std::string rewrite_known_hosts(std::string_view text, std::span<const std::string>,
                                std::span<const KeyToRecord>, bool, const RandomSource&) {
    return std::string(text);
}
std::vector<std::string> names_without_key(std::span<const std::string>, std::uint64_t) {
    return {};
}
Result<bool> replace_known_hosts_file(const std::filesystem::path&, const KnownHostsRewrite&) {
    return make_error("not built yet");
}

}  // namespace quorv::ssh::knownhosts
