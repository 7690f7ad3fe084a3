// The saved connection's three forms, the route's JSON form, the engine and TLS readers, and the
// written execute reply and route preview.
#include <gtest/gtest.h>

#include <string>

#include "db/connection.hpp"
#include "db/replies.hpp"
#include "db/store/stored_form.hpp"
#include "records/records.hpp"

namespace quorv::db {
namespace {

// The message is read only after a failure. A document accepted by mistake yields "<read>", which
// contains none of the expected reasons, so the caller's check fails as well.
std::string reason(std::string_view json) {
    auto read = read_connection(json);
    EXPECT_FALSE(read.ok()) << json;
    return read.ok() ? "<read>" : read.message();
}

// The payload is a temporary that dies at the end of the statement, so its view is copied into a
// string before returning.
std::string stored_text(const DbConnection& c) {
    return std::string(stored_payload(c).view());
}

// The written form treats absent values in two ways: password, database, filePath and color appear
// as null, while passwordRef, routeApproval and routeContext are left out altogether. The exact
// text also fixes the key order.
TEST(DbConnectionRecord, OnlyTheThreeRequiredKeysGiveEveryDefault) {
    auto c = read_connection(R"({"id":"c1","name":"Main","engine":"postgres"})");
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c->host, "");
    EXPECT_EQ(c->username, "");
    EXPECT_EQ(c->port, 0);
    EXPECT_FALSE(c->password);
    EXPECT_FALSE(c->passwordRef);
    EXPECT_EQ(c->route, sessions::Route{});
    EXPECT_EQ(c->tls, TlsMode::prefer);
    EXPECT_FALSE(c->readOnly);
    EXPECT_FALSE(c->production);
    EXPECT_EQ(c->lastUsedAt, 0u);
    // These are optionals, so the test asks whether any of them holds a value, even an empty
    // string.
    EXPECT_FALSE(c->database || c->filePath || c->color || c->routeApproval || c->routeContext);
    EXPECT_EQ(
        stored_text(*c),
        R"({"id":"c1","name":"Main","engine":"postgres","host":"","port":0,"username":"","password":null,)"
        R"("database":null,"filePath":null,"route":{"kind":"direct"},"tls":"prefer","color":null,)"
        R"("readOnly":false,"production":false,"lastUsedAt":0})");
}

TEST(DbConnectionRecord, RefusedInputsNameTheirReason) {
    struct Case {
        const char* json;
        const char* reason_part;
    };
    // Numbers are refused rather than clamped: 70000 is above 65535, the largest 16-bit port, and
    // 1.5 is not rounded. Variant names are case-sensitive. The old key password_ref counts as the
    // same field as passwordRef, so giving both is a duplicate. A null route is refused although a
    // null password is accepted.
    const Case cases[] = {
        {R"({"id":"c","name":"n","host":"h","port":1,"tls":"require"})", "missing field `engine`"},
        {R"({"name":"n","engine":"mysql"})", "missing field `id`"},
        {R"({"id":"c","engine":"mysql"})", "missing field `name`"},
        {R"({"id":"c","name":"n","engine":"mysql","port":70000})", "70000"},
        {R"({"id":"c","name":"n","engine":"mysql","port":-1})", "-1"},
        {R"({"id":"c","name":"n","engine":"mysql","lastUsedAt":-5})", "-5"},
        {R"({"id":"c","name":"n","engine":"mysql","lastUsedAt":1.5})", "1.5"},
        {R"({"id":"c","name":"n","engine":"postgresql"})",
         "unknown variant `postgresql`, expected one of `postgres`, `mysql`, `mariadb`, `sqlite`, `mssql`, "
         "`redis`"},
        {R"({"id":"c","name":"n","engine":"Postgres"})", "unknown variant `Postgres`"},
        {R"({"id":"c","name":"n","engine":"mysql","tls":"verify-full"})",
         "unknown variant `verify-full`, expected one of `prefer`, `require`, `disable`"},
        {R"({"id":"c","name":"n","engine":"mysql","readOnly":"true"})", "invalid type"},
        {R"({"id":"c","name":"n","engine":"mysql","route":null})", "invalid type"},
        {R"({"id":"c","name":"n","engine":"mysql","id":"d"})", "duplicate field `id`"},
        {R"({"id":"c","name":"n","engine":"mysql","passwordRef":{"provider":"passbolt","entry_id":"e"},)"
         R"("password_ref":{"provider":"passbolt","entry_id":"f"}})",
         "duplicate field `passwordRef`"},
        {R"({"id":"c","name":"n","engine":"mysql","passwordRef":{"provider":"passbolt"}})",
         "missing field `entry_id`"},
        {R"({"id":"c","name":"n","engine":{"postgres":null,"mysql":null}})", "single key"},
        {R"({"id":"c","name":"n","engine":5})", "invalid type"},
        {R"({"id":"c","name":"n","engine":["postgres"]})", "invalid type"},
    };
    // A substring is enough, as the reader may add more text around the reason.
    for (const Case& c : cases) EXPECT_NE(reason(c.json).find(c.reason_part), std::string::npos) << c.json;
}

// Casting to int ties the order of the enum values to these lists: "postgres" must be 0 and
// "redis" 5. Inserting or moving an engine or a TLS mode breaks this test even if all names still
// read correctly.
TEST(DbConnectionRecord, EngineValuesAreReadInTheirOrderAsTextOrSingleKeyObject) {
    const char* names[] = {"postgres", "mysql", "mariadb", "sqlite", "mssql", "redis"};
    for (int i = 0; i < 6; ++i) {
        // Both spellings must give the same engine: "mysql" as plain text, or an object whose one
        // key is the name and whose value is null. The extra spaces show that whitespace around
        // the tokens is accepted.
        for (const std::string& form :
             {"\"" + std::string(names[i]) + "\"", " { \"" + std::string(names[i]) + "\" : null } "}) {
            auto c = read_connection(R"({"id":"c","name":"n","engine":)" + form + "}");
            ASSERT_TRUE(c.ok()) << form << ": " << c.message();
            EXPECT_EQ(static_cast<int>(c->engine), i) << form;
        }
    }
    const char* modes[] = {"prefer", "require", "disable"};
    for (int i = 0; i < 3; ++i) {
        auto c = read_connection(R"({"id":"c","name":"n","engine":"redis","tls":")" + std::string(modes[i]) +
                                 "\"}");
        ASSERT_TRUE(c.ok()) << c.message();
        EXPECT_EQ(static_cast<int>(c->tls), i);
    }
    // This is the largest unsigned 64-bit value, 2^64 - 1. A reader that went through a signed
    // 64-bit integer could not hold it.
    EXPECT_TRUE(
        read_connection(R"({"id":"c","name":"n","engine":"mysql","lastUsedAt":18446744073709551615})").ok());
}

