/*
 * Parses tool output as one JSON document and offers lenient member lookups on the result. A parse
 * failure is turned into a line and column, while a lookup that finds nothing suitable answers
 * null or empty text.
 */
#include "tofu/readers/json_text.hpp"

#include <boost/json/stream_parser.hpp>

#include <algorithm>

namespace quorv::tofu {

namespace json = boost::json;

Result<json::value> parse_tool_json(std::string_view text) {
    json::stream_parser parser;
    boost::system::error_code ec;
    std::size_t used = parser.write(text.data(), text.size(), ec);
    // A cut-off text such as "[1," passes the write; finishing is what reports it as incomplete.
    if (!ec) parser.finish(ec);
    if (!ec) return parser.release();
    if (used > text.size()) used = text.size();
    const std::string_view before = text.substr(0, used);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t column = last_lf == std::string_view::npos ? used + 1 : used - last_lf;
    return make_error(Errc::invalid_argument, ec.message() + " at line " + std::to_string(line) + " column " +
                                                  std::to_string(column));
}

const json::value* member(const json::value& v, std::string_view key) {
    const json::object* o = v.if_object();
    if (o == nullptr) return nullptr;
    // The pointer leads into `v` and is valid only while `v` lives unchanged.
    return o->if_contains(key);
}

std::string text_member(const json::value& v, std::string_view key) {
    const json::value* m = member(v, key);
    if (m == nullptr || !m->is_string()) return {};
    return std::string(m->get_string());
}

}  // namespace quorv::tofu
