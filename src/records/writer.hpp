// The output side of the JSON writer: one growing string, compact or indented by two spaces.
#pragma once

#include <boost/json/fwd.hpp>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/json_text.hpp"

namespace quorv::records {

class Writer {
  public:
    explicit Writer(std::string& out, bool pretty = false) noexcept : out_(out), pretty_(pretty) {}

    std::string& out() noexcept { return out_; }
    // True once a path that is not valid UTF-8 was written (its bytes were replaced).
    bool bad_path() const noexcept { return bad_path_; }

    void null() { out_.append("null"); }
    void boolean(bool b) { out_.append(b ? "true" : "false"); }
    void string(std::string_view s) { append_escaped(out_, s); }
    void number(double d) { append_double(out_, d); }
    void number(std::uint64_t u) { append_uint(out_, u); }
    void number(std::int64_t i) { append_int(out_, i); }

    void open(char c) {
        out_.push_back(c);
        ++depth_;
    }
    // `empty`: nothing was written since open().
    void close(char c, bool empty) {
        --depth_;
        if (pretty_ && !empty) newline();
        out_.push_back(c);
    }
    // Before an array element.
    void element(bool first) {
        if (!first) out_.push_back(',');
        if (pretty_) newline();
    }
    // Before an object member's value.
    void key(std::string_view k, bool first) {
        element(first);
        append_escaped(out_, k);
        out_.push_back(':');
        if (pretty_) out_.push_back(' ');
    }

    void path(const std::filesystem::path& p);
    void json(const boost::json::value& v);

  private:
    void newline() {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }

    std::string& out_;
    bool pretty_;
    bool bad_path_ = false;
    int depth_ = 0;
};

}  // namespace quorv::records
