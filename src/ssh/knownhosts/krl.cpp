#include "ssh/knownhosts/krl.hpp"

namespace quorv::ssh::knownhosts {

KrlResult<bool> check_revoked_keys(ByteView, std::string_view, ByteView) {
    return std::string("not built yet");
}
KrlResult<RevocationList> parse_krl(ByteView) {
    return std::string("not built yet");
}
bool krl_revokes(const RevocationList&, std::string_view, ByteView) {
    return true;
}
KrlResult<bool> check_revoked_text(std::string_view, std::string_view, ByteView) {
    return std::string("not built yet");
}
std::string krl_cert_section_error() {
    return "bad KRL certificate section";
}
std::string krl_header_error() {
    return "bad KRL header";
}
std::string krl_truncated_error() {
    return "truncated KRL section";
}

}  // namespace quorv::ssh::knownhosts
