// Compact JSON of a parsed value with the members of every object in ascending byte order of their
// keys: the form in which a stored session is written back after only its folder changed.
#pragma once

#include <boost/json/fwd.hpp>
#include <string>

namespace quorv::sessions {

void write_sorted_json(std::string& out, const boost::json::value& value);

}  // namespace quorv::sessions
