/*
 * Sends commands through a Client and turns the replies into records for display. The coroutines
 * do the exchanges, and the plain functions between them build commands, pages and previews from
 * values alone, so an exchange ends before its replies are interpreted. A failed exchange and an
 * error reply both end as an Error whose message went through redis_error_text. Keys stay raw
 * bytes for as long as commands still have to name them, and become display text only when an
 * entry or preview is built. A collection's preview is held to a text budget shared by all its
 * elements, and what did not fit shows in the truncated mark.
 */
#include "db/redis/browse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "db/redis/command_line.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::db::redis {

namespace asio = boost::asio;

namespace {

// Two lower-case digits a byte after the prefix: the bytes 41 FF give "0x41ff".
std::string hex_text(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    for (const char c : bytes) {
        // char may be signed: without the cast a byte from 0x80 up could turn negative and index
        // before the digits.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// A length reply as a count. An error, a nil or a negative integer counts as 0, so a preview can
// be built from any reply.
std::uint64_t count_of(const Reply& reply) {
    return reply.kind == Reply::Kind::integer && reply.integer > 0 ? static_cast<std::uint64_t>(reply.integer)
                                                                   : 0;
}

// The elements of a list reply (a RESP3 set or map too, a map as key, value, key...); nothing for
// any other reply.
const std::vector<Reply>& elements(const Reply& reply) {
    // Static because the function returns a reference, which must outlive the call.
    static const std::vector<Reply> kNone;
    return reply.kind == Reply::Kind::array || reply.kind == Reply::Kind::set ||
                   reply.kind == Reply::Kind::map
               ? reply.items
               : kNone;
}

// `bytes` without a last UTF-8 character that was cut short (a read that stopped inside it).
std::string_view whole_characters(std::string_view bytes) {
    // Steps back over continuation bytes (10xxxxxx) to the last lead byte, at most four bytes
    // since no UTF-8 character is longer. "ab" followed by E2 82 (a three-byte character without
    // its end): 82 is skipped, E2 does not start a whole character, and "ab" is returned.
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0U) == 0x80U) continue;
        if (!text::well_formed_code_point_at(bytes, bytes.size() - back))
            return bytes.substr(0, bytes.size() - back);
        return bytes;
    }
    // Empty, or ending in nothing but continuation bytes: this is no cut character, so the bytes
    // stay as they are and the caller's UTF-8 check decides.
    return bytes;
}

// An element of a value as the preview shows it: a bulk string keeps its bytes (those outside UTF-8
// as "\xNN", as a key's are); other replies as redis_value_text gives them.
std::string element_text(const Reply& reply) {
    if (reply.kind == Reply::Kind::bulk) return redis_key_text(reply.text);
    return redis_value_text(reply);
}

// The text a collection's preview may hold in all: elements are taken in order while they fit, so
// that elements of bytes outside UTF-8 (four characters each) cannot make the answer many times
// the reply.
class TextBudget {
  public:
    explicit TextBudget(std::uint64_t bytes) : left_(bytes) {}
    // Takes `bytes` when they fit; once something did not, nothing more is taken.
    bool take(std::uint64_t bytes) {
        // Refusal is final, so what is shown is an unbroken start of the collection. With 10 left,
        // taking 8 succeeds, 5 is refused, and a later 1 is refused too although 2 remain.
        if (spent_ || bytes > left_) {
            spent_ = true;
            return false;
        }
        left_ -= bytes;
        return true;
    }
    bool spent() const { return spent_; }

  private:
    std::uint64_t left_;
    bool spent_ = false;
};

// An element's bytes as hex digits when it is a bulk string that is not UTF-8.
std::optional<std::string> element_bytes(const Reply& reply) {
    if (reply.kind != Reply::Kind::bulk) return std::nullopt;
    return redis_key_bytes(reply.text);
}

// The texts and bytes of a collection's elements, taken while they fit `budget`; the bytes are
// left empty when every element is UTF-8.
struct Elements {
    // `texts` and `bytes` grow together: element i of one belongs to element i of the other, and
    // whoever removes from one must remove from both.
    std::vector<std::string> texts;
    records::redis_value::RedisElementBytes bytes;
    bool any_bytes = false;