// The input uses the old key, but the stored text must carry passwordRef, so a record changes to
// the new spelling once it is saved.
TEST(DbConnectionRecord, UnknownKeysAreIgnoredAndTheOldReferenceKeyFillsPasswordRef) {
    auto c = read_connection(
        R"({"id":"c","name":"n","engine":"mssql","extra":[1,2],"password_ref":{"provider":"passbolt",)"
        R"("entry_id":"e1","trusted":true,"confirm":true,"label":"L"}})");
    ASSERT_TRUE(c.ok()) << c.message();
    ASSERT_TRUE(c->passwordRef);
    EXPECT_EQ(c->passwordRef->entry_id, "e1");
    EXPECT_TRUE(c->passwordRef->confirm);
    // trusted is never taken from input; confirm is never written.
    EXPECT_FALSE(c->passwordRef->trusted);
    const std::string stored = stored_text(*c);
    // The expected piece runs from the reference up to the next key, so a trusted or confirm
    // written after the label would break the match, as would a routeApproval key placed before
    // database.
    EXPECT_NE(stored.find(R"("passwordRef":{"provider":"passbolt","entry_id":"e1","label":"L"},"database")"),
              std::string::npos)
        << stored;
}

TEST(DbConnectionRecord, TheRouteContextIsKeptInMemoryButNeverWritten) {
    // In this raw string \t is a JSON escape: reading turns it into a tab and writing must turn it
    // back into the same two characters, which the stored text below shows.
    auto c = read_connection(
        R"({"id":"c","name":"n","engine":"postgres","routeContext":"abc","routeApproval":"u\tA\tB",)"
        R"("route":{"kind":"session","sessionId":"s1"},"password":"pw"})");
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c->routeContext, "abc");
    const std::string stored = stored_text(*c);
    EXPECT_EQ(stored.find("routeContext"), std::string::npos);
    // Password and approval do belong in the stored form, next to each other and ahead of
    // database.
    EXPECT_NE(stored.find(R"("password":"pw","routeApproval":"u\tA\tB","database":null)"), std::string::npos)
        << stored;
    EXPECT_NE(stored.find(R"("route":{"kind":"session","sessionId":"s1"},"tls")"), std::string::npos);
    // The public form goes through a different conversion from the stored one, so what it leaves
    // out is checked separately: the approval as well as the context.
    const std::string view = records::to_json(public_connection(*c));
    EXPECT_EQ(view.find("routeContext"), std::string::npos);
    EXPECT_EQ(view.find("routeApproval"), std::string::npos);
    // The password "pw" is chosen so that no key name contains it, which lets a plain search prove
    // that the secret is absent.
    EXPECT_EQ(view.find("pw"), std::string::npos);
    EXPECT_NE(view.find(R"("username":"","password":null,"database":null)"), std::string::npos) << view;
    // In place of the password the public form gives hasPassword, written as the last key.
    EXPECT_TRUE(view.ends_with(R"("lastUsedAt":0,"hasPassword":true})")) << view;
    // A stored form read back is the same connection, less what is never written.
    auto again = read_connection(stored);
    ASSERT_TRUE(again.ok()) << again.message();
    // The route context is cleared in the expected value because the stored text never held it;
    // everything else must survive the round trip, the password and the approval included.
    DbConnection expected = *c;
    expected.routeContext.reset();
    EXPECT_EQ(*again, expected);
}

