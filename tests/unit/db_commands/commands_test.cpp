// The database commands through the real dispatcher, over a real unlocked vault: the Databases
// switch, saving, listing and deleting connections (the records in "__databases__"), the route
// preview and the route confirmation of a connection through a saved SSH session, and the analysis
// of a script.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>

#include "db/store/route_guard.hpp"
#include "db/store/store.hpp"
#include "ipc/db/connect.hpp"
#include "records/records.hpp"
#include "sessions/catalog.hpp"
#include "sessions/route_context.hpp"
#include "support.hpp"

namespace quorv::ipc {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using sessions::testing::SessionCommands;

// The three escaped bytes are the UTF-8 form of the arrow, and the space after them ends the last
// escape; a hex digit there would be read as part of it. The text is compared whole, so a change
// of wording in the command has to be made here too.
constexpr const char* kDatabasesOff = "Databases is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

// `fields` is pasted straight after the engine, so it must be empty or begin with a comma:
// `,"password":"pw"` gives `"engine":"postgres","password":"pw"}`.
std::string connection_json(const std::string& fields) {
    return R"({"connection":{"id":"c1","name":"Orders","engine":"postgres")" + fields +
           R"(},"keepPassword":false})";
}

// The id and name go into the JSON text unescaped, so a caller who wants a special character
// passes its JSON escape. As above, `fields` is empty or starts with a comma. A key that is left
// out of `fields` is absent from the request, which is a different input from an empty value.
std::string save_args(const std::string& id, const std::string& name, const std::string& fields, bool keep) {
    return R"({"connection":{"id":")" + id + R"(","name":")" + name + R"(","engine":"postgres")" + fields +
           R"(},"keepPassword":)" + (keep ? "true" : "false") + "}";
}

class DbCommands : public SessionCommands {
  public:
    // GoogleTest builds a new fixture object for each test, so a test starts with the switch on
    // even if the one before it turned it off.
    DbCommands() { switch_databases(true); }

    void switch_databases(bool on) {
        ok("devops_set_enabled",
           std::string(R"({"tool":"databases","enabled":)") + (on ? "true" : "false") + "}");
    }

    std::string databases_vault() { return internal_id(db::kDatabasesVault); }

    // Returns the session as the manager answered it, with the id that routes refer to. A failure
    // is reported through EXPECT, so the test goes on with a default-constructed config; look at
    // the first failure when later lines fail as well.
    sessions::SessionConfig create_session(sessions::NewSession entered) {
        sessions::SessionConfig out;
        // The lambda writes to `out` and moves from `entered`, both by reference, so it may run
        // only once and must be finished before this method returns.
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            auto created = co_await sessions::create_session(m, std::move(entered));
            EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
            if (created) out = *created;
        });
        return out;
    }

    // Only the name and the kind vary. The host, port and user are fixed because the route preview
    // test spells them out in its expected JSON. Passing `rdp` gives a session that differs in
    // nothing but its kind, for the refusals of routes that are not SSH.
    sessions::SessionConfig ssh_session(std::string name,
                                        sessions::SessionKind kind = sessions::SessionKind::ssh) {
        sessions::NewSession s;
        s.name = std::move(name);
        s.host = "bastion.example.test";
        s.port = 22;
        s.username = "alice";
        s.kind = kind;
        s.auth_method = sessions::AuthMethod{sessions::auth::Agent{}};
        return create_session(std::move(s));
    }

    // Changes the caller's copy and then stores it under the same id, so a connection that names
    // this session keeps pointing at it while the host behind it is another one.
    void move_session_host(sessions::SessionConfig& s, std::string host) {
        s.host = std::move(host);
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            auto updated = co_await sessions::update_session(m, s);
            EXPECT_TRUE(updated.ok()) << (updated.ok() ? "" : updated.message());
        });
    }

    // The route checks of opening the saved connection `id` by id, as the connect command runs them.
    std::string connect_check_by_id(const std::string& id) {
        // The coroutine reads its captures from the lambda object, not from its own frame. That
        // object is a temporary that lasts until the end of this statement, which is enough
        // because `block_on` returns only with the result.
        return shell->runtime().block_on([&]() -> asio::awaitable<std::string> {
            std::optional<db::DbConnection> saved;
            {
                // The vault lock is taken before the database state, the same order as in the test
                // that records a use; taking them the other way round in one place could deadlock.
                // The connection is copied out because `found` points into the cache, and both
                // locks end with this block, before the route check runs.
                auto vault = co_await state->vault_lock->lock();
                auto database = co_await state->slot<db::DatabaseSlot>().state.lock();
                auto loaded = co_await db::load_db_connections(database->saved, vault->manager);
                EXPECT_TRUE(loaded.ok());
                if (const db::DbConnection* found = database->saved.find(id)) saved = *found;
            }
            // The bracketed answers are markers of this helper, written so that they cannot be
            // mistaken for an error message of the command.
            if (!saved) co_return "<not saved>";
            auto checked = co_await db_cmd::check_connection_route(*state, *saved, false);
            co_return checked.ok() ? "<passed>" : checked.message();
        }());
    }
};