    bool take(const Reply& reply, TextBudget& budget) {
        std::string text = element_text(reply);
        std::optional<std::string> raw = element_bytes(reply);
        // The hex digits count as well as the text, since both go into the answer. Nothing has
        // been stored yet, so a refusal leaves the lists as they were.
        if (!budget.take(text.size() + (raw ? raw->size() : 0))) return false;
        texts.push_back(std::move(text));
        any_bytes = any_bytes || raw.has_value();
        bytes.push_back(std::move(raw));
        return true;
    }
    // Moves the list out, so it is called once, after the last take.
    records::redis_value::RedisElementBytes bytes_if_any() {
        if (!any_bytes) return {};
        return std::move(bytes);
    }
};

// Pairs up field, value, field, value... A last field without a value gets an empty one. It stops
// at the first pair that does not fit, and the caller learns of that only from budget.spent().
records::RedisTextPairs text_pairs(const std::vector<Reply>& flat, TextBudget& budget) {
    records::RedisTextPairs out;
    for (std::size_t i = 0; i < flat.size(); i += 2) {
        std::string field = element_text(flat[i]);
        std::string value = i + 1 < flat.size() ? element_text(flat[i + 1]) : "";
        if (!budget.take(field.size() + value.size())) break;
        out.emplace_back(std::move(field), std::move(value));
    }
    return out;
}

