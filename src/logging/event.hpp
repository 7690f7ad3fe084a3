// What a log record carries: fields, the enclosing spans of the thread, and the record itself.
#pragma once

#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "logging/level.hpp"

namespace quorv::logging {

// One name=value pair; the value is rendered once, when the field is made.
struct Field {
    std::string name;
    std::string value;

    Field(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
    Field(std::string_view n, std::string_view v) : name(n), value(v) {}
    Field(std::string_view n, const char* v) : name(n), value(v ? v : "") {}
    template <class T>
    requires(!std::is_convertible_v<const T&, std::string_view>) Field(std::string_view n, const T& v)
        : name(n), value(fmt::format("{}", v)) {}
};

// A named context with fields. While it lives, every record written on this thread shows it
// ("name{a=1 b=2}:inner{c=3}: ..."). Spans nest and must end in reverse order on the thread
// that made them.
class Span {
  public:
    explicit Span(std::string name, std::vector<Field> fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

    const std::string& name() const noexcept { return name_; }
    const std::vector<Field>& fields() const noexcept { return fields_; }

    // The spans of the calling thread, outermost first.
    static std::span<const Span* const> current() noexcept;

  private:
    std::string name_;
    std::vector<Field> fields_;
};

struct Event {
    Level level;
    std::string_view target;
    std::string_view message;
    std::span<const Field> fields;
};

}  // namespace quorv::logging
