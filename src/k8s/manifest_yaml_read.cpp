/*
 * Turns YAML text into a ManifestNode tree whose scalars already carry JSON spelling, driven by
 * yaml-cpp's parser events. read_yaml checks the bytes, then lets the parser call a TreeBuilder,
 * which keeps a stack of open collections and hands each finished node to its parent through
 * place(). Plain scalars get their type from scalar_node, which tries the core_ functions in turn.
 * A problem met amid the events is thrown as a Fault through the parser, and read_yaml turns it,
 * like yaml-cpp's own exceptions, into an error result. A TreeBuilder serves one document, since
 * its root, anchors and alias totals are not reset.
 */
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "k8s/manifest_yaml.hpp"
#include "text/utf8.hpp"

namespace quorv::k8s {

namespace {

using Type = ManifestNode::Type;

// A fault found while the events are read, carried out of the parser as one sentence.
struct Fault {
    // The whole sentence, position included, so the catcher needs no mark.
    std::string text;
};

std::string at(const YAML::Mark& mark) {
    if (mark.is_null()) return {};
    return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// Never returns, and scalar_node relies on that by ending in this call without a return value.
[[noreturn]] void fail(const YAML::Mark& mark, const std::string& what) {
    throw Fault{what + at(mark)};
}

// Empty text is refused explicitly because std::all_of holds for an empty range; without that, a
// lone "-" would pass as an integer once its sign is taken off.
bool all_of(std::string_view text, std::string_view allowed) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [allowed](char c) {
        return allowed.find(c) != std::string_view::npos;
    });
}

constexpr std::string_view kDigits = "0123456789";

// Decimal digits without leading zeros ("0" for none left).
std::string without_leading_zeros(std::string_view digits) {
    // JSON allows no leading zeros: "007" becomes "7" and "000" becomes "0".
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// The digits of base `base` (8 or 16) as decimal digits, of any length.
std::string to_decimal(std::string_view digits, unsigned base) {
    // Long multiplication on text, so no integer type limits the length. For the hex digits "1F",
    // the first step gives "1", then 1 * 16 + 15 = 31 leaves '1' with a carry of 3, and the result
    // is "31".
    std::string decimal = "0";  // most significant digit first
    for (const char c : digits) {
        unsigned carry = static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        // Runs from the least significant digit, as the carry moves towards the front.
        for (auto it = decimal.rbegin(); it != decimal.rend(); ++it) {
            const unsigned v = static_cast<unsigned>(*it - '0') * base + carry;
            *it = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        // In base 16 the carry left over can reach 15, so one new digit may not be enough: "99"
        // times 16 plus 15 leaves "99" with a carry of 15 and ends as "1599".
        while (carry != 0) {
            decimal.insert(decimal.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
        }
    }
    return without_leading_zeros(decimal);
}

// An integer of the core schema as JSON number text, or nothing.
std::optional<std::string> core_integer(std::string_view text) {
    // The prefixed forms take no sign. "-0x10" fails here, then fails the digit test below, and so
    // ends as a string when it is plain.
    if (text.size() > 2 && text.starts_with("0o") && all_of(text.substr(2), "01234567"))
        return to_decimal(text.substr(2), 8);
    if (text.size() > 2 && text.starts_with("0x") && all_of(text.substr(2), "0123456789abcdefABCDEF"))
        return to_decimal(text.substr(2), 16);
    std::string sign;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        // A "+" is dropped because JSON numbers cannot begin with one.
        if (text.front() == '-') sign = "-";
        text.remove_prefix(1);
    }
    if (!all_of(text, kDigits)) return std::nullopt;
    // A leading zero does not mean octal here: "+012" becomes "12". The sign of "-0" is kept.
    return sign + without_leading_zeros(text);
}

// A float of the core schema as JSON number text, or nothing: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)
// ([eE][-+]?[0-9]+)?. Infinity and NaN are faults: JSON has no number for them.
std::optional<std::string> core_float(std::string_view text, const YAML::Mark& mark) {
    // `rest` loses its sign while `text` keeps it. The test below therefore refuses "-.inf" as
    // well as ".inf", but lets "-.nan" through to fail as a number, since only the unsigned
    // spelling is NaN in the core schema.
    std::string_view rest = text;
    std::string sign;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        if (rest.front() == '-') sign = "-";
        rest.remove_prefix(1);
    }
    if (rest == ".inf" || rest == ".Inf" || rest == ".INF" ||
        ((text == ".nan" || text == ".NaN" || text == ".NAN")))
        fail(mark, "\"" + std::string(text) + "\" has no JSON number");
    // "1.5e+3" splits into the mantissa "1.5" and the exponent "e+3". Without an "e", substr takes
    // the whole text as the mantissa.
    const std::size_t e = rest.find_first_of("eE");
    std::string_view mantissa = rest.substr(0, e);
    std::string exponent;
    if (e != std::string_view::npos) {
        std::string_view exp = rest.substr(e + 1);
        std::string exp_sign;
        if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) {
            exp_sign = std::string(1, exp.front());
            exp.remove_prefix(1);
        }
        // An exponent needs at least one digit, so "1e" and "1e+" are no numbers.
        if (!all_of(exp, kDigits)) return std::nullopt;
        // Copied as written, since JSON allows a plus sign and leading zeros in an exponent.
        exponent = std::string(1, rest[e]) + exp_sign + std::string(exp);
    }
    const std::size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    // Three shapes pass: "12", ".5", and "1." or "1.5". A lone "." lands in the second branch with
    // an empty fraction and is refused.
    if (dot == std::string_view::npos) {
        if (!all_of(whole, kDigits)) return std::nullopt;
    } else if (whole.empty()) {
        if (!all_of(fraction, kDigits)) return std::nullopt;
    } else if (!all_of(whole, kDigits) || (!fraction.empty() && !all_of(fraction, kDigits))) {
        return std::nullopt;
    }
    // JSON wants a digit on both sides of the dot, so ".5" becomes "0.5" and "1." becomes "1".
    // Zeros at the end stay: "-01.50e3" becomes "-1.50e3".
    std::string out = sign + (whole.empty() ? std::string("0") : without_leading_zeros(whole));
    if (!fraction.empty()) out += "." + std::string(fraction);
    return out + exponent;
}

// Only these spellings count. "yes", "on" and "tRUE" remain strings.
std::optional<std::string> core_bool(std::string_view text) {
    if (text == "true" || text == "True" || text == "TRUE") return "true";
    if (text == "false" || text == "False" || text == "FALSE") return "false";
    return std::nullopt;
}

bool core_null(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Stores the text unchecked, so callers pass text that is already in JSON spelling.
ManifestNode typed(Type type, std::string text) {
    ManifestNode node;
    node.type = type;
    node.text = std::move(text);
    return node;
}

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// A scalar by its tag: "?" is a plain scalar (resolved by the core schema), "!" a quoted or block
// one (a string); the core schema's own tags force their type.
ManifestNode scalar_node(const YAML::Mark& mark, const std::string& tag, const std::string& value) {
    if (tag == "!") return ManifestNode::string_node(value);
    if (tag == "?") {
        // The first match wins, and text that matches nothing is a string: "1.2.3" has the
        // fraction "2.3", which is not all digits. Infinity and NaN are the exception, as
        // core_float throws on them instead of answering nothing.
        if (core_null(value)) return {};
        if (std::optional<std::string> b = core_bool(value)) return typed(Type::boolean, std::move(*b));
        if (std::optional<std::string> i = core_integer(value)) return typed(Type::number, std::move(*i));
        if (std::optional<std::string> f = core_float(value, mark)) return typed(Type::number, std::move(*f));
        return ManifestNode::string_node(value);
    }
    // A tag without the prefix leaves the name empty, matches none of the cases below and reaches
    // the final fail.
    const std::string_view name = std::string_view(tag).starts_with(kTagPrefix)
                                      ? std::string_view(tag).substr(kTagPrefix.size())
                                      : std::string_view();
    // Keeps the characters as written, so a forced string "012" does not lose its zero.
    if (name == "str") return ManifestNode::string_node(value);
    if (name == "null") {
        if (!core_null(value)) fail(mark, "\"" + value + "\" is not null");
        return {};
    }
    // With a forced type, text that does not fit is a fault; it does not fall back to a string as
    // a plain scalar does.
    if (name == "bool") {
        std::optional<std::string> b = core_bool(value);
        if (!b) fail(mark, "\"" + value + "\" is not a boolean");
        return typed(Type::boolean, std::move(*b));
    }
    if (name == "int") {
        std::optional<std::string> i = core_integer(value);
        if (!i) fail(mark, "\"" + value + "\" is not an integer");
        return typed(Type::number, std::move(*i));
    }
    if (name == "float") {
        // Whole numbers pass too, so a forced float "3" stays "3". The "0x" and "0o" forms do not,
        // as only core_integer reads them.
        std::optional<std::string> f = core_float(value, mark);
        if (!f) fail(mark, "\"" + value + "\" is not a number");
        return typed(Type::number, std::move(*f));
    }
    fail(mark, "the tag " + tag + " is not one this reader knows");
}

// Counts keys as well as scalar text through the whole subtree, to price an alias by what its copy
// adds.
std::size_t text_bytes(const ManifestNode& node) {
    std::size_t bytes = node.text.size();
    for (const auto& [key, value] : node.members) bytes += key.size() + text_bytes(value);
    for (const ManifestNode& item : node.items) bytes += text_bytes(item);
    return bytes;
}

// Collections count along with their contents: [a, [b]] is 4 nodes. Mapping keys are not counted.
std::size_t node_count(const ManifestNode& node) {
    std::size_t count = 1;
    for (const ManifestMember& member : node.members) count += node_count(member.value);
    for (const ManifestNode& item : node.items) count += node_count(item);
    return count;
}

// Builds the tree from the parser's events.
class TreeBuilder : public YAML::EventHandler {
  public:
    // Stays empty until a node is finished while no collection is open.
    std::optional<ManifestNode> root;

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        // Goes through place() like any other node, because a missing value must still complete
        // its waiting key: "a:" gives a member "a" that is null.
        place(mark, ManifestNode{}, anchor);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        // place() records an anchor only once its node is finished, so an alias inside its own
        // node is not found here. That keeps the result a finite tree.
        const auto found = anchored_.find(anchor);
        if (found == anchored_.end()) fail(mark, "an alias refers to a node that holds it");
        // Charged before the copy is put in the tree, and summed over the whole document. An
        // anchored node that itself contains aliases was measured with them expanded, so nested
        // aliases count at full size: 10 nodes used three times add 30.
        alias_nodes_ += found->second.nodes;
        alias_bytes_ += found->second.bytes;
        if (alias_nodes_ > kMaxAliasNodes || alias_bytes_ > kMaxAliasBytes)
            fail(mark, "aliases expand to too much");
        // Passes a copy, as later aliases may need the stored node again. Anchor 0 means none, so
        // the copy is not recorded a second time.
        place(mark, found->second.node, 0);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        place(mark, scalar_node(mark, tag, value), anchor);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        // An explicit tag must name this kind of collection; any other is refused, not silently
        // dropped.
        if (tag != "?" && tag != "!" && tag != std::string(kTagPrefix) + "seq")
            fail(mark, "the tag " + tag + " is not one this reader knows");
        open(mark, Type::sequence, anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        if (tag != "?" && tag != "!" && tag != std::string(kTagPrefix) + "map")
            fail(mark, "the tag " + tag + " is not one this reader knows");
        open(mark, Type::mapping, anchor);
    }
    void OnMapEnd() override { close(); }

  private:
    // A collection whose end has not been read. It keeps the mark and anchor of its start, because
    // the end event brings neither.
    struct Frame {
        ManifestNode node;
        YAML::Mark mark;
        YAML::anchor_t anchor = 0;
        std::optional<std::string> key;  // a mapping's key waiting for its value
    };
    // A finished node with its measured size, so that an alias can be charged without walking the
    // tree again.
    struct Anchored {
        ManifestNode node;
        std::size_t nodes = 0;
        std::size_t bytes = 0;
    };

    void open(const YAML::Mark& mark, Type type, YAML::anchor_t anchor) {
        // Refuses a collection as a key before its contents are read. One that arrives through an
        // alias does not pass here and is caught by key_text.
        if (!stack_.empty() && stack_.back().node.type == Type::mapping && !stack_.back().key)
            fail(mark, "a key is a mapping or a sequence");
        // Counts open collections only; scalars add no depth.
        if (stack_.size() >= kMaxManifestDepth) fail(mark, "the nesting is too deep");
        Frame frame;
        frame.node.type = type;
        frame.mark = mark;
        frame.anchor = anchor;
        stack_.push_back(std::move(frame));
    }

    void close() {
        // The frame must leave the stack before place() runs, since place() takes the top of the
        // stack as the parent.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        place(frame.mark, std::move(frame.node), frame.anchor);
    }

    // Keys are compared and stored in their resolved spelling: 0x10 becomes the key "16", and the
    // keys 1 and "1" are the same.
    static std::string key_text(const YAML::Mark& mark, const ManifestNode& node) {
        if (node.type == Type::mapping || node.type == Type::sequence)
            fail(mark, "a key is a mapping or a sequence");
        if (node.type == Type::null) return "null";
        return node.text;
    }

    void place(const YAML::Mark& mark, ManifestNode node, YAML::anchor_t anchor) {
        // Must come before the moves below, which empty the node.
        if (anchor != 0) anchored_[anchor] = Anchored{node, node_count(node), text_bytes(node)};
        if (stack_.empty()) {
            root = std::move(node);
            return;
        }
        Frame& parent = stack_.back();
        if (parent.node.type == Type::sequence) {
            // A sequence takes each node as an item; a mapping takes them in turns, with `key`
            // telling whether the next one is a key or a value.
            parent.node.items.push_back(std::move(node));
        } else if (!parent.key) {
            std::string key = key_text(mark, node);
            if (parent.node.find(key) != nullptr) fail(mark, "the key \"" + key + "\" is repeated");
            parent.key = std::move(key);
        } else {
            // Members keep the order of the document. Resetting the key afterwards makes the next
            // node a key again.
            parent.node.members.push_back({std::move(*parent.key), std::move(node)});
            parent.key.reset();
        }
    }

    // The innermost open collection is last.
    std::vector<Frame> stack_;
    std::map<YAML::anchor_t, Anchored> anchored_;
    std::size_t alias_nodes_ = 0;
    std::size_t alias_bytes_ = 0;
};

std::string parser_text(const YAML::Exception& e) {
    std::string text = e.what();
    constexpr std::string_view kPrefix = "yaml-cpp: ";
    // Drops the library's own prefix, as not_valid puts this reader's opening in front.
    if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
    return text;
}

Error not_valid(const std::string& what) {
    return make_error(Errc::invalid_argument, std::string(kNotValidYaml) + what);
}

}  // namespace

// Every refusal comes back through not_valid; the faults and parser exceptions thrown in the try
// block do not leave this function.
Result<ManifestNode> read_yaml(std::string_view text) {
    // The document becomes JSON, which is UTF-8 (yaml-cpp would take any bytes as they are).
    if (!text::is_valid_utf8(text)) return not_valid("the text is not UTF-8");
    // Control characters are no YAML text (and NUL bytes make yaml-cpp guess UTF-16 or UTF-32).
    for (const char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F)
            return not_valid("the text holds a control character");
    }
    // The parser reads from this stream document by document, so the stream has to outlive it.
    std::istringstream in{std::string(text)};
    std::optional<ManifestNode> document;
    try {
        YAML::Parser parser(in);
        TreeBuilder first;
        if (!parser.HandleNextDocument(first) || !first.root) return not_valid("there is no document");
        document = std::move(first.root);
        // Empty documents after it are let be; yaml-cpp reads a stray "," as endless empty
        // documents, so no more are looked at than the text could hold (each needs a marker).
        const std::size_t most = text.size() / 3 + 1;
        for (std::size_t seen = 0; seen < most; ++seen) {
            TreeBuilder next;
            if (!parser.HandleNextDocument(next)) break;
            // A closing "---" with nothing after it gives a null document and is accepted. A
            // second document with content is refused, so that it is not lost unnoticed.
            if (next.root && next.root->type != Type::null)
                return not_valid("there is more than one document");
        }
    } catch (const Fault& fault) {
        return not_valid(fault.text);
    } catch (const YAML::Exception& e) {
        return not_valid(parser_text(e));
    }
    // An escape such as "\ud800" gives no UTF-8.
    if (!text::is_valid_utf8(write_json(*document)))
        return not_valid("an escape gives text that is not UTF-8");
    return std::move(*document);
}

}  // namespace quorv::k8s
