// A Redis reply value as the client hands it over: every RESP2 kind, and the RESP3 kinds too (a
// RESP2 connection normally sees only nil, integers, bulk and simple strings, arrays and errors).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorv::db::redis {

struct Reply {
    enum class Kind {
        nil,
        integer,
        bulk,        // bytes in `text`
        array,       // `items`
        simple,      // a status line in `text` (OK among them)
        map,         // `items` holds key, value, key, value...
        attribute,   // `items` holds the attribute pairs, then the value it belongs to last
        set,         // `items`
        number,      // a double in `number`; its text as sent in `text`
        boolean,     // `boolean`
        verbatim,    // `format` and `text`
        big_number,  // its digits in `text`
        push,        // `items`
        error,       // the server's error line in `text`
    };
    Kind kind = Kind::nil;
    std::int64_t integer = 0;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::string format;
    std::vector<Reply> items;

    bool operator==(const Reply&) const = default;

    static Reply make_nil() { return {}; }
    static Reply make_integer(std::int64_t v) {
        Reply r;
        r.kind = Kind::integer;
        r.integer = v;
        return r;
    }
    static Reply make_bulk(std::string bytes) {
        Reply r;
        r.kind = Kind::bulk;
        r.text = std::move(bytes);
        return r;
    }
    static Reply make_simple(std::string line) {
        Reply r;
        r.kind = Kind::simple;
        r.text = std::move(line);
        return r;
    }
    static Reply make_error(std::string line) {
        Reply r;
        r.kind = Kind::error;
        r.text = std::move(line);
        return r;
    }
    static Reply make_array(std::vector<Reply> items) {
        Reply r;
        r.kind = Kind::array;
        r.items = std::move(items);
        return r;
    }
};

// One command: its name and arguments, each sent as these bytes.
using Command = std::vector<std::string>;

}  // namespace quorv::db::redis
