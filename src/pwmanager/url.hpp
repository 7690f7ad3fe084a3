// A URL parser for server addresses, following the WHATWG URL Standard for the special schemes
// (http, https, ws, wss, ftp): scheme, credentials, host (domains through UTS #46 as browsers
// process them, IPv4 in all its number forms, IPv6), port, path with dot segments, query and
// fragment, and the standard serialisation. Other schemes ("file", "mailto", ...) are recognised
// by name only: a server address must be https, so their remainder is never needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::pwmanager {

struct ParsedUrl {
    std::string scheme;  // lower case, without ":"
    // False for a scheme that is recognised by name only; the fields below are then empty.
    bool special = false;
    std::string username;  // percent-encoded as serialised
    std::string password;
    std::string host;                   // serialised: a domain in ASCII, a dotted IPv4 address, or "[...]"
    std::optional<std::uint16_t> port;  // absent when missing or the scheme's default
    std::string path;                   // serialised, always beginning with "/"
    std::optional<std::string> query;   // without "?", present even when empty
    std::optional<std::string> fragment;

    // The standard serialisation ("href").
    std::string href() const;
};

// Parses `input` without a base URL. The error is a short reason (not shown to users as such).
Result<ParsedUrl> parse_url(std::string_view input);

// The host parser of a special URL (percent-decoding, UTS #46, IPv4, IPv6), exposed for tests.
Result<std::string> parse_special_host(std::string_view input);

}  // namespace quorv::pwmanager