// The ids name nothing and the other arguments are well formed, so the switch is the one reason
// for refusal that fits each call. A command that looked up its id first would answer something
// else and fail the comparison.
TEST_F(DbCommands, EveryBuiltCommandRefusesWhileTheSwitchIsOff) {
    switch_databases(false);
    const std::pair<const char*, std::string> calls[] = {
        {"db_list_connections", "{}"},
        {"db_save_connection", connection_json("")},
        {"db_test_connection", connection_json("")},
        {"db_delete_connection", R"({"id":"nothing"})"},
        {"db_route_preview", R"({"sessionId":"nothing"})"},
        {"db_analyze", R"({"engine":"postgres","script":"SELECT 1"})"},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(rejected(name, args), kDatabasesOff) << name;
}

TEST_F(DbCommands, TheSwitchTakesOnlyTheFiveAreas) {
    // Tool names are case-sensitive: "Databases" is refused although "databases" is what the
    // fixture sends. Just the part of the parse error that matters is searched for, so the rest of
    // its wording may change.
    EXPECT_NE(
        rejected("devops_set_enabled", R"({"tool":"Databases","enabled":true})").find("unknown variant"),
        std::string::npos);
    EXPECT_TRUE(ok("devops_set_enabled", R"({"tool":"kubernetes","enabled":false})").is_null());
}

TEST_F(DbCommands, AnalyzeAnswersTheClassifiedStatementsAtOnce) {
    // The offsets count from the start of the script and `to` is exclusive. "SELECT 1" covers 0 to
    // 8; the semicolon and the space take 8 and 9, so the 13 characters of "DELETE FROM t" run
    // from 10 to 23. Neither separator belongs to a statement.
    const json::value out = ok("db_analyze", R"({"engine":"mysql","script":"SELECT 1; DELETE FROM t"})");
    // The reason is copied from the answer itself, so its wording is left open while the key
    // order, the kinds and the offsets are fixed. The read statement has no `reason` key at all.
    EXPECT_EQ(json::serialize(out), R"([{"sql":"SELECT 1","risk":{"kind":"read"},"from":0,"to":8},)"
                                    R"({"sql":"DELETE FROM t","risk":{"kind":"danger","reason":)" +
                                        json::serialize(out.at(1).at("risk").at("reason")) +
                                        R"(},"from":10,"to":23}])");
    EXPECT_NE(rejected("db_analyze", R"({"engine":"oracle","script":""})").find("unknown variant `oracle`"),
              std::string::npos);
}

TEST_F(DbCommands, SaveStoresTheRecordAndAnswersTheFrontEndForm) {
    // The empty id asks for a new connection. The forged approval stands for a caller that tries
    // to supply a field which only the save itself may write.
    const json::value saved =
        ok("db_save_connection",
           save_args("", "  Orders  ", R"(,"password":"pw","routeApproval":"forged")", false));
    const std::string id(saved.at("id").as_string());
    // A UUID in text form has 36 characters grouped 8-4-4-4-12, so index 14 is the first character
    // of the third group, which holds the version: 4 for a random one.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    // The name is stored with its outer spaces; blankness is checked on saving, but the text is
    // not trimmed.
    EXPECT_EQ(saved.at("name"), json::value("  Orders  "));
    // The answer says that a password exists without giving it back, while the record in the vault
    // does hold it. Both sides are checked, since an answer without a password could also mean
    // that it was lost.
    EXPECT_TRUE(saved.at("password").is_null());
    EXPECT_FALSE(saved.as_object().contains("routeApproval"));
    EXPECT_EQ(saved.at("hasPassword"), json::value(true));
    const std::string record = read_record(databases_vault(), id);
    EXPECT_NE(record.find(R"("password":"pw","database":null)"), std::string::npos) << record;
    EXPECT_EQ(record.find("forged"), std::string::npos);

    // The list and the save must answer the same form, field by field, so a field added to one has
    // to appear in the other.
    const json::value list = ok("db_list_connections");
    ASSERT_EQ(list.as_array().size(), 1u);
    EXPECT_EQ(list.at(0), saved);
}

TEST_F(DbCommands, SavingRefusesNamesLiveRoutesAndSqliteThroughSsh) {
    // The doubled backslashes leave JSON escapes in the request, so the name arrives as a space, a
    // tab and a no-break space. This has to count as blank, which a check for ASCII whitespace
    // alone would miss.
    EXPECT_EQ(rejected("db_save_connection", save_args("c1", " \\t\\u00a0", "", false)),
              "Give the connection a name");
    // This connection breaks two rules at once, being a SQLite file with a live route. On saving,
    // the live route is named first; the test command answers the same connection with the SQLite
    // message.
    EXPECT_EQ(
        rejected(
            "db_save_connection",
            R"({"connection":{"id":"c1","name":"F","engine":"sqlite","route":{"kind":"live","connectionId":"t"}},"keepPassword":false})"),
        "A terminal tab's connection ends with the tab. Save it through its saved session instead.");
    EXPECT_EQ(
        rejected(
            "db_save_connection",
            R"({"connection":{"id":"c1","name":"F","engine":"sqlite","route":{"kind":"session","sessionId":"s"}},"keepPassword":false})"),
        "A SQLite file is opened on this device; it cannot go through SSH");
    EXPECT_NE(rejected("db_save_connection", R"({"connection":{"id":"c1","name":"F"},"keepPassword":false})")
                  .find("missing field `engine`"),
              std::string::npos);
    // None of the refused saves may leave a record behind.
    EXPECT_EQ(ok("db_list_connections"), json::array());
}

TEST_F(DbCommands, KeepPasswordKeepsTheStoredOneUnlessANewOneOrAReferenceComes) {
    ok("db_save_connection", save_args("c1", "Orders", R"(,"password":"first")", false));
    // An empty password together with `keepPassword` means that nothing was typed, so the stored
    // "first" stays. The answer shows only that there is one, hence the look into the record.
    const json::value kept = ok("db_save_connection", save_args("c1", "Orders", R"(,"password":"")", true));
    EXPECT_EQ(kept.at("hasPassword"), json::value(true));
    EXPECT_NE(read_record(databases_vault(), "c1").find(R"("password":"first")"), std::string::npos);

    // A typed password wins over `keepPassword`, so "second" replaces the stored one although the
    // flag is true.
    ok("db_save_connection", save_args("c1", "Orders", R"(,"password":"second")", true));
    EXPECT_NE(read_record(databases_vault(), "c1").find(R"("password":"second")"), std::string::npos);

    // With neither a password nor the flag, the stored password is dropped.
    const json::value dropped = ok("db_save_connection", save_args("c1", "Orders", "", false));
    EXPECT_EQ(dropped.at("hasPassword"), json::value(false));

    // Stores a password again, so that the next save has both a typed and a stored one that it
    // could wrongly keep.
    ok("db_save_connection", save_args("c1", "Orders", R"(,"password":"third")", false));
    const json::value by_ref = ok(
        "db_save_connection",
        save_args(
            "c1", "Orders",
            R"(,"password":"typed","passwordRef":{"provider":"passbolt","entry_id":"e1","trusted":true,"confirm":true})",
            true));
    // A reference replaces the typed and the stored password alike, and `hasPassword` speaks only
    // of a password in the record, so it is false here. The `trusted` and `confirm` marks sent by
    // the caller are not stored: the reference ends right after its entry id.
    EXPECT_EQ(by_ref.at("hasPassword"), json::value(false));
    const std::string record = read_record(databases_vault(), "c1");
    EXPECT_NE(record.find(R"("password":null,"passwordRef":{"provider":"passbolt","entry_id":"e1"})"),
              std::string::npos)
        << record;
}

TEST_F(DbCommands, TwoSavesOfOneIdLeaveOneRenamedRecord) {
    ok("db_save_connection", save_args("c1", "Orders", "", false));
    ok("db_save_connection", save_args("c1", "Invoices", "", false));
    EXPECT_EQ(ok("db_list_connections").as_array().size(), 1u);
    std::vector<vault::SecretMeta> listed;
    const std::string vault_id = databases_vault();
    // The vault is counted directly because the list command gives one entry per connection id and
    // would hide a second record. The name in the vault's own listing must follow the rename too.
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        auto out = co_await m.list_secrets(vault_id);
        EXPECT_TRUE(out.ok());
        if (out) listed = *out;
    });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Invoices");
}

