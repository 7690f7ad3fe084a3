// The error that ends a gateway connection attempt: a general one (a context sentence alone), a
// custom one (a context with the underlying cause as its source) or a negotiation failure (the
// server's RDP Negotiation Failure code).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/result.hpp"

namespace quorv::rdp::gateway {

enum class ConnectorErrorKind : std::uint8_t { general, custom, negotiation };

struct ConnectorError {
    ConnectorErrorKind kind = ConnectorErrorKind::general;
    std::string context;
    std::optional<std::string> source;  // custom errors
    std::uint32_t failure_code = 0;     // negotiation errors
    bool cancelled = false;             // ended by the session's shutdown, not by a fault

    static ConnectorError general(std::string context);
    static ConnectorError custom(std::string context, std::string source);
    static ConnectorError negotiation(std::uint32_t failure_code);

    // "context: source" for custom errors; the context alone otherwise.
    std::string text() const;
    Error to_error() const;
};

template <class T>
using ConnectorResult = std::variant<T, ConnectorError>;

}  // namespace quorv::rdp::gateway
