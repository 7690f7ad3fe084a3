/*
 * Feeds the bytes of an answer to a Boost.JSON push parser whose events track the position by a
 * depth counter and build a value on a stack only while inside an element of `items`. When that
 * element's closing brace arrives, the value is taken off the stack, handed to the item callback
 * and destroyed. The event handler holds just a pointer to the reader's state, where everything
 * the events share is kept. A wrong `items` is judged at the end, since a later one can replace
 * it; a failure that stops the reading is kept and returned again by later calls.
 */
#include "k8s/list_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value_stack.hpp>

#include <optional>
#include <string>
#include <utility>

namespace quorv::k8s {

namespace json = boost::json;

namespace {

// What the answer's `items` member was, as far as it has been read.
enum class Items { absent, null, array, other };

// The weight of each value of an item beside its text.
constexpr std::size_t kValueWeight = 16;

}  // namespace

namespace {

// The parser's events. Depth 0 is outside everything, 1 inside the answer object, 2 inside the
// `items` array, 3 and more inside an item (whose events build it on a value stack).
struct Events {
    // The parser refuses anything beyond these sizes; taking the limits of Boost's own containers
    // keeps every accepted key, text and member count within what the value stack can build.
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    explicit Events(ListReader::State* state) : s(state) {}
    ListReader::State* s;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code& ec);
    bool on_object_end(std::size_t n, json::error_code& ec);
    bool on_array_begin(json::error_code& ec);
    bool on_array_end(std::size_t n, json::error_code& ec);
    bool on_key_part(json::string_view text, std::size_t n, json::error_code& ec);
    bool on_key(json::string_view text, std::size_t n, json::error_code& ec);
    bool on_string_part(json::string_view text, std::size_t n, json::error_code& ec);
    bool on_string(json::string_view text, std::size_t n, json::error_code& ec);
    // The digits need no gathering here, because the closing number event carries the converted
    // value.
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t v, json::string_view, json::error_code& ec);
    bool on_uint64(std::uint64_t v, json::string_view, json::error_code& ec);
    bool on_double(double v, json::string_view, json::error_code& ec);
    bool on_bool(bool v, json::error_code& ec);
    bool on_null(json::error_code& ec);
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

}  // namespace

struct ListReader::State {
    // The parser gets `this` before the members declared after it are initialised. That works
    // because Events only stores the pointer and no event fires before the first write. The
    // address must stay the same for the life of the parser.
    State(ItemSink item_sink, Restart restart_sink, ListLimits given)
        : item(std::move(item_sink)),
          restart(std::move(restart_sink)),
          limits(given),
          parser(json::parse_options{}, this) {}

    ItemSink item;
    Restart restart;
    ListLimits limits;
    json::basic_parser<Events> parser;

    // The number of containers open. Begin events classify the value before raising it and end
    // events lower it first, so both see the depth of the surrounding container. In
    // {"items":[{"a":1}]} the answer opens at 0, the array at 1 and the item at 2; the item's end
    // lowers 3 back to 2.
    std::size_t depth = 0;
    bool answer_is_object = false;
    // Presence is enough; the value of `kind` is not looked at.
    bool has_kind = false;
    Items items = Items::absent;
    // Inside the array of `items`.
    bool in_items = false;
    // The member of the answer object whose value comes next: its name's first bytes.
    std::string key;
    // Set by on_key and cleared by the value that follows, so it applies to that one value.
    bool key_is_items = false;
    // An item that is not an object (kept until a later `items` replaces this one).
    bool stray_item = false;
    // The item being built.
    bool in_item = false;
    std::size_t weight = 0;
    json::value_stack stack;
    // The failure that ended the reading.
    std::optional<Error> failure;

    // A value (or the start of one) at the current depth, outside any item.
    void value_outside(bool is_null, bool is_array) {
        // Values that match no branch, such as those of other members and everything nested in
        // them, are parsed but leave no trace.
        if (depth == 0) {
            answer_is_object = false;
        } else if (depth == 1 && key_is_items) {
            items = is_null ? Items::null : is_array ? Items::array : Items::other;
            // Depth 2 is also reached inside other members, so depth alone does not identify an
            // item; this flag does.
            in_items = is_array;
            key_is_items = false;
        } else if (depth == 2 && in_items) {
            stray_item = true;
        }
    }