TEST_F(DbCommands, TheListIsMostRecentlyUsedFirstThenByName) {
    // The record ids r1 to r7 differ from the connection ids inside the JSON, and the records are
    // not put in the expected order, so neither can produce the right list by chance.
    put_record(databases_vault(), "r1", "custom:db_connection",
               R"({"id":"a","name":"beta","engine":"postgres","lastUsedAt":0})");
    put_record(databases_vault(), "r2", "custom:db_connection",
               R"({"id":"b","name":"Alpha","engine":"postgres","lastUsedAt":0})");
    put_record(databases_vault(), "r3", "custom:db_connection",
               R"({"id":"c","name":"one","engine":"postgres","lastUsedAt":1000})");
    put_record(databases_vault(), "r4", "custom:db_connection",
               R"({"id":"d","name":"three","engine":"postgres","lastUsedAt":3000})");
    put_record(databases_vault(), "r5", "custom:db_connection",
               R"({"id":"e","name":"two","engine":"postgres","lastUsedAt":2000})");
    // Records that do not parse as a connection are skipped, whatever their category.
    put_record(databases_vault(), "r6", "note", R"({"id":"f","name":"no engine"})");
    put_record(databases_vault(), "r7", "custom:db_connection", "not json");
    const json::value list = ok("db_list_connections");
    std::vector<std::string> names;
    for (const auto& v : list.as_array()) names.emplace_back(v.at("name").as_string());
    // By last use this gives 3000, 2000, 1000; the two at 0 tie and fall back to the name, Alpha
    // before beta. Seven records went in and five come out.
    EXPECT_EQ(names, (std::vector<std::string>{"three", "two", "one", "Alpha", "beta"}));
}

