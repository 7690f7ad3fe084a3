// The plug-in records: the manifest of "plugin.toml", the permission names, the user's grant
// record, the run state, the summary the page is given, the panel elements and the panel, and the
// payloads of the three plug-in events. The generic record writer and reader give their JSON forms
// and reading sentences.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::plugin {

// NOLINTBEGIN(readability-identifier-naming): the enumerators are the wire names.
enum class PluginPermission {
    // A new permission has to be added to the BOOST_DESCRIBE_ENUM list below too; Boost.Describe
    // knows only the enumerators named there.
    ssh_exec,
    ssh_list_connections,
    sftp_list,
    sftp_read,
    sftp_write,
    vault_read,
    vault_write,
    tunnel_manage,
    http,
    notify,
    ui
};
// NOLINTEND(readability-identifier-naming)
BOOST_DESCRIBE_ENUM(PluginPermission, ssh_exec, ssh_list_connections, sftp_list, sftp_read, sftp_write,
                    vault_read, vault_write, tunnel_manage, http, notify, ui)

struct PluginManifest {
    // Marketplace::stage_plugin compares this with the id of the registry entry, exactly and with
    // case, and refuses the archive when they differ.
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string author;
    // The initialiser is the value used when a manifest names no entry, as "entry" is among the
    // defaults in record_traits below.
    std::string entry = "main.lua";
    std::vector<PluginPermission> permissions;
    std::vector<std::string> hooks;
    // Optional so that a missing value differs from 0: hook_time_limit turns a missing one into
    // 5000 ms but leaves 0 as 0.
    std::optional<std::uint64_t> hook_timeout_ms;
    bool operator==(const PluginManifest&) const = default;
};
// The first list holds the base classes, here none, the second the members. A field added to the
// struct but not here stays invisible to code that works through the description.
BOOST_DESCRIBE_STRUCT(PluginManifest, (),
                      (id, name, version, description, author, entry, permissions, hooks, hook_timeout_ms))