// A sorted-set score as a finite number. A missing score or a text that is not wholly a number
// gives 0; an infinite score or NaN gives none.
std::optional<double> score(const Reply* reply) {
    double value = 0;
    if (reply && reply->kind == Reply::Kind::number) {
        // RESP3 sends the score as a double.
        value = reply->number;
    } else if (reply) {
        const std::string text = redis_value_text(*reply);
        if (text == "inf" || text == "+inf") {
            value = HUGE_VAL;
        } else if (text == "-inf") {
            value = -HUGE_VAL;
        } else {
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars stops at the first character it cannot use: "12abc" would otherwise pass
            // as 12.
            if (ec != std::errc{} || ptr != text.data() + text.size()) value = 0;
        }
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// An ACL refusal: the user may not touch this key (or run this command).
bool is_no_permission(const Reply& reply) {
    return reply.kind == Reply::Kind::error && reply.text.starts_with("NOPERM");
}

// The server's error line, or the reply when it is none.
Result<Reply> checked(Reply reply) {
    if (reply.kind == Reply::Kind::error) return make_error(Errc::database, redis_error_text(reply.text));
    return reply;
}

// One command whose failures look alike to the caller: a lost connection comes from the client as
// an error, while a refusal by the server comes as an error reply and is made into one by
// checked().
asio::awaitable<Result<Reply>> ask(const Client& client, Command command) {
    Result<Reply> reply = co_await client.command(std::move(command));
    if (!reply) co_return redis_error(reply.error());
    co_return checked(std::move(*reply));
}

// For commands that answer with a text. Three kinds are accepted because the same command may
// answer with a bulk string in RESP2 and a verbatim string in RESP3.
asio::awaitable<Result<std::string>> ask_text(const Client& client, Command command) {
    // Copied for the error sentence, because `command` is moved away before the reply is known.
    const std::string name = command.front();
    QUORV_CO_TRY(Reply reply, co_await ask(client, std::move(command)));
    if (reply.kind != Reply::Kind::bulk && reply.kind != Reply::Kind::simple &&
        reply.kind != Reply::Kind::verbatim)
        co_return make_error(Errc::database, "The server did not answer " + name + " with text");
    co_return std::move(reply.text);
}

}  // namespace

// Only the message is rewritten; the error's kind is kept, so callers can still tell a cancelled
// call from a network failure.
Error redis_error(const Error& error) {
    Error out = error;
    out.message = redis_error_text(error.message);
    return out;
}

std::uint64_t clamp_scan_count(std::uint64_t count) {
    return std::clamp<std::uint64_t>(count, 10, 2000);
}

Command scan_command(const std::string& cursor, const std::string& pattern, std::uint64_t count) {
    return {"SCAN",  cursor,
            "MATCH", pattern.empty() ? std::string("*") : pattern,
            "COUNT", std::to_string(clamp_scan_count(count))};
}

std::vector<records::RedisKeyEntry> key_entries(std::vector<std::string> keys,
                                                const std::vector<Reply>& type_and_pttl) {
    // Keeps one entry per key, in the order of `keys`. A reply list that is too short leaves the
    // later entries without a type or a time to live instead of reading past its end.
    std::vector<records::RedisKeyEntry> out;
    out.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        records::RedisKeyEntry entry;
        // A key that is UTF-8 (nearly all) is its own text, moved rather than copied.
        if (text::is_valid_utf8(keys[i])) {
            entry.key = std::move(keys[i]);
        } else {
            entry.key = redis_key_text(keys[i]);
            entry.keyBytes = redis_key_bytes(keys[i]);
        }
        if (2 * i < type_and_pttl.size()) {
            const Reply& type = type_and_pttl[2 * i];
            if (is_no_permission(type)) {
                entry.denied = true;
            } else if (type.kind != Reply::Kind::nil) {
                // A nil leaves the kind unset. A key that expired after the SCAN is not nil: TYPE
                // answers "none" for it, and that becomes its kind.
                entry.kind = redis_value_text(type);
            }
        }
        if (2 * i + 1 < type_and_pttl.size()) {
            const Reply& pttl = type_and_pttl[2 * i + 1];
            // PTTL answers -1 for a key that does not expire and -2 for one that is gone; neither
            // is a time, so ttlMs stays unset. A refused PTTL is an error reply and is passed over
            // in the same way.
            if (pttl.kind == Reply::Kind::integer && pttl.integer >= 0) entry.ttlMs = pttl.integer;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The length command comes first and the contents command second; build_preview reads the replies
// by that position.
std::vector<Command> preview_commands(const std::string& type, const std::string& key) {
    const std::string items = std::to_string(kPreviewItems);
    // LRANGE, ZRANGE and GETRANGE include their end index, so 1000 items run from 0 to 999.
    const std::string last = std::to_string(kPreviewItems - 1);
    if (type == "string")
        return {{"STRLEN", key}, {"GETRANGE", key, "0", std::to_string(kPreviewStringBytes - 1)}};
    // COUNT is only a hint to HSCAN and SSCAN: a small hash may come back whole, and a page may
    // hold more or fewer than 1000 fields. One page from cursor 0 is read and its cursor is not
    // followed.
    if (type == "hash") return {{"HLEN", key}, {"HSCAN", key, "0", "COUNT", items}};
    if (type == "list") return {{"LLEN", key}, {"LRANGE", key, "0", last}};
    if (type == "set") return {{"SCARD", key}, {"SSCAN", key, "0", "COUNT", items}};
    if (type == "zset") return {{"ZCARD", key}, {"ZRANGE", key, "0", last, "WITHSCORES"}};
    // From "+" down to "-" gives the newest entries first, so a long stream is previewed by its
    // end.
    if (type == "stream")
        return {{"XLEN", key}, {"XREVRANGE", key, "+", "-", "COUNT", std::to_string(kPreviewStreamEntries)}};
    return {};
}

// `type` decides how `replies` is read, so they must come from preview_commands for the same type.
// Replies of an unexpected shape give an empty or shorter value, not a failure.
records::RedisKeyPreview build_preview(std::string key, const std::string& type, const Reply& pttl,
                                       const std::vector<Reply>& replies) {
    namespace v = records::redis_value;
    records::RedisKeyPreview preview;
    preview.key = redis_key_text(key);
    preview.keyBytes = redis_key_bytes(key);
    if (pttl.kind == Reply::Kind::integer && pttl.integer >= 0) preview.ttlMs = pttl.integer;
    // Read in place of a reply that is missing, so the branches below need no check of their own.
    const Reply nil;
    const Reply& first = replies.empty() ? nil : replies[0];
    const Reply& second = replies.size() > 1 ? replies[1] : nil;
    std::size_t shown = 0;
    bool collection = true;
    TextBudget budget(kPreviewTextBytes);
    if (type == "string") {
        collection = false;
        // STRLEN, then at most kPreviewStringBytes of the value. A value cut inside a UTF-8
        // character ends at the character before it, so that the text is not taken for binary.
        std::string_view bytes = second.text;
        // The value may grow between the two commands: if STRLEN said 3 and GETRANGE then brought
        // 5 bytes, the length is 5 and nothing counts as cut.
        preview.length = std::max<std::uint64_t>(count_of(first), bytes.size());
        const bool cut = bytes.size() < preview.length;
        if (cut) bytes = whole_characters(bytes);
        v::String s;
        if (text::is_valid_utf8(bytes)) {
            s.value = std::string(bytes);
        } else {
            // Binary values show all the bytes received, not the trimmed view, since character
            // ends mean nothing there. Two digits a byte make a full 1 MiB read 2,097,154
            // characters with the prefix.
            s.value = hex_text(second.text);
            s.binary = true;
        }
        preview.truncated = cut;
        preview.value = std::move(s);
    } else if (type == "hash") {
        preview.length = count_of(first);
        // HSCAN answers [cursor, [field, value, ...]].
        const std::vector<Reply>& page = elements(second);
        v::Hash h;
        if (page.size() > 1) {
            const std::vector<Reply>& flat = elements(page[1]);
            Elements fields;
            Elements values;
            const Reply empty = Reply::make_bulk("");
            for (std::size_t i = 0; i < flat.size(); i += 2) {
                // Field and value are charged one after the other.
                if (!fields.take(flat[i], budget)) break;
                if (!values.take(i + 1 < flat.size() ? flat[i + 1] : empty, budget)) {
                    // The field fitted but its value did not: the field is taken back so that both
                    // lists keep the same length for the loop that pairs them.
                    fields.texts.pop_back();
                    fields.bytes.pop_back();
                    break;
                }
            }
            const bool any = fields.any_bytes || values.any_bytes;
            for (std::size_t i = 0; i < fields.texts.size(); ++i) {
                h.entries.emplace_back(std::move(fields.texts[i]), std::move(values.texts[i]));
                // entryBytes is either empty or has one item per entry, so index i always means
                // the same entry in both.
                if (any) h.entryBytes.push_back({std::move(fields.bytes[i]), std::move(values.bytes[i])});
            }
        }
        shown = h.entries.size();
        preview.value = std::move(h);
    } else if (type == "list") {
        preview.length = count_of(first);
        v::List l;
        Elements items;
        for (const Reply& item : elements(second))
            if (!items.take(item, budget)) break;
        l.items = std::move(items.texts);
        l.itemBytes = items.bytes_if_any();
        shown = l.items.size();
        preview.value = std::move(l);
    } else if (type == "set") {
        preview.length = count_of(first);
        // SSCAN answers [cursor, [member, ...]]; a reply without the second part gives no members.
        const std::vector<Reply>& page = elements(second);
        v::Set s;
        Elements members;
        if (page.size() > 1)
            for (const Reply& item : elements(page[1]))
                if (!members.take(item, budget)) break;
        s.members = std::move(members.texts);
        s.memberBytes = members.bytes_if_any();
        shown = s.members.size();
        preview.value = std::move(s);
    } else if (type == "zset") {
        preview.length = count_of(first);
        // RESP2 answers member, score, member, score...; RESP3 (after HELLO 3) [member, score] pairs.
        const std::vector<Reply>& flat = elements(second);
        v::Zset z;
        Elements members;
        const Reply nothing = Reply::make_bulk("");
        for (std::size_t i = 0; i < flat.size();) {
            // Decided for each element. RESP2's a, 1, b, 2 is read at 0 and 2, a step of two;
            // RESP3's [a, 1], [b, 2] at 0 and 1, a step of one.
            const bool paired = flat[i].kind == Reply::Kind::array;
            const Reply* member = paired ? (flat[i].items.empty() ? nullptr : &flat[i].items[0]) : &flat[i];
            const Reply* points = paired ? (flat[i].items.size() > 1 ? &flat[i].items[1] : nullptr)
                                         : (i + 1 < flat.size() ? &flat[i + 1] : nullptr);
            i += paired ? 1 : 2;
            // Eight bytes are charged for the score besides the member's own text. The score is
            // charged first, so a member is stored only when both fit.
            if (!budget.take(8) || !members.take(member ? *member : nothing, budget)) break;
            // The text is moved out but its emptied string stays in `members`, which keeps the
            // bytes in step with z.members.
            z.members.emplace_back(std::move(members.texts.back()), score(points));
        }
        z.memberBytes = members.bytes_if_any();
        shown = z.members.size();
        preview.value = std::move(z);
    } else if (type == "stream") {
        preview.length = count_of(first);
        v::Stream s;
        for (const Reply& entry : elements(second)) {
            // A stream entry is [id, fields]. One of another shape is skipped, and as it is not
            // counted in `shown`, the preview can end up marked truncated.
            if (entry.kind != Reply::Kind::array || entry.items.size() != 2) continue;
            std::string id = element_text(entry.items[0]);
            if (!budget.take(id.size())) break;
            records::RedisTextPairs fields;
            if (entry.items[1].kind == Reply::Kind::array || entry.items[1].kind == Reply::Kind::map)
                fields = text_pairs(entry.items[1].items, budget);
            // An entry whose fields did not all fit is left out rather than shown short.
            if (budget.spent()) break;
            s.entries.emplace_back(std::move(id), std::move(fields));
        }
        shown = s.entries.size();
        preview.value = std::move(s);
    } else if (type == "none") {
        // TYPE's answer for a key that does not exist, for instance one that expired while the
        // list was on screen.
        collection = false;
        preview.value = v::None{};
    } else {
        collection = false;
        preview.value = v::Other{type};
    }
    // A list of 5000 with 1000 shown is truncated by the count. The budget is asked too because
    // the length comes from a separate reply, which may be smaller than what the contents reply
    // held.
    if (collection) preview.truncated = shown < preview.length || budget.spent();
    return preview;
}

// The order of the checks matters. Read-only comes first, so confirming never lifts it. A
// dangerous command on a production connection is asked about once, with the danger's own reason.
// The last two refusals hold for confirmed commands too.
CommandDecision decide_command(const Command& args, bool read_only, bool production, bool confirmed) {
    const Risk risk = classify_redis_command(args);
    if (read_only && !is_read(risk)) return Refuse{std::string(kReadOnly)};
    if (!confirmed) {
        if (const auto* danger = std::get_if<risk::Danger>(&risk)) return Confirm{danger->reason};
        if (production && std::holds_alternative<risk::Write>(risk)) return Confirm{std::string(kProduction)};
    }
    // Must come before args.front(), which is undefined on an empty list.
    if (args.empty()) return Refuse{std::string(kTypeACommand)};
    // Compared in lower case, as Redis takes command names in any case. A SELECT sent here would
    // switch the connection's database for every later command on it.
    if (text::ascii_lower(args.front()) == "select") return Refuse{std::string(kNoSelect)};
    return Send{};
}

// The flag marks an error reply. Such a reply is an answer to show in the console, not a failure
// of the call.
records::RedisReplyText reply_text(const Reply& reply) {
    if (reply.kind == Reply::Kind::error) return {"(error) " + redis_error_text(reply.text), true};
    return {format_redis_reply(reply, 0), false};
}

asio::awaitable<Result<InfoSections>> redis_info(const Client& client) {
    Command info{"INFO"};
    QUORV_CO_TRY(std::string text, co_await ask_text(client, std::move(info)));
    co_return parse_redis_info(text);
}

asio::awaitable<Result<std::vector<std::pair<std::int64_t, std::uint64_t>>>> redis_databases(
    const Client& client, std::int64_t default_db) {
    // Only the section that lists the databases holding keys, which spares the server the rest of
    // INFO.
    Command keyspace{"INFO", "keyspace"};
    QUORV_CO_TRY(std::string text, co_await ask_text(client, std::move(keyspace)));
    co_return parse_keyspace(text, default_db);
}

namespace {

// SCAN's reply: the next cursor and a list of keys.
Result<ScanAnswer> scan_answer(Reply reply) {
    // Checked before the items are indexed: anything but two items would make items[0] or items[1]
    // invalid.
    if (reply.kind != Reply::Kind::array || reply.items.size() != 2)
        return make_error(Errc::database, "The server's SCAN reply is not a cursor and a list of keys");
    ScanAnswer answer;
    answer.next_cursor = redis_value_text(reply.items[0]);
    answer.keys.reserve(reply.items[1].items.size());
    // The raw bytes, not redis_key_text's form: TYPE and PTTL must name the key exactly as the
    // server stores it.
    for (Reply& key : reply.items[1].items) answer.keys.push_back(std::move(key.text));
    return answer;
}

}  // namespace

asio::awaitable<Result<ScanStep>> redis_scan_step(const Client& client, std::string cursor,
                                                  std::string pattern, std::uint64_t count,
                                                  std::optional<ScanAnswer> known, bool ask_ahead) {
    // `known` must be the answer to a SCAN with this same cursor and pattern; it is used without
    // any check against them.
    if (!known) {
        Command scan = scan_command(cursor, pattern, count);
        QUORV_CO_TRY(Reply reply, co_await ask(client, std::move(scan)));
        QUORV_CO_TRY(known, scan_answer(std::move(reply)));
    }
    ScanStep step;
    step.page.cursor = std::move(known->next_cursor);
    std::vector<std::string> keys = std::move(known->keys);
    // SCAN returns the cursor "0" when the iteration is complete.
    const bool more = ask_ahead && step.page.cursor != "0";
    // A page without keys is normal in mid-scan, when nothing in that stretch matched. With a next
    // page to ask for, the pipeline still goes out, carrying only that SCAN.
    if (keys.empty() && !more) co_return step;
    // In RESP's form at once: a page of COUNT 2000 is 4,000 commands.
    std::string requests;
    // An estimate for reserve: a wrong one costs a reallocation, nothing else. For a 20-byte key a
    // TYPE request takes 41 bytes in RESP, within the 52 counted.
    std::size_t size = 64 + pattern.size() + step.page.cursor.size();
    for (const std::string& key : keys) size += 2 * (key.size() + 32);
    requests.reserve(size);
    for (const std::string& key : keys) {
        append_command(requests, "TYPE", key);
        append_command(requests, "PTTL", key);
    }
    // The next page's SCAN travels with this page's TYPE and PTTL.
    if (more) append_command(requests, scan_command(step.page.cursor, pattern, count));
    // The count must equal the requests appended: 3 keys and a SCAN ahead make 7. The client reads
    // exactly that many replies, and one left over would be taken as the answer to the next
    // exchange.
    Result<std::vector<Reply>> replies =
        co_await client.pipeline_encoded(std::move(requests), keys.size() * 2 + (more ? 1 : 0));
    if (!replies) co_return redis_error(replies.error());
    std::vector<Reply>& got = *replies;
    if (more && !got.empty()) {
        // A SCAN ahead that was refused or answered oddly is left for the next page to ask again
        // and report.
        Result<ScanAnswer> ahead = scan_answer(std::move(got.back()));
        if (ahead) step.ahead = std::move(*ahead);
        // Removed whatever it held: `got` must be left with two replies per key, and a refused
        // SCAN ahead must not reach the error check below.
        got.pop_back();
    }
    // A key the user may not read is listed and marked; any other error fails the page.
    for (const Reply& r : got)
        if (r.kind == Reply::Kind::error && !is_no_permission(r))
            co_return make_error(Errc::database, redis_error_text(r.text));
    // The errors still in `got` are NOPERM ones. The keys can be moved now that the requests
    // naming them have been sent.
    step.page.keys = key_entries(std::move(keys), got);
    co_return step;
}

asio::awaitable<Result<records::RedisKeyPage>> redis_scan(const Client& client, std::string cursor,
                                                          std::string pattern, std::uint64_t count) {
    // Without the SCAN ahead, the caller asks for the next page with the returned cursor, for as
    // long as it is not "0".
    QUORV_CO_TRY(ScanStep step, co_await redis_scan_step(client, std::move(cursor), std::move(pattern), count,
                                                         std::nullopt, false));
    co_return std::move(step.page);
}

// TYPE has to be answered first, since it decides which commands read the contents. Unlike in a
// key page, a NOPERM here fails the whole preview.
asio::awaitable<Result<records::RedisKeyPreview>> redis_key_preview(const Client& client, std::string key) {
    std::vector<Command> head;
    head.push_back({"TYPE", key});
    head.push_back({"PTTL", key});
    Result<std::vector<Reply>> first = co_await client.pipeline(std::move(head));
    if (!first) co_return redis_error(first.error());
    // Passes a copy, so the replies in `first` are still whole for the type and PTTL reads below.
    for (Reply& r : *first) QUORV_CO_CHECK(checked(r));
    const std::string type = redis_value_text((*first)[0]);
    std::vector<Reply> replies;
    // One exchange per command, ending at the first error. A key replaced by one of another type
    // since TYPE was answered gives a WRONGTYPE error here. For "none" or an unknown type there
    // are no commands and `replies` stays empty.
    for (Command& command : preview_commands(type, key)) {
        QUORV_CO_TRY(Reply reply, co_await ask(client, std::move(command)));
        replies.push_back(std::move(reply));
    }
    co_return build_preview(std::move(key), type, (*first)[1], replies);
}

// A user whose permissions do not cover CLIENT LIST gets the server's refusal as the failure, not
// an empty list.
asio::awaitable<Result<std::vector<std::map<std::string, std::string>>>> redis_clients(const Client& client) {
    Command list{"CLIENT", "LIST"};
    QUORV_CO_TRY(std::string text, co_await ask_text(client, std::move(list)));
    co_return parse_client_list(text);
}

}  // namespace quorv::db::redis