TEST_F(DbCommands, TwoRecordsOfOneConnectionIdGiveOneEntry) {
    put_record(databases_vault(), "r1", "custom:db_connection",
               R"({"id":"same","name":"first","engine":"redis"})");
    put_record(databases_vault(), "r2", "custom:db_connection",
               R"({"id":"same","name":"second","engine":"redis"})");
    const json::value list = ok("db_list_connections");
    ASSERT_EQ(list.as_array().size(), 1u);
    const std::string name(list.at(0).at("name").as_string());
    // Which of the two records wins is left open; the rule is that the id appears once.
    EXPECT_TRUE(name == "first" || name == "second");
}

TEST_F(DbCommands, ALockedVaultListsNothingAndSavingFails) {
    ok("db_save_connection", save_args("c1", "Orders", "", false));
    // This listing matters beyond its count: it makes sure the cache was filled before the lock,
    // so that finding it empty afterwards means something.
    ASSERT_EQ(ok("db_list_connections").as_array().size(), 1u);
    lock_vault();
    // Listing in a locked vault answers an empty array, not an error, while saving and deleting
    // are refused.
    EXPECT_EQ(ok("db_list_connections"), json::array());
    EXPECT_EQ(rejected("db_save_connection", save_args("c2", "Other", "", false)), "Vault is locked");
    EXPECT_EQ(rejected("db_delete_connection", R"({"id":"c1"})"), "Vault is locked");
    // Nothing kept from before the lock: the cache is empty until the vault opens again.
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto database = co_await state->slot<db::DatabaseSlot>().state.lock();
        // Both conditions are needed. An empty cache that still counted as loaded would look like
        // a vault without connections.
        EXPECT_TRUE(database->saved.all().empty());
        EXPECT_FALSE(database->saved.loaded());
    }());
}

