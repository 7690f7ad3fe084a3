/*
 * Parses JSON text into a ManifestNode tree and writes such a tree back as compact JSON. The
 * parser's events drive a handler that keeps the open containers on a stack and attaches each
 * finished value to the container above it, or makes it the root when none is open. Scalars are
 * held as text throughout, so a number passes from input to output without being converted. The
 * lookup, erase and comparison functions work on the same tree, whose mappings are plain lists in
 * document order.
 */
#include "k8s/manifest_tree.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdint>
#include <optional>

#include "records/json_text.hpp"

namespace quorv::k8s {

namespace json = boost::json;

const ManifestNode* ManifestNode::find(std::string_view key) const {
    // Callers may chain lookups without checking types first: a scalar or sequence simply has no
    // members to find.
    if (type != Type::mapping) return nullptr;
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

ManifestNode* ManifestNode::find(std::string_view key) {
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting the const away is allowed because the node was reached through a non-const object.
    return const_cast<ManifestNode*>(std::as_const(*this).find(key));
}

void ManifestNode::erase(std::string_view key) {
    if (type != Type::mapping) return;
    std::erase_if(members, [key](const ManifestMember& member) { return member.key == key; });
}

bool operator==(const ManifestNode& a, const ManifestNode& b) {
    // Order and spelling count: mappings with the same members in another order differ, and so do
    // the numbers 1.0 and 1.
    return a.type == b.type && a.text == b.text && a.members == b.members && a.items == b.items;
}

bool operator==(const ManifestMember& a, const ManifestMember& b) {
    return a.key == b.key && a.value == b.value;
}

namespace {

// Builds the tree from the parser's events; a number's text is gathered from its parts.
class TreeHandler {
  public:
    // The handler sets no size limit of its own; nesting is limited by the parser's options
    // instead.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    std::optional<ManifestNode> root;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) {
        open(ManifestNode::Type::mapping);
        return true;
    }
    bool on_object_end(std::size_t, json::error_code&) {
        close();
        return true;
    }
    bool on_array_begin(json::error_code&) {
        open(ManifestNode::Type::sequence);
        return true;
    }
    bool on_array_end(std::size_t, json::error_code&) {
        close();
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        key_.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        key_.append(s.data(), s.size());
        // Keys wait on a stack because a whole nested mapping can come between a key and the end
        // of its value. In {"a":{"b":1}} the stack holds a, b when 1 arrives; placing 1 removes b,
        // and closing the inner mapping removes a.
        keys_.push_back(std::move(key_));
        // A moved-from string has no guaranteed content, so it is cleared before the next key is
        // appended.
        key_.clear();
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        text_.append(s.data(), s.size());
        scalar(ManifestNode::Type::string);
        return true;
    }
    bool on_number_part(json::string_view s, json::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    // The converted value is ignored and the text kept, so an integer beyond 64 bits or a decimal
    // such as 1.50 stays exactly as written.
    bool on_int64(std::int64_t, json::string_view s, json::error_code&) { return number(s); }
    bool on_uint64(std::uint64_t, json::string_view s, json::error_code&) { return number(s); }
    bool on_double(double, json::string_view s, json::error_code&) { return number(s); }
    bool on_bool(bool b, json::error_code&) {
        text_ = b ? "true" : "false";
        scalar(ManifestNode::Type::boolean);
        return true;
    }
    bool on_null(json::error_code&) {
        // `text_` is empty here because scalar() clears it after each use, so a null node carries
        // no text.
        scalar(ManifestNode::Type::null);
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

  private:
    bool number(json::string_view s) {
        // Holds only the last piece of the number; earlier pieces are already in `text_`.
        text_.append(s.data(), s.size());
        scalar(ManifestNode::Type::number);
        return true;
    }
    void scalar(ManifestNode::Type type) {
        ManifestNode node;
        node.type = type;
        node.text = std::move(text_);
        text_.clear();
        place(std::move(node));
    }
    void open(ManifestNode::Type type) {
        ManifestNode node;
        node.type = type;
        stack_.push_back(std::move(node));
    }
    void close() {
        // The node must leave the stack before it is placed; otherwise place() would take it for
        // its own parent.
        ManifestNode done = std::move(stack_.back());
        stack_.pop_back();
        place(std::move(done));
    }
    // Takes a finished value. In a mapping it uses up the top key, which belongs to the innermost
    // open mapping, as the keys of closed ones are gone by then.
    void place(ManifestNode node) {
        if (stack_.empty()) {
            root = std::move(node);
            return;
        }
        ManifestNode& parent = stack_.back();
        if (parent.type == ManifestNode::Type::mapping) {
            // A repeated key: the later value counts, as for most JSON readers.
            if (ManifestNode* seen = parent.find(keys_.back()))
                *seen = std::move(node);
            else
                parent.members.push_back({std::move(keys_.back()), std::move(node)});
            keys_.pop_back();
        } else {
            parent.items.push_back(std::move(node));
        }
    }

    std::vector<ManifestNode> stack_;
    std::vector<std::string> keys_;
    std::string key_;
    std::string text_;
};

void append_json(std::string& out, const ManifestNode& node) {
    switch (node.type) {
        case ManifestNode::Type::null:
            out += "null";
            break;
        case ManifestNode::Type::boolean:
        case ManifestNode::Type::number:
            // Written without escaping or checking, so the node's text must already be a valid
            // JSON literal.
            out += node.text;
            break;
        case ManifestNode::Type::string:
            records::append_escaped(out, node.text);
            break;
        case ManifestNode::Type::mapping: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, value] : node.members) {
                // The comma goes before every member but the first, so an empty mapping gives {}
                // and no trailing comma can arise.
                if (!first) out.push_back(',');
                first = false;
                records::append_escaped(out, key);
                out.push_back(':');
                append_json(out, value);
            }
            out.push_back('}');
            break;
        }
        case ManifestNode::Type::sequence: {
            out.push_back('[');
            bool first = true;
            for (const ManifestNode& item : node.items) {
                if (!first) out.push_back(',');
                first = false;
                append_json(out, item);
            }
            out.push_back(']');
            break;
        }
    }
}

}  // namespace

Result<ManifestNode> parse_json_tree(std::string_view text) {
    json::parse_options options;
    // Also bounds the recursion of the functions that later walk the tree, such as append_json.
    options.max_depth = kMaxManifestDepth;
    json::basic_parser<TreeHandler> parser(options);
    json::error_code ec;
    // `false` means that the text is complete, so a truncated document is an error instead of a
    // wait for more.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // The parser succeeds after the first value; without this check, {} followed by a second {}
    // would be accepted as the first alone.
    if (!ec && used != text.size()) ec = json::error::extra_data;
    if (ec || !parser.handler().root)
        return make_error(Errc::invalid_argument,
                          "The answer is not JSON: " + (ec ? ec.message() : std::string("no value")));
    // Moves the tree out of the handler, which is destroyed with the parser on return.
    return std::move(*parser.handler().root);
}

std::string write_json(const ManifestNode& node) {
    std::string out;
    append_json(out, node);
    return out;
}

}  // namespace quorv::k8s
