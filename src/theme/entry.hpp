// One entry of a theme registry: the theme's id and description, where to download its
// document and the document's SHA-256 digest.
#pragma once

#include <boost/describe/class.hpp>

#include <string>

#include "records/traits.hpp"

namespace quorv::theme {

struct ThemeEntry {
    std::string id;
    std::string name;
    std::string author;
    std::string version;
    std::string appearance;
    std::string description;
    std::string url;
    std::string sha256;

    bool operator==(const ThemeEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(ThemeEntry, (), (id, name, author, version, appearance, description, url, sha256))

}  // namespace quorv::theme

template <>
struct quorv::records::record_traits<quorv::theme::ThemeEntry> {
    static constexpr std::string_view name = "ThemeEntry";
    static constexpr std::string_view defaults[] = {"author", "version", "description"};
};