    // Called before the value goes onto the stack, so an item over the limit stops before it grows
    // further. A weight equal to the limit passes. For the item {"a":1} the opening brace costs
    // nothing, the key 16 + 1 and the number 16, 33 in all. A key or string that arrives in parts
    // is charged 16 for each part.
    bool weigh(std::size_t bytes, json::error_code& ec) {
        weight += kValueWeight + bytes;
        if (weight <= limits.item_bytes) return true;
        return fail(make_error(Errc::invalid_argument, "An item of the list is larger than " +
                                                           std::to_string(limits.item_bytes / (1024 * 1024)) +
                                                           " MiB"),
                    ec);
    }

    bool fail(Error error, json::error_code& ec) {
        failure = std::move(error);
        // Boost needs some error code set when a handler returns false. This one only stops the
        // parser; push() and finish() look at `failure` first, so the caller gets the real reason.
        ec = json::error::exception;
        return false;
    }
};

namespace {

bool Events::on_object_begin(json::error_code& ec) {
    if (s->in_item) {
        if (!s->weigh(0, ec)) return false;
    } else if (s->depth == 0) {
        s->answer_is_object = true;
    } else if (s->depth == 2 && s->in_items) {
        // Once a stray item was seen, the objects after it are skipped: the answer can succeed
        // only if a later `items` replaces this array.
        if (!s->stray_item) {
            s->in_item = true;
            s->weight = 0;
            // The stack must be reset before each new top-level value is built.
            s->stack.reset();
        }
    } else {
        s->value_outside(false, false);
    }
    ++s->depth;
    return true;
}

bool Events::on_object_end(std::size_t n, json::error_code& ec) {
    --s->depth;
    if (!s->in_item) return true;
    // Replaces the top n keys and values with one object, which then counts as a single value for
    // its parent.
    s->stack.push_object(n);
    // Still deeper than the array of `items`, so this was an object nested in the item and the
    // item goes on.
    if (s->depth > 2) return true;
    s->in_item = false;
    // The value lives until this function returns; a callback that needs it longer must copy it.
    json::value item = s->stack.release();
    Status taken = s->item(item);
    if (!taken) return s->fail(std::move(taken).error(), ec);
    return true;
}

bool Events::on_array_begin(json::error_code& ec) {
    if (s->in_item) {
        if (!s->weigh(0, ec)) return false;
    } else {
        s->value_outside(false, true);
    }
    ++s->depth;
    return true;
}

bool Events::on_array_end(std::size_t n, json::error_code&) {
    --s->depth;
    // Outside an item, reaching depth 1 means a member's array has ended. An array that is itself
    // a stray element ends at depth 2 and leaves `in_items` set for the elements after it.
    if (s->in_item)
        s->stack.push_array(n);
    else if (s->depth == 1)
        s->in_items = false;
    return true;
}

bool Events::on_key_part(json::string_view text, std::size_t, json::error_code& ec) {
    if (s->in_item) {
        if (!s->weigh(text.size(), ec)) return false;
        s->stack.push_chars(text);
    } else if (s->depth == 1 && s->key.size() < 8) {
        s->key.append(text.data(), std::min(text.size(), 8 - s->key.size()));
    }
    return true;
}

bool Events::on_key(json::string_view text, std::size_t n, json::error_code& ec) {
    if (s->in_item) {
        if (!s->weigh(text.size(), ec)) return false;
        s->stack.push_key(text);
        return true;
    }
    if (s->depth != 1) return true;
    if (s->key.size() < 8) s->key.append(text.data(), std::min(text.size(), 8 - s->key.size()));
    // n is the length of the whole name, not of this last piece: "items" arriving as "it" and
    // "ems" has n = 5 and is matched on the joined key.
    const bool whole = n <= 8;
    if (whole && s->key == "kind") s->has_kind = true;
    s->key_is_items = whole && s->key == "items";
    s->key.clear();
    if (s->key_is_items) {
        // A later member replaces an earlier one, as in a whole-document reading.
        if (s->items == Items::array) s->restart();
        // Clears what the earlier `items` left behind, so that only the last one is judged in
        // finish().
        s->items = Items::absent;
        s->stray_item = false;
    }
    return true;
}

bool Events::on_string_part(json::string_view text, std::size_t, json::error_code& ec) {
    // Outside an item the parts are ignored, as on_string reports the value once when it ends.
    if (!s->in_item) return true;
    if (!s->weigh(text.size(), ec)) return false;
    s->stack.push_chars(text);
    return true;
}

bool Events::on_string(json::string_view text, std::size_t, json::error_code& ec) {
    if (!s->in_item) {
        s->value_outside(false, false);
        return true;
    }
    if (!s->weigh(text.size(), ec)) return false;
    s->stack.push_string(text);
    return true;
}

bool Events::on_int64(std::int64_t v, json::string_view, json::error_code& ec) {
    if (!s->in_item) {
        s->value_outside(false, false);
        return true;
    }
    if (!s->weigh(0, ec)) return false;
    s->stack.push_int64(v);
    return true;
}

bool Events::on_uint64(std::uint64_t v, json::string_view, json::error_code& ec) {
    if (!s->in_item) {
        s->value_outside(false, false);
        return true;
    }
    if (!s->weigh(0, ec)) return false;
    s->stack.push_uint64(v);
    return true;
}

bool Events::on_double(double v, json::string_view, json::error_code& ec) {
    if (!s->in_item) {
        s->value_outside(false, false);
        return true;
    }
    if (!s->weigh(0, ec)) return false;
    s->stack.push_double(v);
    return true;
}

bool Events::on_bool(bool v, json::error_code& ec) {
    if (!s->in_item) {
        s->value_outside(false, false);
        return true;
    }
    if (!s->weigh(0, ec)) return false;
    s->stack.push_bool(v);
    return true;
}

bool Events::on_null(json::error_code& ec) {
    if (!s->in_item) {
        // Null is told apart from other scalars because a null `items` can still be an empty list,
        // while a number or string cannot.
        s->value_outside(true, false);
        return true;
    }
    if (!s->weigh(0, ec)) return false;
    s->stack.push_null();
    return true;
}

Error not_json(const json::error_code& ec) {
    return make_error(Errc::invalid_argument, "The answer is not JSON: " + ec.message());
}

}  // namespace