// The user's decision about one plug-in: whether it runs and what it may use.
struct PluginConfig {
    std::string id;
    // Off unless set, so a freshly made record does not enable the plug-in.
    bool enabled = false;
    std::vector<PluginPermission> grantedPermissions;
    // Empty when no version was recorded, which is distinct from an empty version text.
    std::optional<std::string> versionAtGrant;
    bool operator==(const PluginConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(PluginConfig, (), (id, enabled, grantedPermissions, versionAtGrant))

namespace status {
// The states without data are empty structs: which alternative is held is the whole information,
// and any two values of one such type compare equal.
struct Loaded {
    bool operator==(const Loaded&) const = default;
};
BOOST_DESCRIBE_STRUCT(Loaded, (), ())
struct Running {
    bool operator==(const Running&) const = default;
};
BOOST_DESCRIBE_STRUCT(Running, (), ())
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};
BOOST_DESCRIBE_STRUCT(Error, (), (message))
struct Disabled {
    bool operator==(const Disabled&) const = default;
};
BOOST_DESCRIBE_STRUCT(Disabled, (), ())
}  // namespace status

// The order of the alternatives matters: the name arrays in record_traits<PluginStatus> below
// follow it, so adding or moving a state means changing both. A new state also needs a case in
// debug_form.
struct PluginStatus : records::variant_of<status::Loaded, status::Running, status::Error, status::Disabled> {
    using variant_of::variant_of;
};

// The debugging form of a status in log lines: `Running`, `Error { message: "..." }`.
std::string debug_form(const PluginStatus& status);

struct PluginInfo {
    PluginManifest manifest;
    PluginStatus status;
    // Kept apart from manifest.permissions: that list is what the plug-in asks for, this one what
    // was granted.
    std::vector<PluginPermission> grantedPermissions;
    bool hasUi = false;
};
BOOST_DESCRIBE_STRUCT(PluginInfo, (), (manifest, status, grantedPermissions, hasUi))

// ---- panel elements ----------------------------------------------------------------------------

struct UiElement;

namespace element {
struct Text {
    std::string content;
    bool muted = false;
    bool operator==(const Text&) const = default;
};
BOOST_DESCRIBE_STRUCT(Text, (), (content, muted))
struct Heading {
    std::string content;
    // A small number, unlike the level of Alert, which is a text. The type allows 0 to 255 and
    // nothing here narrows that.
    std::uint8_t level = 2;
    bool operator==(const Heading&) const = default;
};
BOOST_DESCRIBE_STRUCT(Heading, (), (content, level))
struct Button {
    std::string label;
    std::string action;
    std::string variant;
    bool operator==(const Button&) const = default;
};
BOOST_DESCRIBE_STRUCT(Button, (), (label, action, variant))
struct Input {
    std::string label;
    std::string key;
    std::string value;
    std::string placeholder;
    bool operator==(const Input&) const = default;
};
BOOST_DESCRIBE_STRUCT(Input, (), (label, key, value, placeholder))
struct Toggle {
    std::string label;
    std::string key;
    bool checked = false;
    bool operator==(const Toggle&) const = default;
};
BOOST_DESCRIBE_STRUCT(Toggle, (), (label, key, checked))
struct Select {
    std::string label;
    std::string key;
    // Nothing in the record ties selected to this list; it may be empty or name a text that is not
    // an option.
    std::vector<std::string> options;
    std::string selected;
    bool operator==(const Select&) const = default;
};
BOOST_DESCRIBE_STRUCT(Select, (), (label, key, options, selected))
struct Table {
    std::vector<std::string> headers;
    // One inner vector per row. The type does not require a row to have as many cells as there are
    // headers.
    std::vector<std::vector<std::string>> rows;
    bool operator==(const Table&) const = default;
};
BOOST_DESCRIBE_STRUCT(Table, (), (headers, rows))
struct Code {
    std::string content;
    std::string language;
    bool operator==(const Code&) const = default;
};
BOOST_DESCRIBE_STRUCT(Code, (), (content, language))
struct Divider {
    bool operator==(const Divider&) const = default;
};
BOOST_DESCRIBE_STRUCT(Divider, (), ())
struct Spacer {
    bool operator==(const Spacer&) const = default;
};
BOOST_DESCRIBE_STRUCT(Spacer, (), ())
struct Row {
    // A vector of a type that is only declared so far is allowed since C++17, as long as UiElement
    // is complete before the vector's members are used. This is what lets elements nest.
    std::vector<UiElement> children;
    // Only declared, unlike the defaulted comparisons of the other elements, because its body
    // needs the complete UiElement; the definition is in records.cpp.
    bool operator==(const Row&) const;
};
BOOST_DESCRIBE_STRUCT(Row, (), (children))
struct Column {
    std::vector<UiElement> children;
    bool operator==(const Column&) const;
};
BOOST_DESCRIBE_STRUCT(Column, (), (children))
struct Alert {
    std::string content;
    std::string level = "info";
    bool operator==(const Alert&) const = default;
};
BOOST_DESCRIBE_STRUCT(Alert, (), (content, level))
struct Progress {
    // The struct sets no range, so code that draws the bar cannot take one from here.
    double value = 0;
    std::string label;
    bool operator==(const Progress&) const = default;
};
BOOST_DESCRIBE_STRUCT(Progress, (), (value, label))
}  // namespace element

// Completes the type that Row and Column refer to, so it must come after them. The fourteen
// alternatives stand in the same order as the two name arrays in record_traits<UiElement>.
struct UiElement
    : records::variant_of<element::Text, element::Heading, element::Button, element::Input, element::Toggle,
                          element::Select, element::Table, element::Code, element::Divider, element::Spacer,
                          element::Row, element::Column, element::Alert, element::Progress> {
    using variant_of::variant_of;
};

// Made by render_plugin_ui, which sets pluginId from its caller's argument and not from the
// plug-in's table. The title is empty when the plug-in gave no usable one.
struct PluginUi {
    std::string pluginId;
    std::string title;
    std::vector<UiElement> elements;
};
BOOST_DESCRIBE_STRUCT(PluginUi, (), (pluginId, title, elements))

// ---- event payloads ----------------------------------------------------------------------------

// "plugin-status-update": a hook failed or timed out ("status" is always "error").
struct PluginStatusUpdate {
    std::string pluginId;
    // Preset, so the sender has to fill in only the other two fields.
    std::string status = "error";
    std::string message;
};
BOOST_DESCRIBE_STRUCT(PluginStatusUpdate, (), (pluginId, status, message))

// "plugin-notify": a plug-in's notice.
struct PluginNotice {
    std::string pluginId;
    std::string message;
    std::string level;
};
BOOST_DESCRIBE_STRUCT(PluginNotice, (), (pluginId, message, level))

}  // namespace quorv::plugin

