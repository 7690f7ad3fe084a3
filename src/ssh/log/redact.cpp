#include "ssh/log/redact.hpp"

#include <algorithm>
#include <array>

namespace quorv::ssh::log {
namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Field names whose values are never logged; a name matches when it contains one of these.
constexpr std::array<std::string_view, 10> kSecretNames = {
    "password", "passwd",  "passphrase",  "secret", "answer",
    "response", "privkey", "private_key", "token",  "pin"};

bool is_secret_name(std::string_view name) {
    std::string low;
    low.reserve(name.size());
    for (char c : name) low.push_back(lower(c));
    for (auto n : kSecretNames) {
        if (n == "pin" ? low == n : low.find(n) != std::string::npos) return true;
    }
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string redact_secret_fields(std::string_view text) {
    // A private key anywhere in the text: nothing of the text is kept.
    if (text.find("PRIVATE KEY") != std::string_view::npos &&
        text.find("-----BEGIN") != std::string_view::npos)
        return std::string(kRedacted);
    if (text.find("-----END") != std::string_view::npos && text.find("PRIVATE KEY") != std::string_view::npos)
        return std::string(kRedacted);

    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_name_char(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && is_name_char(text[i])) ++i;
        std::string_view name = text.substr(start, i - start);
        out.append(name);
        if (i >= text.size() || !is_secret_name(name)) continue;
        // "name=value" and "name: value" (also "name = value").
        std::size_t j = i;
        while (j < text.size() && text[j] == ' ') ++j;
        if (j >= text.size() || (text[j] != '=' && text[j] != ':')) continue;
        char sep = text[j];
        ++j;
        std::size_t value_start = j;
        while (j < text.size() && text[j] == ' ') ++j;
        if (sep == ':' && j == value_start && j < text.size() && text[j] == ':') continue;  // "a::b" paths
        std::size_t value_end = j;
        auto closing = [](char open) -> char {
            switch (open) {
                case '"':
                    return '"';
                case '\'':
                    return '\'';
                case '[':
                    return ']';
                case '(':
                    return ')';
                case '{':
                    return '}';
                default:
                    return 0;
            }
        };
        if (j < text.size() && closing(text[j]) != 0) {
            // A quoted or bracketed value: up to its closing character (the rest when there is none).
            value_end = text.find(closing(text[j]), j + 1);
            value_end = value_end == std::string_view::npos ? text.size() : value_end + 1;
        } else if (sep == ':') {
            value_end = text.size();  // "Password: ..." runs to the end of the text
        } else {
            while (value_end < text.size() && text[value_end] != ' ' && text[value_end] != '\t' &&
                   text[value_end] != ',' && text[value_end] != ';')
                ++value_end;
        }
        if (value_end == j) continue;  // nothing after the separator
        out.append(text.substr(i, j - i));
        out.append(kRedacted);
        i = value_end;
    }
    return out;
}

void SecretFilter::add(std::string_view secret) {
    std::vector<std::string> pieces;
    if (!trim(secret).empty()) pieces.emplace_back(secret);
    if (secret.find('\n') != std::string_view::npos) {
        std::size_t start = 0;
        while (start <= secret.size()) {
            std::size_t nl = secret.find('\n', start);
            auto line = trim(
                secret.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
            if (!line.empty()) pieces.emplace_back(line);
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
    }
    std::lock_guard lock(mutex_);
    for (auto& p : pieces) {
        if (std::find(secrets_.begin(), secrets_.end(), p) == secrets_.end())
            secrets_.push_back(std::move(p));
    }
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SecretFilter::apply(std::string_view text) const {
    std::string out(text);
    {
        std::lock_guard lock(mutex_);
        for (const auto& secret : secrets_) {
            std::size_t pos = 0;
            while ((pos = out.find(secret, pos)) != std::string::npos) {
                out.replace(pos, secret.size(), kRedacted);
                pos += kRedacted.size();
            }
        }
    }
    return redact_secret_fields(out);
}

}  // namespace quorv::ssh::log
