/*
 * Decides whether a string may stand in a request path as an object name or a namespace, and
 * answers with a sentence that says why not. The two check functions run from the narrowest
 * complaint to the general naming rule, and the DNS predicates at the end of each chain set what
 * passes. The earlier tests mostly choose a clearer message.
 */
#include "k8s/object_names.hpp"

#include <string>

#include "text/rules.hpp"

namespace quorv::k8s {

namespace {

constexpr std::size_t kMaxLabel = 63;
// Bounds the whole name, dots included.
constexpr std::size_t kMaxSubdomain = 253;

// Plain ASCII ranges, so neither the locale nor upper-case letters can widen the rule.
bool lower_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string named(std::string_view value) {
    return "\"" + text::shown_in_message(value) + "\"";
}

Status refused(std::string sentence) {
    return make_error(Errc::invalid_argument, "Nothing was sent. " + std::move(sentence));
}

// The server's rule for one path segment, with blanks and control characters added: none of
// them is in any name the server gives, and a blank at an end is lost on the way.
bool holds_path_breaker(std::string_view text) {
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would compare as below 0x20 where char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '%' || c == ' ' || byte < 0x20 || byte == 0x7F) return true;
    }
    return text::breaks_one_line(text);
}

}  // namespace

bool is_dns_label(std::string_view text) {
    if (text.empty() || text.size() > kMaxLabel) return false;
    // The emptiness test above must come first, as front() and back() need a character. A single
    // character serves as both ends, so "a" passes and "-a" does not.
    if (!lower_alnum(text.front()) || !lower_alnum(text.back())) return false;
    for (const char c : text)
        if (!lower_alnum(c) && c != '-') return false;
    return true;
}

bool is_dns_subdomain(std::string_view text) {
    if (text.empty() || text.size() > kMaxSubdomain) return false;
    // After a final dot, `start` equals the size of the text and the last part is empty, so "a."
    // is refused, as are ".a" and "a..b".
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // Each dot-separated part is a label, but without the 63-character bound of a lone label.
        if (label.empty() || !lower_alnum(label.front()) || !lower_alnum(label.back())) return false;
        for (const char c : label)
            if (!lower_alnum(c) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

Status check_object_name(const KindApi& api, std::string_view name) {
    if (name.empty()) return refused(std::string(kNameRequired));
    if (name == "." || name == "..") return refused(named(name) + " cannot be the name of an object");
    // Comes before the naming rules so that "a/b" is told about the "/" and not about letters and
    // digits.
    if (holds_path_breaker(name))
        return refused(
            named(name) +
            " cannot be the name of an object: a name holds no \"/\", \"%\", blank or control character");
    // A Namespace has the stricter rule: "a.b" can name other kinds but not a Namespace.
    if (api.name == "Namespace") {
        if (!is_dns_label(name))
            return refused(
                named(name) +
                " is not the name of a Namespace: it is lower-case letters, digits and \"-\", at most 63 "
                "characters, with a letter or digit at both ends");
    } else if (!is_dns_subdomain(name)) {
        return refused(
            named(name) + " is not the name of a " + std::string(api.name) +
            ": it is lower-case letters, digits, \"-\" and \".\", at most 253 characters, with a letter "
            "or digit at both ends of each part between dots");
    }
    return ok_status();
}

Status check_namespace(std::string_view ns) {
    if (ns.empty()) return refused("A non-empty namespace is required");
    // The label rule below would refuse these too; this only gives them a plainer sentence.
    if (ns == "." || ns == "..") return refused(named(ns) + " cannot be the namespace of an object");
    if (!is_dns_label(ns))
        return refused(named(ns) +
                       " is not a namespace: a namespace is lower-case letters, digits and \"-\", at most 63 "
                       "characters, with a letter or digit at both ends");
    return ok_status();
}

}  // namespace quorv::k8s
