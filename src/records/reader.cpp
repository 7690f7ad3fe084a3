#include "records/reader.hpp"

#include <boost/json/value.hpp>
#include <limits>
#include <string>

#include "records/json_text.hpp"

namespace quorv::records {

bool fail_invalid_type(TextSource& s, std::string_view expected) {
    std::string found = s.describe_value();
    if (s.failed()) return false;
    found.insert(0, "invalid type: ");
    found.append(", expected ").append(expected);
    return s.fail(std::move(found));
}

std::string Expect::text() const {
    std::string t(prefix);
    t.append(" ").append(name);
    if (!sub.empty()) t.append("::").append(sub);
    return t;
}

bool fail_duplicate_field(TextSource& s, std::string_view key) {
    return s.fail("duplicate field `" + std::string(key) + "`");
}

bool fail_missing_field(TextSource& s, std::string_view key) {
    return s.fail("missing field `" + std::string(key) + "`");
}

bool fail_longer_array(TextSource& s, std::size_t counted) {
    std::size_t total = counted + 1;
    if (!s.skip_value()) return false;
    for (;;) {
        const int more = s.next_element(false);
        if (more < 0) return false;
        if (more == 0) break;
        ++total;
        if (!s.skip_value()) return false;
    }
    return s.fail("invalid length " + std::to_string(total) + ", expected fewer elements in array");
}

bool fail_shorter_record(TextSource& s, std::size_t have, const Expect& expect, std::size_t want) {
    return s.fail("invalid length " + std::to_string(have) + ", expected " + expect.text() + " with " +
                  std::to_string(want) + (want == 1 ? " element" : " elements"));
}

bool fail_not_array_of(TextSource& s, std::size_t n) {
    return fail_invalid_type(s, "an array of length " + std::to_string(n));
}

bool fail_shorter_array(TextSource& s, std::size_t have, std::size_t n) {
    return s.fail("invalid length " + std::to_string(have) + ", expected an array of length " +
                  std::to_string(n));
}

bool fail_no_variant_matched(TextSource& s, std::string_view name) {
    return s.fail("data did not match any variant of untagged enum " + std::string(name));
}

bool read_unsigned(TextSource& s, std::uint64_t& out, std::uint64_t max, std::string_view name) {
    const Kind k = s.peek();
    if (k != Kind::number) return k != Kind::invalid && fail_invalid_type(s, name);
    Number n;
    if (!s.read_number(n)) return false;
    switch (n.type) {
        case Number::unsigned_int:
            if (n.u <= max) {
                out = n.u;
                return true;
            }
            return s.fail("invalid value: " + describe_uint(n.u) + ", expected " + std::string(name));
        case Number::signed_int:
            return s.fail("invalid value: " + describe_int(n.i) + ", expected " + std::string(name));
        case Number::floating:
            return s.fail("invalid type: " + describe_double(n.f) + ", expected " + std::string(name));
    }
    return false;
}

bool read_signed(TextSource& s, std::int64_t& out, std::int64_t min, std::int64_t max,
                 std::string_view name) {
    const Kind k = s.peek();
    if (k != Kind::number) return k != Kind::invalid && fail_invalid_type(s, name);
    Number n;
    if (!s.read_number(n)) return false;
    switch (n.type) {
        case Number::unsigned_int:
            if (n.u <= static_cast<std::uint64_t>(max)) {
                out = static_cast<std::int64_t>(n.u);
                return true;
            }
            return s.fail("invalid value: " + describe_uint(n.u) + ", expected " + std::string(name));
        case Number::signed_int:
            if (n.i >= min && n.i <= max) {
                out = n.i;
                return true;
            }
            return s.fail("invalid value: " + describe_int(n.i) + ", expected " + std::string(name));
        case Number::floating:
            return s.fail("invalid type: " + describe_double(n.f) + ", expected " + std::string(name));
    }
    return false;
}

bool read_double(TextSource& s, double& out) {
    const Kind k = s.peek();
    if (k == Kind::null) {  // the writer's form of a value that is not finite
        out = std::numeric_limits<double>::quiet_NaN();
        return s.read_null();
    }
    if (k != Kind::number) return k != Kind::invalid && fail_invalid_type(s, "f64");
    Number n;
    if (!s.read_number(n)) return false;
    switch (n.type) {
        case Number::unsigned_int:
            out = static_cast<double>(n.u);
            break;
        case Number::signed_int:
            out = static_cast<double>(n.i);
            break;
        case Number::floating:
            out = n.f;
            break;
    }
    return true;
}

bool read_bool_value(TextSource& s, bool& out) {
    const Kind k = s.peek();
    if (k != Kind::boolean) return k != Kind::invalid && fail_invalid_type(s, "a boolean");
    return s.read_bool(out);
}

bool read_string_value(TextSource& s, std::string& out, std::string_view expected) {
    const Kind k = s.peek();
    if (k != Kind::string) return k != Kind::invalid && fail_invalid_type(s, expected);
    return s.read_string(out);
}

bool read_json_value(TextSource& s, boost::json::value& out) {
    switch (s.peek()) {
        case Kind::null:
            out = nullptr;
            return s.read_null();
        case Kind::boolean: {
            bool b = false;
            if (!s.read_bool(b)) return false;
            out = b;
            return true;
        }
        case Kind::number: {
            Number n;
            if (!s.read_number(n)) return false;
            if (n.type == Number::unsigned_int) {
                if (n.u <= static_cast<std::uint64_t>(INT64_MAX))
                    out = static_cast<std::int64_t>(n.u);
                else
                    out = n.u;
            } else if (n.type == Number::signed_int) {
                out = n.i;
            } else {
                out = n.f;
            }
            return true;
        }
        case Kind::string: {
            std::string_view v;
            if (!s.read_string_view(v)) return false;
            out = boost::json::string(v);
            return true;
        }
        case Kind::array: {
            auto& a = out.emplace_array();
            if (!s.begin_array()) return false;
            for (bool first = true;; first = false) {
                const int r = s.next_element(first);
                if (r <= 0) return r == 0;
                if (!read_json_value(s, a.emplace_back(nullptr))) return false;
            }
        }
        case Kind::object: {
            auto& o = out.emplace_object();
            if (!s.begin_object()) return false;
            std::string_view key;
            for (bool first = true;; first = false) {
                const int r = s.next_member(first, key);
                if (r <= 0) return r == 0;
                std::string k(key);
                boost::json::value v;
                if (!read_json_value(s, v)) return false;
                o.insert_or_assign(k, std::move(v));
            }
        }
        case Kind::invalid:
            return false;
    }
    return false;
}

}  // namespace quorv::records
