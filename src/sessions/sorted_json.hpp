// JSON of a parsed value with the members of every object in ascending byte order of their keys:
// compact, the form in which a stored session is written back after only its folder changed; and
// indented, the readable form of an engine's description of a container or image.
#pragma once

#include <boost/json/fwd.hpp>
#include <string>

namespace quorv::sessions {

void write_sorted_json(std::string& out, const boost::json::value& value);

// The same order, one member or element per line, two spaces per level, ": " after each key; an
// empty object or array stays {} or [], and no newline follows the whole value.
void write_sorted_json_indented(std::string& out, const boost::json::value& value);

}  // namespace quorv::sessions