TEST_F(DbCommands, ALockedVaultThatOpensAgainListsWhatItHolds) {
    ok("db_save_connection", save_args("c1", "Orders", "", false));
    std::string user;
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        // The user id is read while the vault is still open, because it is needed to open it again
        // after the lock.
        user = m.user_uuid().value_or("");
        // Nothing is awaited here, so this statement is what makes the lambda a coroutine; without
        // it the function would run off its end without returning its awaitable.
        co_return;
    });
    lock_vault();
    // Listing between the lock and the reopening puts the empty answer on record first. The
    // listing after `become_user` has to read the vault anew and not repeat it.
    EXPECT_EQ(ok("db_list_connections"), json::array());
    become_user(user, std::array<std::uint8_t, 32>{7});
    const json::value list = ok("db_list_connections");
    ASSERT_EQ(list.as_array().size(), 1u);
    EXPECT_EQ(list.at(0).at("id"), json::value("c1"));
}

TEST_F(DbCommands, ConnectingByIdRecordsTheUseEvenBeforeItIsKnownToWork) {
    ok("db_save_connection", save_args("c1", "Orders", R"(,"password":"pw")", false));
    ok("db_save_connection", save_args("c2", "Alpha", "", false));
    // Runs the step that records a use, under the same two locks in the same order as above, with
    // 5000 as the time. It answers the password on success and the error message otherwise, so one
    // string comparison covers both.
    const auto use = [&](std::string id) {
        return shell->runtime().block_on([&]() -> asio::awaitable<std::string> {
            auto vault = co_await state->vault_lock->lock();
            auto database = co_await state->slot<db::DatabaseSlot>().state.lock();
            auto used = co_await db::record_connection_use(database->saved, vault->manager, id, 5000);
            co_return used ? used->password.value_or("") : used.message();
        }());
    };
    EXPECT_EQ(use("nope"), db::kConnectionGone);
    // The connection comes back with its password, unlike the form for the front end, since this
    // result is what a connect would work with.
    EXPECT_EQ(use("c1"), "pw");
    const json::value list = ok("db_list_connections");
    // Before the use neither connection had one, so by name "Alpha" would come before "Orders".
    // That c1 leads now can only come from the recorded time.
    EXPECT_EQ(list.at(0).at("id"), json::value("c1"));
    EXPECT_EQ(list.at(0).at("lastUsedAt"), json::value(5000));
    // The time must reach the record in the vault as well as the cache behind the list, or it
    // would be gone after the next lock.
    EXPECT_NE(read_record(databases_vault(), "c1").find(R"("lastUsedAt":5000)"), std::string::npos);
}

TEST_F(DbCommands, DeleteRemovesTheRecordAndAnUnknownIdStillAnswersNull) {
    ok("db_save_connection", save_args("c1", "Orders", "", false));
    EXPECT_TRUE(ok("db_delete_connection", R"({"id":"c1"})").is_null());
    EXPECT_FALSE(exists(databases_vault(), "c1"));
    EXPECT_EQ(ok("db_list_connections"), json::array());
    // This record is a note and no connection, so the cache does not know its id. Deleting goes by
    // the record id and removes it all the same, answering null as for a known one.
    put_record(databases_vault(), "stray", "note", "x");
    EXPECT_TRUE(ok("db_delete_connection", R"({"id":"stray"})").is_null());
    EXPECT_FALSE(exists(databases_vault(), "stray"));
}

TEST_F(DbCommands, TheRoutePreviewShowsTheSessionsRouteAndItsContext) {
    const sessions::SessionConfig s = ssh_session("Bastion");
    const json::value preview = ok("db_route_preview", R"({"sessionId":")" + s.id + R"("})");
    // The answer is compared as text, so the key order counts, as do `proxy` as null and the two
    // empty lists. The context must equal the one computed directly from the session, because
    // saving compares against that value.
    EXPECT_EQ(json::serialize(preview),
              R"({"route":{"session_id":")" + s.id +
                  R"(","session_name":"Bastion","host":"bastion.example.test","port":22,"username":"alice",)"
                  R"("jumps":[],"proxy":null,"route_lines":[]},"context":")" +
                  sessions::session_route_context(s) + R"("})");
    const sessions::SessionConfig desk = ssh_session("Desk", sessions::SessionKind::rdp);
    EXPECT_EQ(
        rejected("db_route_preview", R"({"sessionId":")" + desk.id + R"("})"),
        "'Desk' is not an SSH session, so nothing can go through it. Choose an SSH session to go through.");
    EXPECT_EQ(rejected("db_route_preview", R"({"sessionId":"nope"})"), "Session not found: nope");
    // The lock comes last, since the refusals above depend on sessions that can be read.
    lock_vault();
    EXPECT_EQ(rejected("db_route_preview", R"({"sessionId":")" + s.id + R"("})"), "Vault is locked");
}