ListReader::ListReader(ItemSink item, Restart restart, ListLimits limits)
    : state_(std::make_unique<State>(std::move(item), std::move(restart), limits)) {}

// Defined here because unique_ptr can delete State only where the type is complete.
ListReader::~ListReader() = default;

Status ListReader::push(std::string_view bytes) {
    State& s = *state_;
    if (s.failure) return *s.failure;
    json::error_code ec;
    // `true` announces that more may follow, so a piece may end anywhere, even within a string or
    // number, and the parser resumes there on the next call.
    const std::size_t used = s.parser.write_some(true, bytes.data(), bytes.size(), ec);
    if (s.failure) return *s.failure;
    // The parser stops after one complete value; bytes left unused mean that something other than
    // white space follows it.
    if (!ec && used < bytes.size()) ec = json::error::extra_data;
    if (ec) {
        s.failure = not_json(ec);
        return *s.failure;
    }
    return ok_status();
}

Status ListReader::finish() {
    State& s = *state_;
    if (s.failure) return *s.failure;
    json::error_code ec;
    // Tells the parser that nothing more comes; an answer cut off in the middle turns into an
    // error here.
    s.parser.write_some(false, nullptr, 0, ec);
    if (s.failure) return *s.failure;
    // The order decides which sentence is given. {} is refused as not a list, {"kind":"PodList"}
    // passes as an empty one, and {"items":5} is refused for its items even without a `kind`.
    if (ec)
        s.failure = not_json(ec);
    else if (!s.answer_is_object)
        s.failure = make_error(Errc::invalid_argument, "The answer is not a list");
    else if ((s.items == Items::absent || s.items == Items::null) && !s.has_kind)
        s.failure = make_error(Errc::invalid_argument, "The answer is not a list");
    else if (s.items == Items::other)
        s.failure = make_error(Errc::invalid_argument, "The answer's items are not a list");
    else if (s.stray_item)
        s.failure = make_error(Errc::invalid_argument, "An item of the list is not an object");
    if (s.failure) return *s.failure;
    return ok_status();
}

}  // namespace quorv::k8s
