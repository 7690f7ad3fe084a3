/*
 * Builds the JSON texts of Hrana pipeline requests and reads the replies; sending them is left to
 * the caller. Requests are put together from the inside out: values, then statements, then the
 * pipeline around them. A reply goes the other way, through parse_body and first_response, before
 * its rows or step errors are read. Faults in a reply and errors the server reports both come out
 * of stream_error, so a missing table is recognised in one place.
 */
#include "vault/sync/hrana.hpp"

#include <sqlite3.h>

#include <boost/json.hpp>

#include <charconv>
#include <cmath>

#include "crypto/encoding.hpp"
#include "vault/errors.hpp"

namespace quorv::vault::sync {

namespace json = boost::json;

namespace {

// The last branch takes a double for granted: a new alternative in DbValue needs its own branch
// above it, or std::get throws.
json::object value_json(const DbValue& v) {
    json::object o;
    if (std::holds_alternative<std::monostate>(v)) {
        o["type"] = "null";
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        o["type"] = "text";
        o["value"] = *s;
    } else if (const auto* b = std::get_if<Blob>(&v)) {
        o["type"] = "blob";
        o["base64"] = crypto::base64_encode(*b);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        o["type"] = "integer";
        // Sent as decimal text because a JSON number read as a double loses whole numbers above
        // 2^53: 9007199254740993 would become 9007199254740992. read_value expects text for the
        // same reason.
        o["value"] = std::to_string(*i);
    } else {
        o["type"] = "float";
        o["value"] = std::get<double>(v);
    }
    return o;
}

// A null or empty `params` leaves "args" out altogether; the steps of a batch take this path, so
// their SQL cannot have placeholders to fill.
json::object stmt_json(std::string_view sql, const DbParams* params, bool want_rows) {
    json::object stmt;
    stmt["sql"] = sql;
    if (params != nullptr && !params->empty()) {
        json::array args;
        args.reserve(params->size());
        for (const DbValue& v : *params) args.emplace_back(value_json(v));
        stmt["args"] = std::move(args);
    }
    stmt["want_rows"] = want_rows;
    return stmt;
}

// The null baton asks for a new stream and the "close" ends it in the same request, so no
// transaction carries over to the next one. The real request must stay first, because
// first_response reads only the first result.
std::string pipeline(json::object first) {
    json::array requests;
    requests.emplace_back(std::move(first));
    requests.emplace_back(json::object{{"type", "close"}});
    return json::serialize(json::object{{"baton", nullptr}, {"requests", std::move(requests)}});
}

Error unexpected(std::string_view what) {
    return stream_error(std::string("unexpected reply from the server: ") + std::string(what));
}

const json::object* member_object(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v != nullptr && v->is_object() ? &v->as_object() : nullptr;
}

// A missing member and one that is not a string both give the empty view, so callers can compare
// at once. The view points into the JSON value and must not outlive it.
std::string_view member_text(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view{};
}

Error error_of(const json::object& error) {
    std::string_view message = member_text(error, "message");
    return stream_error(message.empty() ? std::string_view("the server reported an error") : message);
}

// The first result of a pipeline reply: the response object of an "ok", or the error it reports.
Result<const json::object*> first_response(const json::value& body, std::string_view want) {
    // The pointer returned points into `body`, so callers keep the parsed value in a local for as
    // long as they read from the result.
    const json::object* top = body.if_object();
    if (top == nullptr) return unexpected("not an object");
    const json::value* results = top->if_contains("results");
    if (results == nullptr || !results->is_array() || results->as_array().empty())
        return unexpected("no results");
    const json::object* first = results->as_array()[0].if_object();
    if (first == nullptr) return unexpected("a result is not an object");
    const std::string_view type = member_text(*first, "type");
    if (type == "error") {
        const json::object* e = member_object(*first, "error");
        return e != nullptr ? error_of(*e) : stream_error("the server reported an error");
    }
    if (type != "ok") return unexpected("unknown result type");
    // The response type must be the one asked for, or a batch result could be read as an execute
    // result with no rows.
    const json::object* response = member_object(*first, "response");
    if (response == nullptr || member_text(*response, "type") != want)
        return unexpected("wrong response type");
    const json::object* result = member_object(*response, "result");
    if (result == nullptr) return unexpected("no result");
    return result;
}

Result<DbValue> read_value(const json::value& v) {
    const json::object* o = v.if_object();
    if (o == nullptr) return unexpected("a value is not an object");
    const std::string_view type = member_text(*o, "type");
    const json::value* value = o->if_contains("value");
    if (type == "null") return DbValue{};
    if (type == "text") {
        if (value == nullptr || !value->is_string()) return unexpected("text value");
        return DbValue{std::string(value->as_string())};
    }
    if (type == "integer") {
        if (value == nullptr || !value->is_string()) return unexpected("integer value");
        const std::string_view digits = value->as_string();
        std::int64_t n = 0;
        // The number must use up the whole text: "12x" stops at the x and is refused, as are an
        // empty text and a value beyond 64 bits.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc{} || end != digits.data() + digits.size()) return unexpected("integer value");
        return DbValue{n};
    }
    if (type == "float") {
        if (value == nullptr || !value->is_number()) return unexpected("float value");
        // A float that happens to be whole may arrive as the JSON integer 1; to_number turns it
        // into 1.0 where as_double would refuse it.
        return DbValue{value->to_number<double>()};
    }
    if (type == "blob") {
        std::string text(member_text(*o, "base64"));
        while (text.size() % 4 != 0) text.push_back('=');  // the server leaves the padding out
        // By now the length is a multiple of four: "QQ" has become "QQ==", which decodes to the
        // single byte 0x41.
        auto bytes = crypto::base64_decode(text);
        if (!bytes) return unexpected("blob value");
        return DbValue{std::move(bytes).value()};
    }
    return unexpected("unknown value type");
}

Result<json::value> parse_body(std::string_view body) {
    boost::system::error_code ec;
    json::value v = json::parse(body, ec);
    if (ec) return unexpected("not JSON");
    return v;
}

// The server's part is cut to a few KiB: a whole error page must not reach the user's screen.
std::string sync_text(std::string_view kind, std::string_view detail) {
    // One quote opens before the kind and another before the detail, so the two close together at
    // the end.
    std::string out = "Hrana: `";
    out.append(kind).append(": `").append(errors::server_text(detail)).append("``");
    return out;
}

}  // namespace

std::string execute_request(std::string_view sql, const DbParams& params, bool want_rows) {
    return pipeline(json::object{{"type", "execute"}, {"stmt", stmt_json(sql, &params, want_rows)}});
}

std::string batch_request(const std::vector<std::string>& statements) {
    json::array steps;
    steps.reserve(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        json::object step{{"stmt", stmt_json(statements[i], nullptr, false)}};
        // Each step runs only if the one before it succeeded. Of three statements, if the second
        // fails, the third is skipped because its condition names step 1, and in a longer batch
        // the skipping carries on down the chain.
        if (i > 0) step["condition"] = json::object{{"type", "ok"}, {"step", i - 1}};
        steps.emplace_back(std::move(step));
    }
    return pipeline(json::object{{"type", "batch"}, {"batch", json::object{{"steps", std::move(steps)}}}});
}

// Cuts a script at the semicolons that really end a statement, since each batch step carries one
// statement.
std::vector<std::string> split_statements(std::string_view sql) {
    std::vector<std::string> out;
    const auto keep = [&out](std::string_view text) {
        // Leading semicolons are stripped along with the white space, so an empty statement such
        // as " ; " adds nothing, while a statement's own closing semicolon is kept.
        const auto first = text.find_first_not_of(" \t\r\n;");
        if (first == std::string_view::npos) return;
        const auto last = text.find_last_not_of(" \t\r\n");
        out.emplace_back(text.substr(first, last - first + 1));
    };
    std::size_t start = 0;
    std::string candidate;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != ';') continue;
        // sqlite3_complete needs a terminated string, hence the copy. In "INSERT INTO t VALUES
        // ('a;b'); DELETE FROM t" the first semicolon leaves an open literal, so `start` stays put
        // and the candidate grows until the second one completes the INSERT.
        candidate.assign(sql.substr(start, i - start + 1));
        if (sqlite3_complete(candidate.c_str()) == 0) continue;  // the ";" is inside a literal or trigger
        keep(candidate);
        start = i + 1;
    }
    // Whatever follows the last complete statement is kept even without a semicolon, like the
    // DELETE in that example. After a final semicolon this is an empty text, which `keep` drops.
    keep(sql.substr(start));
    return out;
}

