// Small pieces kept with the session commands for other features: the lines describing an SSH
// connection's local forwardings, form fields from a provider schema's attributes, the log line of
// an approval of password-manager references, and readers of two optional enumerations.
#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::sessions {

// ---- forwardings -----------------------------------------------------------------------------

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
struct SocketPath {
    std::string path;
};
// An endpoint: a port alone, a socket path, or a host and port.
using ForwardEndpoint = std::variant<std::uint16_t, SocketPath, HostPort>;

// One active local forwarding; a dynamic (SOCKS) forwarding has no destination.
struct LocalForward {
    ForwardEndpoint listen;
    std::optional<ForwardEndpoint> destination;
};

// "{listen} -> {destination}", or "{listen} (SOCKS)" for a dynamic forwarding.
std::string describe_forward(const LocalForward& forward);
// "local " and the description, one per forwarding, in order.
std::vector<std::string> local_forward_lines(std::span<const LocalForward> forwards);

// ---- provider schema form fields ---------------------------------------------------------------

struct SchemaAttribute {
    std::string name;
    std::string attrType;
    std::string description;
    bool required = false;
    bool optional = false;
    bool computed = false;
    bool sensitive = false;
};

enum class FieldType { string, number, boolean, select, sensitive };
BOOST_DESCRIBE_ENUM(FieldType, string, number, boolean, select, sensitive)

struct CatalogOption {
    std::string label;
    std::string value;
    bool operator==(const CatalogOption&) const = default;
};
BOOST_DESCRIBE_STRUCT(CatalogOption, (), (label, value))

struct CatalogField {
    std::string name;
    std::string label;
    FieldType fieldType = FieldType::string;
    bool required = false;
    std::optional<std::string> defaultValue;
    std::vector<CatalogOption> options;
    std::optional<std::string> helpText;
    bool operator==(const CatalogField&) const = default;
};
BOOST_DESCRIBE_STRUCT(CatalogField, (), (name, label, fieldType, required, defaultValue, options, helpText))

std::vector<CatalogField> schema_attributes_to_fields(std::span<const SchemaAttribute> attributes);

// ---- approvals log line --------------------------------------------------------------------------

// "Approved {count} password manager entries for session {id}" at information level.
void log_refs_approved(std::uint64_t count, const std::string& session_id);

// ---- optional enumerations ---------------------------------------------------------------------

enum class Mode { ask, auto_safe, automatic, dangerous };
enum class PassphraseMode { ask, stored };

// null: absent; a string or a one-member object with a null value naming a value; anything else
// fails with the reader's sentence.
Result<std::optional<Mode>> read_optional_mode(const boost::json::value& value);
Result<std::optional<PassphraseMode>> read_optional_passphrase_mode(const boost::json::value& value);

}  // namespace quorv::sessions

template <>
struct quorv::records::record_traits<quorv::sessions::FieldType> {
    static constexpr std::string_view names[] = {"string", "number", "bool", "select", "sensitive"};
};
