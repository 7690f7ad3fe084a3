/*
 * Writes the two kinds of value that take more than a single append: file paths, which may hold
 * bytes that are not UTF-8, and whole boost::json trees. Both end in the same inline primitives as
 * record members, so escaping, commas and indentation match. The flag set by a repaired path is
 * not reset here, so one check after all output is enough.
 */
#include "records/writer.hpp"

#include <boost/json/value.hpp>

namespace quorv::records {

void Writer::path(const std::filesystem::path& p) {
    const std::string& native = p.native();
    if (is_valid_utf8(native)) {
        string(native);
        return;
    }
    bad_path_ = true;
    // Keep the valid parts; each invalid byte becomes U+FFFD.
    std::string repaired;
    for (std::size_t i = 0; i < native.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(native[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        // A sequence is copied only if it fits in what is left and is valid as a whole; otherwise
        // one byte is replaced and the scan resumes at the next. In the bytes a, 0xFF, b, the 0xFF
        // gives n = 4, which overruns the three bytes, so the result is a, U+FFFD, b.
        if (c < 0x80 || (i + n <= native.size() && is_valid_utf8(std::string_view(native).substr(i, n)))) {
            repaired.append(native, i, n);
            i += n;
        } else {
            repaired.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    string(repaired);
}

void Writer::json(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null:
            null();
            return;
        case boost::json::kind::bool_:
            boolean(v.get_bool());
            return;
        case boost::json::kind::int64:
            number(v.get_int64());
            return;
        case boost::json::kind::uint64:
            number(v.get_uint64());
            return;
        case boost::json::kind::double_:
            number(v.get_double());
            return;
        case boost::json::kind::string:
            string(v.get_string());
            return;
        case boost::json::kind::array: {
            open('[');
            bool first = true;
            for (const auto& e : v.get_array()) {
                element(first);
                first = false;
                json(e);
            }
            // After an empty array `first` is still true, so no line break is added and indented
            // output stays [].
            close(']', first);
            return;
        }
        case boost::json::kind::object: {
            open('{');
            bool first = true;
            for (const auto& m : v.get_object()) {
                key(m.key(), first);
                first = false;
                json(m.value());
            }
            close('}', first);
            return;
        }
    }
}

}  // namespace quorv::records