namespace quorv::records {

// These specialisations must be visible before the first use of record_traits with the type in
// question, which is why they sit in the same header as the records.
template <>
struct record_traits<plugin::PluginManifest> {
    static constexpr std::string_view name = "PluginManifest";
    // The names are plain text that the compiler does not compare with the members, so renaming a
    // field means changing it here too. Not listed are id, name and version, which have no
    // initialiser, and hook_timeout_ms, which is optional already.
    static constexpr std::string_view defaults[] = {"description", "author", "entry", "permissions", "hooks"};
};
template <>
struct record_traits<plugin::PluginConfig> {
    // No list of defaults here, although enabled has an initialiser in the struct.
    static constexpr std::string_view name = "PluginConfig";
};
template <>
struct record_traits<plugin::PluginStatus> {
    static constexpr std::string_view name = "PluginStatus";
    static constexpr std::string_view tag = "status";
    // Entry by entry the counterpart of the alternatives of PluginStatus: "Error" is third in
    // both. A swap would compile and mislabel the states.
    static constexpr std::string_view names[] = {"Loaded", "Running", "Error", "Disabled"};
    static constexpr std::string_view variant_names[] = {"Loaded", "Running", "Error", "Disabled"};
};
template <>
struct record_traits<plugin::PluginInfo> {
    static constexpr std::string_view name = "PluginInfo";
};
template <>
struct record_traits<plugin::UiElement> {
    static constexpr std::string_view name = "UiElement";
    static constexpr std::string_view tag = "type";
    // Position links a name to its type: the sixth entry "select" belongs to element::Select, the
    // sixth alternative. These lower-case names differ from the struct names in the array below,
    // and both need an entry for each new element.
    static constexpr std::string_view names[] = {"text",   "heading", "button", "input",   "toggle",
                                                 "select", "table",   "code",   "divider", "spacer",
                                                 "row",    "column",  "alert",  "progress"};
    static constexpr std::string_view variant_names[] = {"Text",   "Heading", "Button", "Input",   "Toggle",
                                                         "Select", "Table",   "Code",   "Divider", "Spacer",
                                                         "Row",    "Column",  "Alert",  "Progress"};
};
template <>
struct record_traits<plugin::element::Text> {
    static constexpr std::string_view name = "Text";
    static constexpr std::string_view defaults[] = {"muted"};
};
template <>
struct record_traits<plugin::element::Heading> {
    static constexpr std::string_view name = "Heading";
    // Pairs with the initialiser 2 in the struct.
    static constexpr std::string_view defaults[] = {"level"};
};
template <>
struct record_traits<plugin::element::Button> {
    static constexpr std::string_view name = "Button";
    static constexpr std::string_view defaults[] = {"variant"};
};
template <>
struct record_traits<plugin::element::Input> {
    static constexpr std::string_view name = "Input";
    static constexpr std::string_view defaults[] = {"value", "placeholder"};
};
template <>
struct record_traits<plugin::element::Toggle> {
    static constexpr std::string_view name = "Toggle";
    static constexpr std::string_view defaults[] = {"checked"};
};
template <>
struct record_traits<plugin::element::Select> {
    static constexpr std::string_view name = "Select";
    static constexpr std::string_view defaults[] = {"selected"};
};
template <>
struct record_traits<plugin::element::Table> {
    // Neither headers nor rows is listed as having a default.
    static constexpr std::string_view name = "Table";
};
template <>
struct record_traits<plugin::element::Code> {
    static constexpr std::string_view name = "Code";
    static constexpr std::string_view defaults[] = {"language"};
};
template <>
struct record_traits<plugin::element::Row> {
    static constexpr std::string_view name = "Row";
};
template <>
struct record_traits<plugin::element::Column> {
    static constexpr std::string_view name = "Column";
};
template <>
struct record_traits<plugin::element::Alert> {
    static constexpr std::string_view name = "Alert";
    // Pairs with the initialiser "info" in the struct.
    static constexpr std::string_view defaults[] = {"level"};
};
template <>
struct record_traits<plugin::element::Progress> {
    static constexpr std::string_view name = "Progress";
    // Only label is listed; value is not, although it is initialised to 0.
    static constexpr std::string_view defaults[] = {"label"};
};
template <>
struct record_traits<plugin::PluginUi> {
    static constexpr std::string_view name = "PluginUi";
};
template <>
struct record_traits<plugin::PluginStatusUpdate> {
    static constexpr std::string_view name = "PluginStatusUpdate";
};
template <>
struct record_traits<plugin::PluginNotice> {
    static constexpr std::string_view name = "PluginNotice";
};

}  // namespace quorv::records
