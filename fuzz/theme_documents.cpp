// libFuzzer target: what a theme registry sends and what a theme file holds, over arbitrary text:
// the registry's list read into its entries, each entry's id checked as the installer checks it,
// and the text read as a theme document and checked as the installer and the installed folder's
// listing do. An id that passes names one file in the themes folder, and a document that passes
// has the members the page reads, each a non-empty string where the checks say so.
//
// Seeds (fuzz/seeds/theme_documents/): a registry list of two entries in the layout the themes
// repository publishes, a whole dark theme as the page exports one, and a theme without its
// terminal palette.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "records/records.hpp"
#include "theme/document.hpp"
#include "theme/entry.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto entries = records::from_json<std::vector<theme::ThemeEntry>>(text)) {
        for (const theme::ThemeEntry& entry : *entries) {
            if (!theme::is_valid_theme_id(entry.id)) continue;
            // A file name of its own in the folder: no separator, no dot, nothing outside ASCII.
            for (char c : entry.id)
                if (c == '/' || c == '.' || c == '\0' || static_cast<unsigned char>(c) > 0x7f)
                    __builtin_trap();
        }
    }
    auto document = records::from_json<boost::json::value>(text);
    if (!document) return 0;
    if (!theme::validate_theme(*document)) return 0;
    const boost::json::object* object = document->if_object();
    if (!object) __builtin_trap();
    for (std::string_view key : {"id", "name", "appearance"}) {
        const auto it = object->find(key);
        if (it == object->end() || !it->value().is_string() || it->value().get_string().empty())
            __builtin_trap();
    }
    for (std::string_view group : {"colors", "terminal"}) {
        const auto it = object->find(group);
        if (it == object->end() || !it->value().is_object()) __builtin_trap();
    }
    return 0;
}
