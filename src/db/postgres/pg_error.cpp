/*
 * Turns libpq's message text and failed results into the program's errors, sorting them into
 * database, refused and network kinds. Connection failures are searched for a server's sentence
 * first, and the text counts as libpq's own only when none is found. The functions keep no state,
 * and each error owns a copy of its text.
 */
#include "db/postgres/pg_error.hpp"

#include <libpq-fe.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace quorv::db {
namespace {

std::string_view trim_end(std::string_view text) {
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The text after the last "FATAL:  " (or "ERROR:  ", "PANIC:  ") up to the end of its line: how
// libpq writes a server's error into a connection failure.
std::optional<std::string_view> server_message(std::string_view message) {
    std::optional<std::string_view> found;
    // The severity found furthest along wins, whatever its order in this list: "FATAL:  a\nERROR:
    // b" gives "b".
    for (const char* severity : {"FATAL:  ", "ERROR:  ", "PANIC:  "}) {
        const auto at = message.rfind(severity);
        if (at == std::string_view::npos) continue;
        auto rest = message.substr(at + std::strlen(severity));
        rest = rest.substr(0, rest.find('\n'));
        // Comparing the pointers compares positions, since both views point into the same message.
        if (!found || rest.data() > found->data()) found = trim_end(rest);
    }
    return found;
}

}  // namespace

Error pg_connect_error(std::string_view libpq_message) {
    if (auto server = server_message(libpq_message)) return make_error(Errc::database, std::string(*server));
    const auto text = std::string(trim_end(libpq_message));
    // One refused address anywhere in the text is enough, even when other addresses failed
    // differently.
    if (text.find(std::strerror(ECONNREFUSED)) != std::string::npos) return make_error(Errc::refused, text);
    return make_error(Errc::network, text);
}

Error pg_result_error(const PGresult* result) {
    // The field is null when libpq made the error itself, which then counts as a network error.
    if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY); primary != nullptr)
        return make_error(Errc::database, primary);
    return pg_client_error(PQresultErrorMessage(result));
}

Error pg_client_error(std::string_view libpq_message) {
    auto text = trim_end(libpq_message);
    if (text.empty()) text = "The connection to the server failed";
    return make_error(Errc::network, std::string(text));
}

Error pg_lost_connection(std::string_view libpq_message) {
    std::string_view text = trim_end(libpq_message);
    // Without a line break, find gives npos and the whole text stays.
    text = text.substr(0, text.find('\n'));
    std::string out = "The connection to the server was lost";
    if (!text.empty()) {
        out += ": ";
        out += text;
    }
    return make_error(Errc::network, std::move(out));
}

}  // namespace quorv::db
