// The pull parser that the record reader walks: one pass over JSON text, no document tree, errors
// kept with the byte offset at which they were found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorv::records {

enum class Kind : std::uint8_t { null, boolean, number, string, array, object, invalid };

// A JSON number as read: non-negative integers fitting 64 bits are unsigned, negative ones signed,
// everything else floating point.
struct Number {
    enum Type : std::uint8_t { unsigned_int, signed_int, floating } type = unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

class TextSource {
  public:
    explicit TextSource(std::string_view text) noexcept
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // Kind of the next value (white space skipped); `invalid` with an error set when there is none.
    Kind peek();

    bool read_null();
    bool read_bool(bool& out);
    bool read_number(Number& out);
    bool read_string(std::string& out);
    // The view stays valid until the next read.
    bool read_string_view(std::string_view& out);

    bool begin_object();
    // 1: a member follows, its key in `key` and the colon consumed; 0: the object ended; -1: error.
    int next_member(bool first, std::string_view& key);
    bool begin_array();
    // 1: an element follows; 0: the array ended; -1: error.
    int next_element(bool first);

    bool skip_value();
    // Consumes the next value and returns the words that name it in "invalid type" reasons.
    std::string describe_value();
    // Succeeds when only white space is left.
    bool finish();

    struct Mark {
        const char* p;
        int depth;
    };
    Mark mark() const noexcept { return {p_, depth_}; }
    void reset(Mark m) noexcept {
        p_ = m.p;
        depth_ = m.depth;
        failed_ = false;
        reason_.clear();
    }

    bool failed() const noexcept { return failed_; }
    // Records a reason at the current position (just after the last consumed character).
    bool fail(std::string reason);
    const std::string& reason() const noexcept { return reason_; }
    // Line and column (1-based) of the error.
    std::size_t error_line() const noexcept;
    std::size_t error_column() const noexcept;

  private:
    bool fail_at(const char* at, std::string reason);
    bool fail_next(std::string reason) { return fail_at(p_ < end_ ? p_ + 1 : p_, std::move(reason)); }
    void skip_ws() noexcept;
    bool literal(std::string_view rest);
    bool scan_string(std::string* out, std::string_view* view);
    bool scan_escape(std::string& out);
    bool skip_string();
    bool enter();

    const char* begin_;
    const char* p_;
    const char* end_;
    const char* error_at_ = nullptr;
    int depth_ = 0;
    bool failed_ = false;
    std::string reason_;
    std::string scratch_;
};

}  // namespace quorv::records
