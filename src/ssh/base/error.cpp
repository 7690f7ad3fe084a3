/*
 * Turns an SshError into the sentence the user reads and into the general Error that commands pass
 * on. The detail is either put into the sentence or, for a rejected login, selects which sentence
 * is used. to_error() builds on text(), so both routes give the same wording.
 */
#include "ssh/base/error.hpp"

namespace quorv::ssh {

std::string SshError::text() const {
    switch (kind_) {
        case Kind::connection_failed:
            return "Connection failed: " + detail_;
        case Kind::auth_rejected:
            // Here the detail is a selector set by auth_rejected_after, not text to show; when it
            // is empty, the general sentence below applies.
            if (detail_ == "password")
                return "Authentication rejected \u2014 the server did not accept the password";
            if (detail_ == "keyboard-interactive")
                return "Authentication rejected \u2014 the server did not accept the answers to its login "
                       "questions (password or code)";
            return "Authentication rejected \u2014 server did not accept the public key (not in "
                   "authorized_keys?) or "
                   "password is wrong";
        case Kind::key_refused:
            return "Authentication rejected \u2014 the server refused this session's key (" + detail_ +
                   "). Its public key must be in ~/.ssh/authorized_keys on the server; check with ssh-keygen "
                   "-lf, or "
                   "import the key the server already trusts";
        case Kind::channel_error:
            return "Channel error: " + detail_;
        case Kind::connection_not_found:
            return "Connection not found: " + detail_;
        case Kind::send_error:
            return "Send error: " + detail_;
    }
    // Reached only when kind_ holds none of the listed values.
    return detail_;
}

SshError SshError::auth_rejected_after(const std::vector<std::string>& refused_methods) {
    bool password = false, questions = false, other = false;
    for (const std::string& method : refused_methods) {
        if (method == "password")
            password = true;
        else if (method == "keyboard-interactive")
            questions = true;
        else
            other = true;
    }
    // A refused "publickey" sets other and so gives the general sentence, as does an empty list.
    // With only "password" and "keyboard-interactive" refused, the password sentence wins.
    if (other || (!password && !questions)) return auth_rejected();
    return {Kind::auth_rejected, password ? "password" : "keyboard-interactive"};
}

Error SshError::to_error() const {
    Errc general = Errc::unspecified;
    switch (kind_) {
        case Kind::connection_failed:
            general = Errc::network;
            break;
        case Kind::auth_rejected:
        case Kind::key_refused:
            general = Errc::refused;
            break;
        case Kind::channel_error:
        case Kind::send_error:
            general = Errc::io;
            break;
        case Kind::connection_not_found:
            general = Errc::not_found;
            break;
    }
    // The code is the enumerator's number, so auth_rejected travels as 2; SshError::is compares
    // against it, and reordering Kind changes the codes.
    return make_error(ErrorKind{general, kErrorDomain, static_cast<int>(kind_)}, text());
}

std::string describe_auth_rejection(const SshError& error) {
    return error.text();
}

}  // namespace quorv::ssh
