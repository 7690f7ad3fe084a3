#include "sessions/sorted_json.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <vector>

#include "records/json_text.hpp"

namespace quorv::sessions {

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
            std::vector<const boost::json::key_value_pair*> members;
            members.reserve(value.get_object().size());
            for (const auto& member : value.get_object()) members.push_back(&member);
            // char_traits<char> compares as unsigned char: byte order.
            std::stable_sort(members.begin(), members.end(),
                             [](const auto* a, const auto* b) { return a->key() < b->key(); });
            out.push_back('{');
            bool first = true;
            for (const auto* member : members) {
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

}  // namespace quorv::sessions
