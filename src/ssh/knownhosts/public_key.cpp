#include "ssh/knownhosts/public_key.hpp"

namespace quorv::ssh::knownhosts {

KeyTypeName parse_key_type_name(std::string_view) {
    return {};
}
std::string_view key_type_name(bool, KeyKind) {
    return {};
}
KeyParseResult parse_public_key(ByteView, bool) {
    return KeyParseError{KeyParseError::Code::Invalid, "not built yet"};
}
bool type_name_agrees(std::string_view, const ParsedPublicKey&) {
    return false;
}
bool same_key(const ParsedPublicKey&, const ParsedPublicKey&) {
    return false;
}
std::string bad_certificate_error() {
    return "bad certificate";
}
CertificateInfo clone_certificate_info(const CertificateInfo& info) {
    return info;
}

}  // namespace quorv::ssh::knownhosts