TEST_F(DbCommands, ASessionRouteWithAReferenceIsSavedOnlyAsTheEditorShowedIt) {
    // The session is not const because its host is changed further down, which must invalidate the
    // confirmation given before.
    sessions::SessionConfig s = ssh_session("Bastion");
    const std::string route = R"(,"route":{"kind":"session","sessionId":")" + s.id + R"("})";
    const std::string ref = R"(,"passwordRef":{"provider":"passbolt","entry_id":"e1"})";
    // A session route together with a password reference needs the context that the editor was
    // shown. A missing one and a wrong one get the same refusal, and neither stores anything.
    EXPECT_EQ(rejected("db_save_connection", save_args("c1", "Orders", route + ref, false)),
              db::kRouteUnconfirmed);
    EXPECT_EQ(rejected("db_save_connection",
                       save_args("c1", "Orders", route + ref + R"(,"routeContext":"0000")", false)),
              db::kRouteUnconfirmed);
    EXPECT_FALSE(exists(databases_vault(), "c1"));

    // Takes the context from the preview command, the way an editor gets it, and sends it back
    // unchanged with the save.
    const std::string context(
        ok("db_route_preview", R"({"sessionId":")" + s.id + R"("})").at("context").as_string());
    const std::string confirmed = route + ref + R"(,"routeContext":")" + context + R"(")";
    const json::value saved = ok("db_save_connection", save_args("c1", "Orders", confirmed, false));
    // The approval made on saving stays in the record and is kept out of the answer. The context
    // is only an input of the save and is not stored.
    EXPECT_FALSE(saved.as_object().contains("routeApproval"));
    const std::string record = read_record(databases_vault(), "c1");
    EXPECT_NE(record.find(R"("routeApproval":")"), std::string::npos) << record;
    EXPECT_EQ(record.find("routeContext"), std::string::npos);
    EXPECT_EQ(connect_check_by_id("c1"), "<passed>");

    // The session changes: connecting by id is refused until the editor saves it again.
    move_session_host(s, "elsewhere.example.test");
    EXPECT_EQ(connect_check_by_id("c1"), db::kRouteChanged);
    // The same moved session gives two messages: by id it is a changed route, since an approval
    // was stored, but for the editor's form it is an unconfirmed one, since the context sent along
    // is out of date.
    EXPECT_EQ(rejected("db_test_connection", save_args("c1", "Orders", confirmed, false)),
              db::kRouteUnconfirmed);
    // A new preview reflects the new host, and saving with its context renews the approval, so
    // connecting by id passes again.
    const std::string fresh(
        ok("db_route_preview", R"({"sessionId":")" + s.id + R"("})").at("context").as_string());
    ok("db_save_connection",
       save_args("c1", "Orders", route + ref + R"(,"routeContext":")" + fresh + R"(")", false));
    EXPECT_EQ(connect_check_by_id("c1"), "<passed>");
}

TEST_F(DbCommands, NoApprovalIsStoredWhereTheChecksDoNotApply) {
    const sessions::SessionConfig desk = ssh_session("Desk", sessions::SessionKind::rdp);
    const std::string via_desk = R"(,"route":{"kind":"session","sessionId":")" + desk.id + R"("})";
    ok("db_save_connection", save_args("c1", "Direct", R"(,"routeApproval":"forged")", false));
    // This save succeeds although the session is a remote desktop and not SSH: without a password
    // reference the route is not checked on saving. Adding the reference, as c3 does below, brings
    // the check and its refusal.
    ok("db_save_connection", save_args("c2", "Routed", via_desk + R"(,"routeApproval":"forged")", false));
    for (const char* id : {"c1", "c2"})
        EXPECT_EQ(read_record(databases_vault(), id).find("routeApproval"), std::string::npos) << id;
    EXPECT_EQ(
        rejected("db_save_connection",
                 save_args("c3", "Routed",
                           via_desk + R"(,"passwordRef":{"provider":"passbolt","entry_id":"e"})", false)),
        "'Desk' is not an SSH session, so nothing can go through it. Choose an SSH session to go through.");
}

TEST_F(DbCommands, AStoredConnectionWithoutAnApprovalIsRefusedOnConnect) {
    sessions::SessionConfig s = ssh_session("Bastion");
    // Stored without an approval (saved while no identity key was at hand).
    put_record(databases_vault(), "c9", "custom:db_connection",
               R"({"id":"c9","name":"Old","engine":"postgres","route":{"kind":"session","sessionId":")" +
                   s.id + R"("},"passwordRef":{"provider":"passbolt","entry_id":"e1"}})");
    EXPECT_EQ(connect_check_by_id("c9"), db::kRouteChanged);
}

