// The Redis browser's commands on the open Redis connections of the registry.
#include "ipc/db/redis_commands.hpp"

#include <memory>
#include <utility>

#include "db/redis/browse.hpp"
#include "db/redis/command_line.hpp"
#include "db/redis/text.hpp"
#include "db/registry/redis_entry.hpp"
#include "ipc/db/connect.hpp"
#include "runtime/pending.hpp"

namespace quorv::ipc::db_cmd {

namespace {

constexpr std::string_view kNotHexDigits = "A key's bytes must be given as pairs of hexadecimal digits";

// The client of database `db` of the open Redis connection `id`, with the entry's record.
struct RedisTarget {
    std::shared_ptr<db::RedisDatabase> entry;
    db::redis::Client client;
};

Task<RedisTarget> redis_target(state::AppState& state, const std::string& id,
                               std::optional<std::int64_t> db) {
    QUORV_CO_TRY(std::shared_ptr<db::RedisDatabase> entry, co_await resolve_redis_database(state, id));
    const std::int64_t index = db ? *db : db::default_redis_database(*entry);
    QUORV_CO_TRY(db::redis::Client client, co_await db::redis_connect(*entry, index));
    co_return RedisTarget{std::move(entry), std::move(client)};
}

// Reads the page from `known` for `place` ahead of its call, on the connection's own thread. When
// the page's call is already waiting as it comes in, the page after it goes out at once (and is
// kept for its call): the connection goes on to it without a turn through the call's thread.
boost::asio::awaitable<Result<db::redis::PageAhead>> read_ahead(std::weak_ptr<db::RedisDatabase> entry,
                                                                db::redis::Client client,
                                                                db::redis::ScanPlace place,
                                                                db::redis::ScanAnswer known) {
    Result<db::redis::PageAhead> read = co_await db::redis::read_page_ahead(
        client, place.cursor, place.pattern, place.count, std::move(known));
    if (!read || !read->step.ahead) co_return read;
    const std::shared_ptr<db::RedisDatabase> open = entry.lock();
    if (!open || !open->page_ahead.asked(place)) co_return read;
    db::redis::ScanPlace next = place;
    next.cursor = read->step.page.cursor;
    db::redis::ScanAnswer after = std::move(*read->step.ahead);
    read->step.ahead.reset();
    // On the connection's own thread, as this read ran: the next exchange follows this one there.
    open->page_ahead.put_unless_kept(next, [&] {
        return runtime::start_on(client.executor(), read_ahead(entry, client, next, std::move(after)));
    });
    co_return read;
}

}  // namespace

Task<RedisDatabaseList> db_redis_databases(state::AppState& state, ConnectionIdArgs& args) {
    QUORV_CO_TRY(RedisTarget target, co_await redis_target(state, args.id, std::nullopt));
    auto task = db::redis::redis_databases(target.client, db::default_redis_database(*target.entry));
    co_return co_await target.client.on_connection(std::move(task));
}

Task<records::RedisKeyPage> db_redis_scan(state::AppState& state, RedisScanArgs& args) {
    QUORV_CO_TRY(RedisTarget target, co_await redis_target(state, args.id, args.db));
    // A page is a SCAN (unless the previous page asked it ahead) and then one pipeline for the
    // keys' types and lifetimes that carries the next page's SCAN. A page that walks the keys (its
    // call follows on the last one's cursor) gets the next page read ahead while it shows this one.
    const std::string pattern = args.pattern.empty() ? std::string("*") : args.pattern;
    db::redis::ScanPlace place{args.db, args.cursor, pattern, db::redis::clamp_scan_count(args.count)};
    std::optional<db::redis::ScanStep> step;
    bool walking = false;
    if (auto ahead = target.entry->page_ahead.take(place)) {
        walking = true;
        step = db::redis::page_for_call(co_await std::move(*ahead).wait());
    }
    if (!step) {
        std::optional<db::redis::ScanAnswer> known = target.entry->scan_ahead.take(place);
        walking = walking || known.has_value();
        auto task =
            db::redis::redis_scan_step(target.client, args.cursor, pattern, args.count, std::move(known));
        QUORV_CO_TRY(step, co_await target.client.on_connection(std::move(task)));
    }
    if (step->ahead) {
        place.cursor = step->page.cursor;
        if (walking) {
            // Read on the connection's own thread, where its exchanges run.
            target.entry->page_ahead.put_unless_kept(place, [&] {
                return runtime::start_on(
                    target.client.executor(),
                    read_ahead(target.entry, target.client, place, std::move(*step->ahead)));
            });
        } else {
            target.entry->scan_ahead.put({std::move(place), std::move(*step->ahead)});
        }
    }
    co_return std::move(step->page);
}

Task<records::RedisKeyPreview> db_redis_get(state::AppState& state, RedisGetArgs& args) {
    QUORV_CO_TRY(RedisTarget target, co_await redis_target(state, args.id, args.db));
    std::string key = std::move(args.key);
    if (args.keyBytes) {
        auto bytes = db::redis::bytes_of_hex(*args.keyBytes);
        if (!bytes) co_return make_error(Errc::invalid_argument, std::string(kNotHexDigits));
        key = std::move(*bytes);
    }
    auto task = db::redis::redis_key_preview(target.client, std::move(key));
    co_return co_await target.client.on_connection(std::move(task));
}

Task<records::RedisReply> db_redis_command(state::AppState& state, RedisCommandArgs& args) {
    QUORV_CO_TRY(std::shared_ptr<db::RedisDatabase> entry, co_await resolve_redis_database(state, args.id));
    db::redis::Command command;
    if (args.argBytes) {
        for (const std::string& digits : *args.argBytes) {
            auto bytes = db::redis::bytes_of_hex(digits);
            if (!bytes) co_return make_error(Errc::invalid_argument, std::string(kNotHexDigits));
            command.push_back(std::move(*bytes));
        }
    } else if (args.args) {
        command = *args.args;
    } else if (args.line) {
        QUORV_CO_TRY(command, db::redis::parse_redis_command_line(*args.line));
    } else {
        co_return make_error(Errc::invalid_argument, std::string(db::redis::kTypeACommand));
    }
    const db::redis::CommandDecision decision =
        db::redis::decide_command(command, entry->conn.readOnly, entry->conn.production, args.confirmed);
    if (const auto* refused = std::get_if<db::redis::Refuse>(&decision))
        co_return make_error(Errc::refused, refused->sentence);
    if (const auto* confirm = std::get_if<db::redis::Confirm>(&decision))
        co_return records::RedisReply(records::redis_reply::Confirm{confirm->reason});
    // A typed command may change keys: the key list's next page is asked afresh.
    entry->scan_ahead.clear();
    entry->page_ahead.clear();
    QUORV_CO_TRY(db::redis::Client client, co_await db::redis_connect(*entry, args.db));
    Result<db::redis::Reply> reply = co_await client.command(std::move(command));
    if (!reply)
        co_return records::RedisReply(records::redis_reply::Done{
            {"(error) " + db::redis::redis_error_text(reply.error().message), true}});
    co_return records::RedisReply(records::redis_reply::Done{db::redis::reply_text(*reply)});
}

Task<db::redis::InfoSections> db_redis_info(state::AppState& state, ConnectionIdArgs& args) {
    QUORV_CO_TRY(RedisTarget target, co_await redis_target(state, args.id, std::nullopt));
    co_return co_await db::redis::redis_info(target.client);
}

Task<RedisClientList> db_redis_clients(state::AppState& state, ConnectionIdArgs& args) {
    QUORV_CO_TRY(RedisTarget target, co_await redis_target(state, args.id, std::nullopt));
    co_return co_await db::redis::redis_clients(target.client);
}

}  // namespace quorv::ipc::db_cmd