Result<ExecuteReply> read_execute_reply(std::string_view body) {
    QUORV_TRY(json::value parsed, parse_body(body));
    QUORV_TRY(const json::object* result, first_response(parsed, "execute"));
    ExecuteReply out;
    if (const json::value* n = result->if_contains("affected_row_count"); n != nullptr && n->is_number()) {
        boost::system::error_code ec;
        const auto count = n->to_number<std::int64_t>(ec);  // a fraction or a huge count is no count
        if (ec) return unexpected("affected row count");
        // A negative count is taken as zero, since the cast to unsigned would turn -1 into a huge
        // number.
        out.affected = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    }
    if (const json::value* rows = result->if_contains("rows"); rows != nullptr && rows->is_array()) {
        out.rows.reserve(rows->as_array().size());
        for (const json::value& row : rows->as_array()) {
            if (!row.is_array()) return unexpected("a row is not an array");
            std::vector<DbValue> values;
            values.reserve(row.as_array().size());
            for (const json::value& v : row.as_array()) {
                // One unreadable value refuses the whole reply, so the caller never gets part of
                // the rows.
                QUORV_TRY(DbValue value, read_value(v));
                values.push_back(std::move(value));
            }
            out.rows.emplace_back(std::move(values));
        }
    }
    return out;
}

Status read_batch_reply(std::string_view body) {
    QUORV_TRY(json::value parsed, parse_body(body));
    QUORV_TRY(const json::object* result, first_response(parsed, "batch"));
    // The batch as a whole may be "ok" although a step failed, so the steps need this separate
    // look. Entries of steps without an error are null and are passed over; the first object is
    // the failure that stopped the chain.
    if (const json::value* errors = result->if_contains("step_errors");
        errors != nullptr && errors->is_array()) {
        for (const json::value& e : errors->as_array())
            if (e.is_object()) return error_of(e.as_object());
    }
    return ok_status();
}

Error api_error(std::string_view body) {
    return errors::sync(sync_text("api error", body));
}
Error stream_error(std::string_view message) {
    Error e = errors::sync(sync_text("stream error", message));
    // A database that lacks a table the statement names holds no vault: the store tells that
    // apart from a failure that may pass.
    if (message.find("no such table") != std::string_view::npos)
        e.kind.code = static_cast<int>(errors::Code::missing_table);
    return e;
}
Error http_error(std::string_view text) {
    return errors::sync(sync_text("http error", text));
}

}  // namespace quorv::vault::sync
