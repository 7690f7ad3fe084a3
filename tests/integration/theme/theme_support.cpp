/*
 * Builds complete theme documents by giving each key of the interface and terminal colour lists a
 * fixed colour, and turns them into text ending in a newline. Tests change or erase fields to get
 * faulty ones.
 */
#include "theme_support.hpp"

#include <boost/json/serialize.hpp>

#include "theme/document.hpp"

namespace quorv::theme::testing {

boost::json::object full_theme(const std::string& id) {
    boost::json::object colors, terminal;
    for (auto key : kInterfaceColours) colors[key] = "#101010";
    for (auto key : kTerminalColours) terminal[key] = "#e0e0e0";
    return boost::json::object{{"id", id},
                               {"name", "Theme " + id},
                               {"appearance", "dark"},
                               {"colors", colors},
                               {"terminal", terminal}};
}

std::string theme_text(const boost::json::object& theme) {
    return boost::json::serialize(theme) + "\n";
}

}  // namespace quorv::theme::testing
