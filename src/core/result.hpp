// Errors as values at module edges: Result<T> holds either a value or the user's sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorv {

// What went wrong, for code that must tell failures apart: a general kind every module shares, and
// optionally a module's own finer code (`domain` names the module, `code` is its enum's value).
// Code branches on the kind, never on the sentence: the sentence is the user's and may change.
enum class Errc : std::uint8_t {
    unspecified,
    not_found,
    exists,
    locked,
    crypto,
    database,
    network,
    refused,
    invalid_argument,
    io,
    timeout,
    cancelled,
    unavailable,
};

struct ErrorKind {
    Errc general = Errc::unspecified;
    std::string_view domain{};  // empty when only the general kind is known
    int code = 0;

    bool operator==(const ErrorKind&) const = default;
};

// A failure: one plain sentence for the user, and its kind. A few commands reject with a JSON
// value other than a string; `reject_json` then holds that value as compact JSON text.
struct Error {
    std::string message;
    std::optional<std::string> reject_json{};
    ErrorKind kind{};

    bool is(Errc general) const noexcept { return kind.general == general; }
    // True when the module `domain` gave this error its code `code`.
    template <class E>
    requires std::is_enum_v<E>
    bool is(std::string_view domain, E code) const noexcept {
        return kind.domain == domain && kind.code == static_cast<int>(code);
    }

    // Two errors are equal when the user sees the same thing: the kind is for code, not for people.
    bool operator==(const Error& other) const {
        return message == other.message && reject_json == other.reject_json;
    }
};

inline Error make_error(std::string message) {
    return Error{std::move(message)};
}
inline Error make_error(ErrorKind kind, std::string message) {
    return Error{std::move(message), std::nullopt, kind};
}
inline Error make_error(Errc general, std::string message) {
    return make_error(ErrorKind{general}, std::move(message));
}

template <class T>
class [[nodiscard]] Result {
  public:
    using value_type = T;

    template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Error>)&&(!std::is_same_v<std::remove_cvref_t<U>, Result>)
            Result(U&& value)
        : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }
    const std::string& message() const { return error().message; }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }
    const std::string& message() const { return error_->message; }

  private:
    std::optional<Error> error_;
};

using Status = Result<void>;

inline Status ok_status() {
    return {};
}

}  // namespace quorv

#define QUORV_CONCAT_INNER(a, b) a##b
#define QUORV_CONCAT(a, b) QUORV_CONCAT_INNER(a, b)

// `QUORV_TRY(auto x, expr);` binds the value of a Result or returns its error.
#define QUORV_TRY(decl, expr) QUORV_TRY_IMPL(QUORV_CONCAT(quorv_try_, __LINE__), decl, expr, return )
// Same inside a coroutine.
#define QUORV_CO_TRY(decl, expr) QUORV_TRY_IMPL(QUORV_CONCAT(quorv_try_, __LINE__), decl, expr, co_return )
#define QUORV_TRY_IMPL(tmp, decl, expr, ret)   \
    auto tmp = (expr);                         \
    if (!tmp.ok()) ret std::move(tmp).error(); \
    decl = std::move(tmp).value()

// `QUORV_CHECK(expr);` returns the error of a Result<void> (or any Result) when it failed.
#define QUORV_CHECK(expr) QUORV_CHECK_IMPL(QUORV_CONCAT(quorv_chk_, __LINE__), expr, return )
#define QUORV_CO_CHECK(expr) QUORV_CHECK_IMPL(QUORV_CONCAT(quorv_chk_, __LINE__), expr, co_return )
#define QUORV_CHECK_IMPL(tmp, expr, ret)           \
    do {                                           \
        auto tmp = (expr);                         \
        if (!tmp.ok()) ret std::move(tmp).error(); \
    } while (0)
