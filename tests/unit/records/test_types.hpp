// Small records that exercise each option of the generic writer and reader.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::records::test {

enum class Color { red, dark_blue };
BOOST_DESCRIBE_ENUM(Color, red, dark_blue)

enum class Environment { none, development, staging, production };
BOOST_DESCRIBE_ENUM(Environment, none, development, staging, production)

enum class Pair { left, right };
BOOST_DESCRIBE_ENUM(Pair, left, right)

enum class Single { only };
BOOST_DESCRIBE_ENUM(Single, only)

struct Item {
    std::string name;
    std::uint32_t count = 0;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    Color color = Color::red;
    std::int32_t delta = 0;
    bool operator==(const Item&) const = default;
};
BOOST_DESCRIBE_STRUCT(Item, (), (name, count, note, tags, color, delta))

struct IceServer {
    std::vector<std::string> urls;
    std::optional<std::string> username;
    std::optional<std::string> credential;
    bool relay = false;
    std::vector<std::string> extras;
    bool operator==(const IceServer&) const = default;
};
BOOST_DESCRIBE_STRUCT(IceServer, (), (urls, username, credential, relay, extras))

struct Connection {
    std::string name;
    std::optional<std::string> passwordRef;
    std::uint16_t port = 5432;
    std::vector<std::string> schemas;
    std::string new_;
    bool operator==(const Connection&) const = default;
};
BOOST_DESCRIBE_STRUCT(Connection, (), (name, passwordRef, port, schemas, new_))

struct Strict {
    std::string id;
    bool operator==(const Strict&) const = default;
};
BOOST_DESCRIBE_STRUCT(Strict, (), (id))

struct Feed {
    std::string url;
    std::uint64_t size = 0;
    bool operator==(const Feed&) const = default;
};
BOOST_DESCRIBE_STRUCT(Feed, (), (url, size))

struct Private {
    std::string text;
    bool operator==(const Private&) const = default;
};
BOOST_DESCRIBE_STRUCT(Private, (), (text))

struct Settings {
    std::optional<std::string> theme;
    bool syncEnabled = false;
    std::map<std::string, boost::json::value> rest;
    bool operator==(const Settings&) const = default;
};
BOOST_DESCRIBE_STRUCT(Settings, (), (theme, syncEnabled, rest))

struct FileEntry {
    std::filesystem::path path;
};
BOOST_DESCRIBE_STRUCT(FileEntry, (), (path))

namespace ui {
struct Text {
    std::string content;
    bool muted = false;
    bool operator==(const Text&) const = default;
};
BOOST_DESCRIBE_STRUCT(Text, (), (content, muted))
struct Heading {
    std::string content;
    std::uint8_t level = 2;
    bool operator==(const Heading&) const = default;
};
BOOST_DESCRIBE_STRUCT(Heading, (), (content, level))
struct Button {
    std::string label;
    std::string action;
    bool operator==(const Button&) const = default;
};
BOOST_DESCRIBE_STRUCT(Button, (), (label, action))
struct Divider {
    bool operator==(const Divider&) const = default;
};
BOOST_DESCRIBE_STRUCT(Divider, (), ())
struct Row;
}  // namespace ui

struct UiElement;
namespace ui {
struct Row {
    std::vector<UiElement> children;
    bool operator==(const Row&) const;
};
BOOST_DESCRIBE_STRUCT(Row, (), (children))
}  // namespace ui

struct UiElement : variant_of<ui::Text, ui::Heading, ui::Button, ui::Divider, ui::Row> {
    using variant_of::variant_of;
};
inline bool ui::Row::operator==(const Row& o) const {
    return children == o.children;
}

namespace vault_type {
struct Private {
    bool operator==(const Private&) const = default;
};
BOOST_DESCRIBE_STRUCT(Private, (), ())
struct Shared {
    std::vector<std::string> members;
    bool operator==(const Shared&) const = default;
};
BOOST_DESCRIBE_STRUCT(Shared, (), (members))
}  // namespace vault_type

struct VaultType : variant_of<vault_type::Private, vault_type::Shared> {
    using variant_of::variant_of;
};

namespace origin {
struct Registry {
    std::string repo;
    std::string sha256;
    bool operator==(const Registry&) const = default;
};
BOOST_DESCRIBE_STRUCT(Registry, (), (repo, sha256))
}  // namespace origin

struct Origin : variant_of<origin::Registry, std::string> {
    using variant_of::variant_of;
};

}  // namespace quorv::records::test

namespace quorv::records {

template <>
struct record_traits<test::Color> {
    static constexpr std::string_view names[] = {"red", "darkBlue"};
};

template <>
struct record_traits<test::IceServer> {
    static constexpr std::string_view omit_empty[] = {"username", "relay", "extras"};
};

template <>
struct record_traits<test::Connection> {
    static constexpr std::string_view name = "DbConnection";
    static constexpr alias aliases[] = {{"passwordRef", "password_ref"}};
    static constexpr rename keys[] = {{"new_", "new"}};
    static constexpr std::string_view defaults[] = {"port", "schemas"};
};

template <>
struct record_traits<test::Strict> {
    static constexpr bool deny_unknown = true;
};

template <>
struct record_traits<test::Settings> {
    static constexpr std::string_view extra = "rest";
};

template <>
struct record_traits<test::ui::Text> {
    static constexpr std::string_view defaults[] = {"muted"};
};

template <>
struct record_traits<test::ui::Heading> {
    static constexpr std::string_view defaults[] = {"level"};
};

template <>
struct record_traits<test::UiElement> {
    static constexpr std::string_view tag = "type";
    static constexpr std::string_view names[] = {"text", "heading", "button", "divider", "row"};
};

template <>
struct record_traits<test::VaultType> {
    static constexpr tagging form = tagging::external;
    static constexpr std::string_view names[] = {"Private", "Shared"};
};

template <>
struct record_traits<test::Origin> {
    static constexpr tagging form = tagging::untagged;
};

}  // namespace quorv::records
