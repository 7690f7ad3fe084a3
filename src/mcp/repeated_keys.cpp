/*
 * Runs a streaming parser over the body with a handler that builds no JSON value and looks only at
 * the names of each message's own members. The handler tracks the nesting depth, learns from an
 * outermost array that the body is a batch, and adds one result entry per message or batch
 * element. A request name met twice fills the entry that its object opened. The finished list is
 * moved out of the handler after the one write.
 */
#include "mcp/repeated_keys.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <set>

namespace quorv::mcp {

namespace {

struct KeyScan {
    // The parser reads these four limits from its handler; the greatest size_t value leaves the
    // lengths unbounded.
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    int depth = 0;
    bool batch = false;
    int message_depth = 1;  // where the messages' own members are
    // Gathers a key that arrives in pieces, and is emptied after each whole key at message depth.
    std::string key;
    std::set<std::string, std::less<>> seen;
    std::vector<std::optional<std::string>> found;

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_array_begin(boost::json::error_code&) {
        // In {"id":1} the message opens at depth 1, in [{"id":1}] at depth 2.
        if (depth == 0) {
            batch = true;
            message_depth = 2;
        } else if (batch && depth == 1) {
            found.emplace_back();  // an element that is no object
        }
        ++depth;
        return true;
    }
    bool on_array_end(std::size_t, boost::json::error_code&) {
        --depth;
        return true;
    }
    bool on_object_begin(boost::json::error_code&) {
        ++depth;
        // Objects deeper down, such as the params, pass this depth and leave the entry and the
        // seen names alone.
        if (depth == message_depth) {
            seen.clear();
            found.emplace_back();
        }
        return true;
    }
    bool on_object_end(std::size_t, boost::json::error_code&) {
        --depth;
        return true;
    }
    // A scalar needs an entry only where a message could stand: [1,{}] gives two empty entries, so
    // positions match the elements.
    void scalar() {
        if (depth == 0 || (batch && depth == 1)) found.emplace_back();
    }
    bool on_string_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
    bool on_string(boost::json::string_view, std::size_t, boost::json::error_code&) {
        scalar();
        return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        if (depth == message_depth) key.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        if (depth != message_depth) return true;
        key.append(s.data(), s.size());
        const bool request_member = key == "jsonrpc" || key == "method" || key == "params" || key == "id";
        // Only an empty entry is written, so the first repeat wins: id, id, method, method reports
        // id.
        if (request_member && !seen.insert(key).second && !found.back()) found.back() = key;
        key.clear();
        return true;
    }
    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code&) {
        scalar();
        return true;
    }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code&) {
        scalar();
        return true;
    }
    bool on_double(double, boost::json::string_view, boost::json::error_code&) {
        scalar();
        return true;
    }
    bool on_bool(bool, boost::json::error_code&) {
        scalar();
        return true;
    }
    bool on_null(boost::json::error_code&) {
        scalar();
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

}  // namespace

std::vector<std::optional<std::string>> repeated_message_keys(std::string_view body) {
    boost::json::basic_parser<KeyScan> parser{boost::json::parse_options{}};
    boost::json::error_code ec;
    // The first argument says that no input follows, which lets a number at the very end be
    // completed.
    parser.write_some(false, body.data(), body.size(), ec);
    return std::move(parser.handler().found);
}

}  // namespace quorv::mcp