TEST_F(DbCommands, APasswordManagerPasswordIsFetchedOnlyForAReferenceAndItsRefusalPassesOn) {
    // The connection is taken by value because resolving may write the password into it. Returning
    // the message along with the password shows what a refusal left behind.
    const auto resolve = [&](db::DbConnection c) {
        return shell->runtime().block_on([&]() -> asio::awaitable<std::pair<std::string, std::string>> {
            auto out = co_await db_cmd::resolve_connection_password(*state, c, nullptr);
            co_return std::pair{out.ok() ? std::string("<ok>") : out.message(),
                                c.password.value_or("<none>")};
        }());
    };
    db::DbConnection typed;
    typed.password = "typed";
    EXPECT_EQ(resolve(typed), (std::pair<std::string, std::string>{"<ok>", "typed"}));
    db::DbConnection by_ref = typed;
    // Only the reference is added to the typed connection. With it the password manager is asked,
    // its refusal comes back under the provider's name, and the typed password remains in the
    // connection unchanged.
    by_ref.passwordRef = sessions::SecretRef{"passbolt", "e1", std::nullopt, {}, false, false};
    EXPECT_EQ(resolve(by_ref),
              (std::pair<std::string, std::string>{"Passbolt: Password managers are turned off. Turn them on "
                                                   "in Settings \xE2\x86\x92 Password managers.",
                                                   "typed"}));
}

TEST_F(DbCommands, TestingChecksTheEditorsRouteBeforeItFetchesThePasswordAndOpensTheFile) {
    const sessions::SessionConfig s = ssh_session("Bastion");
    const std::string route = R"(,"route":{"kind":"session","sessionId":")" + s.id + R"("})";
    const std::string ref = R"(,"passwordRef":{"provider":"passbolt","entry_id":"e1"})";
    // Id and name are empty here and the refusal is still about the route: testing does not ask
    // for a name as saving does. The password manager would refuse as well, so getting the route
    // message shows which check runs first.
    EXPECT_EQ(rejected("db_test_connection", save_args("", "", route + ref, false)), db::kRouteUnconfirmed);
    EXPECT_EQ(
        rejected(
            "db_test_connection",
            R"({"connection":{"id":"c","name":"F","engine":"sqlite","route":{"kind":"live","connectionId":"t"}},"keepPassword":false})"),
        "A SQLite file is opened on this device; it cannot go through SSH");
    const std::string context = sessions::session_route_context(s);
    // With the right context the route check passes and the next step, fetching the password, is
    // the one that refuses. The message therefore shows how far the command got.
    EXPECT_EQ(rejected("db_test_connection",
                       save_args("", "", route + ref + R"(,"routeContext":")" + context + R"(")", false)),
              "Passbolt: Password managers are turned off. Turn them on in Settings \xE2\x86\x92 Password "
              "managers.");
    // Without a route or a reference the command goes on to the file itself, and no file was
    // chosen.
    EXPECT_EQ(rejected("db_test_connection",
                       R"({"connection":{"id":"c","name":"F","engine":"sqlite"},"keepPassword":false})"),
              "Choose a database file");
    // Testing a connection must not store it, however far it got.
    EXPECT_EQ(ok("db_list_connections"), json::array());
}

}  // namespace
}  // namespace quorv::ipc