TEST(DbConnectionRecord, HasPasswordNeedsAPasswordThatIsNotEmpty) {
    // The password member is a fragment of JSON with its leading comma, so the empty string leaves
    // the key out of the document entirely.
    struct Case {
        const char* password;
        bool has;
    };
    for (const Case& c : {Case{R"(,"password":"")", false}, Case{R"(,"password":"x")", true},
                          Case{R"(,"password":null)", false}, Case{"", false}}) {
        auto read =
            read_connection(std::string(R"({"id":"c","name":"n","engine":"sqlite")") + c.password + "}");
        ASSERT_TRUE(read.ok()) << read.message();
        const std::string view = records::to_json(public_connection(*read));
        EXPECT_NE(view.find(R"("password":null)"), std::string::npos) << view;
        // An empty password counts as none, the same as null or a missing key. The password itself
        // reads null in all four cases, so a caller has to look at hasPassword.
        EXPECT_TRUE(view.ends_with(std::string(R"("hasPassword":)") + (c.has ? "true}" : "false}"))) << view;
    }
}

TEST(RouteRecord, ReadsEveryFormAndWritesTheTagFirst) {
    struct Case {
        const char* json;
        const char* written;  // null: refused
        const char* reason_part;
    };
    // The tag may stand anywhere in the input but is written first. Keys that the chosen kind does
    // not use are dropped, so a direct route with a sessionId comes back as plain direct. A key
    // that the kind does need must be there once and be text.
    const Case cases[] = {
        {R"({"kind":"direct"})", R"({"kind":"direct"})", ""},
        {R"({"kind":"direct","connectionId":"c1"})", R"({"kind":"direct"})", ""},
        {R"({"kind":"direct","sessionId":"s1"})", R"({"kind":"direct"})", ""},
        {R"({"sessionId":"s1","kind":"session","x":1})", R"({"kind":"session","sessionId":"s1"})", ""},
        {R"({"kind":"live","connectionId":"c1"})", R"({"kind":"live","connectionId":"c1"})", ""},
        {R"({"kind":"session"})", nullptr, "missing field `sessionId`"},
        {R"({"kind":"live"})", nullptr, "missing field `connectionId`"},
        {R"({"kind":"session","sessionId":"a","sessionId":"b"})", nullptr, "duplicate field `sessionId`"},
        {R"({"kind":"session","sessionId":7})", nullptr, "invalid type"},
        {R"({"kind":"ssh","sessionId":"s1"})", nullptr,
         "unknown variant `ssh`, expected one of `direct`, `session`, `live`"},
        {R"({"sessionId":"s1"})", nullptr, "missing field `kind`"},
        {"null", nullptr, "internally tagged enum Route"},
    };
    for (const Case& c : cases) {
        auto read = records::from_json<sessions::Route>(c.json);
        // A null written form marks an input that must be refused; then the reason is checked
        // instead of the output.
        if (c.written) {
            ASSERT_TRUE(read.ok()) << c.json << ": " << read.message();
            EXPECT_EQ(records::to_json(*read), c.written);
        } else {
            ASSERT_FALSE(read.ok()) << c.json;
            EXPECT_NE(read.message().find(c.reason_part), std::string::npos)
                << c.json << ": " << read.message();
        }
    }
}

