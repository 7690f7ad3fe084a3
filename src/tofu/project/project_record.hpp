// The OpenTofu project record and its elements: one JSON form, stored in the vault and exchanged
// with the page. Keys are camelCase in declared order, every key written (null for an absent
// optional value). Reading is the strict record reader's: unknown keys skipped, lists default to
// empty, `sensitive` to false, `description` of an output to the empty text; "missing field `x`",
// "duplicate field `x`", the array form in declared order. Maps of values keep each JSON value as
// read (an integer stays an integer, 1.0 stays 1.0).
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/json/value.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::tofu {

// A map from a text key to any JSON value (provider, resource, data-source and backend fields,
// module inputs).
using ValueMap = std::map<std::string, boost::json::value>;
using TextMap = std::map<std::string, std::string>;

enum class TofuVarType { string, number, boolean, list, map };
BOOST_DESCRIBE_ENUM(TofuVarType, string, number, boolean, list, map)

struct TofuProviderConfig {
    std::string providerId;
    std::string source;
    std::string version;
    ValueMap fields;
    bool operator==(const TofuProviderConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuProviderConfig, (), (providerId, source, version, fields))

struct TofuVariable {
    std::string name;
    TofuVarType varType = TofuVarType::string;
    std::string description;
    std::optional<std::string> defaultValue;
    bool sensitive = false;
    bool operator==(const TofuVariable&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuVariable, (), (name, varType, description, defaultValue, sensitive))

struct TofuEnvironment {
    std::string name;
    TextMap values;
    bool operator==(const TofuEnvironment&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuEnvironment, (), (name, values))

struct TofuResourceConfig {
    std::string id;
    std::string resourceType;
    std::string logicalName;
    std::string providerId;
    ValueMap fields;
    bool operator==(const TofuResourceConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuResourceConfig, (), (id, resourceType, logicalName, providerId, fields))

struct TofuDataSource {
    std::string id;
    std::string dataType;
    std::string logicalName;
    std::string providerId;
    ValueMap fields;
    bool operator==(const TofuDataSource&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuDataSource, (), (id, dataType, logicalName, providerId, fields))

struct TofuOutput {
    std::string name;
    std::string value;
    std::string description;
    bool sensitive = false;
    bool operator==(const TofuOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuOutput, (), (name, value, description, sensitive))

struct TofuBackendConfig {
    std::string backendType;
    ValueMap fields;
    bool operator==(const TofuBackendConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuBackendConfig, (), (backendType, fields))

struct TofuLocal {
    std::string name;
    std::string expression;
    bool operator==(const TofuLocal&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuLocal, (), (name, expression))

struct TofuModuleConfig {
    std::string id;
    std::string name;
    std::string source;
    std::string version;
    ValueMap inputs;
    bool operator==(const TofuModuleConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuModuleConfig, (), (id, name, source, version, inputs))

struct TofuEncryptionConfig {
    bool enabled = false;
    std::string passphrase;
    bool operator==(const TofuEncryptionConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuEncryptionConfig, (), (enabled, passphrase))

struct TofuProject {
    std::string id;
    std::string name;
    std::string path;
    std::string description;
    std::string createdAt;
    std::string lastOpenedAt;
    std::vector<TofuProviderConfig> providers;
    std::vector<TofuVariable> variables;
    std::vector<TofuEnvironment> environments;
    std::optional<std::string> activeEnvironment;
    std::vector<TofuResourceConfig> resources;
    std::vector<TofuOutput> outputs;
    std::optional<TofuBackendConfig> backend;
    std::vector<TofuDataSource> dataSources;
    std::vector<TofuLocal> locals;
    std::vector<TofuModuleConfig> modules;
    std::optional<TofuEncryptionConfig> encryption;
    bool operator==(const TofuProject&) const = default;

    // Encryption is on and has a passphrase: the generated configuration encrypts state and plan,
    // and a run passes the passphrase as TF_VAR_quorv_state_passphrase.
    bool encryption_active() const noexcept {
        return encryption && encryption->enabled && !encryption->passphrase.empty();
    }
};
BOOST_DESCRIBE_STRUCT(TofuProject, (),
                      (id, name, path, description, createdAt, lastOpenedAt, providers, variables,
                       environments, activeEnvironment, resources, outputs, backend, dataSources, locals,
                       modules, encryption))

// The variable through which a run hands the state passphrase to the tool, and its environment name.
inline constexpr const char* kPassphraseVariable = "quorv_state_passphrase";
inline constexpr const char* kPassphraseEnvironment = "TF_VAR_quorv_state_passphrase";

}  // namespace quorv::tofu

namespace quorv::records {
template <>
struct record_traits<tofu::TofuVarType> {
    static constexpr std::string_view names[] = {"string", "number", "bool", "list", "map"};
};
template <>
struct record_traits<tofu::TofuProviderConfig> {
    static constexpr std::string_view name = "TofuProviderConfig";
};
template <>
struct record_traits<tofu::TofuVariable> {
    static constexpr std::string_view name = "TofuVariable";
    // Optional members too, so that the array form may end before them.
    static constexpr std::string_view defaults[] = {"defaultValue", "sensitive"};
};
template <>
struct record_traits<tofu::TofuEnvironment> {
    static constexpr std::string_view name = "TofuEnvironment";
};
template <>
struct record_traits<tofu::TofuResourceConfig> {
    static constexpr std::string_view name = "TofuResourceConfig";
};
template <>
struct record_traits<tofu::TofuDataSource> {
    static constexpr std::string_view name = "TofuDataSource";
};
template <>
struct record_traits<tofu::TofuOutput> {
    static constexpr std::string_view name = "TofuOutput";
    static constexpr std::string_view defaults[] = {"description", "sensitive"};
};
template <>
struct record_traits<tofu::TofuBackendConfig> {
    static constexpr std::string_view name = "TofuBackendConfig";
};
template <>
struct record_traits<tofu::TofuLocal> {
    static constexpr std::string_view name = "TofuLocal";
};
template <>
struct record_traits<tofu::TofuModuleConfig> {
    static constexpr std::string_view name = "TofuModuleConfig";
};
template <>
struct record_traits<tofu::TofuEncryptionConfig> {
    static constexpr std::string_view name = "TofuEncryptionConfig";
};
template <>
struct record_traits<tofu::TofuProject> {
    static constexpr std::string_view name = "TofuProject";
    static constexpr std::string_view defaults[] = {
        "providers", "variables",   "environments", "activeEnvironment", "resources", "outputs",
        "backend",   "dataSources", "locals",       "modules",           "encryption"};
};
}  // namespace quorv::records
