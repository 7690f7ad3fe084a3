/*
 * Builds the terminals' errors from one table and recognises them later by the domain and the enum
 * value stored as code, not by their text.
 */
#include "pty/errors.hpp"

#include <array>

namespace quorv::pty {

namespace {

struct KindText {
    PtyErrorKind kind;
    std::string_view prefix;
    Errc general;
};

// Three kinds share Errc::io, so only the code tells a failed resize from a failed write.
constexpr std::array<KindText, 5> kKinds{{
    {PtyErrorKind::SpawnFailed, "PTY spawn failed: ", Errc::unspecified},
    {PtyErrorKind::NotFound, "PTY not found: ", Errc::not_found},
    {PtyErrorKind::ResizeFailed, "Resize failed: ", Errc::io},
    {PtyErrorKind::WriteFailed, "Write error: ", Errc::io},
    {PtyErrorKind::ReadFailed, "Read error: ", Errc::io},
}};

constexpr std::string_view kDomain = "pty";

}  // namespace

Error pty_error(PtyErrorKind kind, std::string_view text) {
    for (const KindText& k : kKinds)
        if (k.kind == kind)
            return make_error(ErrorKind{k.general, kDomain, static_cast<int>(kind)},
                              std::string(k.prefix) + std::string(text));
    // A kind without a row in the table keeps its text, but gets no prefix and no code.
    return make_error(std::string(text));
}

bool is_pty_error(const Error& error, PtyErrorKind kind) {
    return error.kind.domain == kDomain && error.kind.code == static_cast<int>(kind);
}

}  // namespace quorv::pty
