#include "ssh/knownhosts/fingerprint.hpp"

namespace quorv::ssh::knownhosts {

bool fingerprint_uses_sha256(std::string_view) {
    return true;
}
Bytes fingerprint_digest(bool, ByteView) {
    return {};
}
std::string key_fingerprint(ByteView, std::string_view) {
    return {};
}
std::string fingerprint_randomart(std::string_view, bool, std::uint32_t, ByteView, std::string_view) {
    return {};
}
std::string randomart_frame_line(std::string_view) {
    return {};
}

}  // namespace quorv::ssh::knownhosts