TEST(ReplyRecords, ExecuteRepliesAndPreviewsAreWrittenWithEveryField) {
    // The range 0 to 12 is half open: "DROP TABLE t" has 12 characters and "to" is the position
    // after the last.
    ExecuteReply confirm{
        execute_reply::Confirm{{AnalyzedStatement{"DROP TABLE t", Risk{risk::Danger{"drops"}}, 0, 12}}}};
    EXPECT_EQ(
        records::to_json(confirm),
        R"({"status":"confirm","statements":[{"sql":"DROP TABLE t","risk":{"kind":"danger","reason":"drops"},)"
        R"("from":0,"to":12}]})");
    // A script that fails at its first statement is still "done": the results are empty and the
    // error names the statement by its index, counted from 0.
    ExecuteReply failed{execute_reply::Done{{}, StatementError{0, "SELEC 1", "syntax error"}}};
    EXPECT_EQ(
        records::to_json(failed),
        R"({"status":"done","results":[],"error":{"index":0,"statement":"SELEC 1","message":"syntax error"}})");
    // Fields not set here keep their defaults and are still written: empty columns and rows,
    // truncated false and elapsedMs 0. A successful reply likewise carries an explicit null error.
    QueryResult update;
    update.statement = "UPDATE t SET a = 1";
    update.rowsAffected = 3;
    ExecuteReply done{execute_reply::Done{{update}, std::nullopt}};
    EXPECT_EQ(records::to_json(done),
              R"({"status":"done","results":[{"statement":"UPDATE t SET a = 1","columns":[],"rows":[],)"
              R"("truncated":false,"rowsAffected":3,"elapsedMs":0}],"error":null})");
    // The inner route uses snake_case keys, unlike the camelCase of the other replies, and its
    // empty lists and null proxy are written too. A reader of this JSON depends on both.
    RoutePreview preview;
    preview.route.session_id = "s1";
    preview.route.session_name = "Bastion";
    preview.route.host = "h";
    preview.route.port = 22;
    preview.route.username = "u";
    preview.context = "ctx";
    EXPECT_EQ(records::to_json(preview),
              R"({"route":{"session_id":"s1","session_name":"Bastion","host":"h","port":22,"username":"u",)"
              R"("jumps":[],"proxy":null,"route_lines":[]},"context":"ctx"})");
    // A missing database is written as null and not left out.
    EXPECT_EQ(records::to_json(ServerInfo{"15.4", std::nullopt, "u"}),
              R"({"version":"15.4","currentDatabase":null,"currentUser":"u"})");
}

}  // namespace
}  // namespace quorv::db
