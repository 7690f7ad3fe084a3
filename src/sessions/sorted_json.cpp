#include "sessions/sorted_json.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <vector>

#include "records/json_text.hpp"

namespace quorv::sessions {

namespace {

// The members of `object` in ascending byte order of their keys (char_traits<char> compares as
// unsigned char).
std::vector<const boost::json::key_value_pair*> sorted_members(const boost::json::object& object) {
    std::vector<const boost::json::key_value_pair*> members;
    members.reserve(object.size());
    for (const auto& member : object) members.push_back(&member);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto* a, const auto* b) { return a->key() < b->key(); });
    return members;
}

void new_line(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

void write_indented(std::string& out, const boost::json::value& value, std::size_t depth) {
    if (value.is_array() && !value.get_array().empty()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value.get_array()) {
            if (!first) out.push_back(',');
            first = false;
            new_line(out, depth + 1);
            write_indented(out, element, depth + 1);
        }
        new_line(out, depth);
        out.push_back(']');
    } else if (value.is_object() && !value.get_object().empty()) {
        out.push_back('{');
        bool first = true;
        for (const auto* member : sorted_members(value.get_object())) {
            if (!first) out.push_back(',');
            first = false;
            new_line(out, depth + 1);
            records::append_escaped(out, member->key());
            out.append(": ");
            write_indented(out, member->value(), depth + 1);
        }
        new_line(out, depth);
        out.push_back('}');
    } else {
        write_sorted_json(out, value);  // a scalar, [] or {}
    }
}

}  // namespace

void write_sorted_json(std::string& out, const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null:
            out.append("null");
            return;
        case boost::json::kind::bool_:
            out.append(value.get_bool() ? "true" : "false");
            return;
        case boost::json::kind::int64:
            records::append_int(out, value.get_int64());
            return;
        case boost::json::kind::uint64:
            records::append_uint(out, value.get_uint64());
            return;
        case boost::json::kind::double_:
            records::append_double(out, value.get_double());
            return;
        case boost::json::kind::string:
            records::append_escaped(out, value.get_string());
            return;
        case boost::json::kind::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value.get_array()) {
                if (!first) out.push_back(',');
                first = false;
                write_sorted_json(out, element);
            }
            out.push_back(']');
            return;
        }
        case boost::json::kind::object: {
            out.push_back('{');
            bool first = true;
            for (const auto* member : sorted_members(value.get_object())) {
                if (!first) out.push_back(',');
                first = false;
                records::append_escaped(out, member->key());
                out.push_back(':');
                write_sorted_json(out, member->value());
            }
            out.push_back('}');
            return;
        }
    }
}

void write_sorted_json_indented(std::string& out, const boost::json::value& value) {
    write_indented(out, value, 0);
}

}  // namespace quorv::sessions
