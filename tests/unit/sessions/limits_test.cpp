// Names, hosts, user names and ids entered for sessions and folders have lengths a user could
// mean; longer ones are refused with a sentence and nothing is stored. Secret values and notes
// have no limit, and records already stored are read whatever their lengths.
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support.hpp"

namespace quorv::sessions::testing {
namespace {

namespace json = boost::json;

json::object plain_session() {
    return json::
        parse(R"({"name":"web","host":"10.0.0.1","port":22,"username":"root","authMethod":{"type":"Agent"},"tags":[]})")
            .as_object();
}

TEST_F(SessionCommands, OverlongSessionAndFolderFieldsAreRefusedAndNothingIsStored) {
    const std::string at_limit(256, 'n');
    const std::string over(257, 'n');
    const std::string long_host(256, 'h');
    // Multi-byte characters count as one each: 256 of them (768 bytes) are fine.
    std::string wide;
    for (int i = 0; i < 256; ++i) wide += "\xe2\x82\xac";

    struct Case {
        const char* field;
        json::value value;
        const char* sentence;  // null: accepted
    };
    const Case cases[] = {
        {"name", json::value(at_limit), nullptr},
        {"name", json::value(wide), nullptr},
        {"name", json::value(over), "Session name is too long: at most 256 characters"},
        {"name", json::value(std::string(10 << 20, 'x')), "Session name is too long: at most 256 characters"},
        {"host", json::value(std::string(255, 'h')), nullptr},
        {"host", json::value(long_host), "Host is too long: at most 255 characters"},
        {"username", json::value(std::string(257, 'u')), "User name is too long: at most 256 characters"},
        {"folderId", json::value(std::string(129, 'f')), "Folder id is too long: at most 128 characters"},
        {"tags", json::array{json::value(over)}, "Tag is too long: at most 256 characters"},
        {"jumpChain",
         json::parse(R"([{"host":")" + long_host +
                     R"(","port":22,"username":"u","auth_method":{"type":"Agent"}}])"),
         "Jump host is too long: at most 255 characters"},
    };
    for (const Case& c : cases) {
        json::object session = plain_session();
        session[c.field] = c.value;
        const std::size_t before = ok("session_list").as_array().size();
        const std::string text = json::serialize(session);
        if (!c.sentence) {
            ok("session_create", text);
            EXPECT_EQ(ok("session_list").as_array().size(), before + 1) << c.field;
            continue;
        }
        EXPECT_EQ(rejected("session_create", text), c.sentence) << c.field;
        EXPECT_EQ(ok("session_list").as_array().size(), before) << c.field;
    }

    // A RemoteApp program of an RDP session is held to what the protocol carries, with the sentences
    // the connect command gives.
    struct AppCase {
        json::value app;
        const char* sentence;
    };
    const AppCase apps[] = {
        {json::object{{"program", std::string(260, 'p')},
                      {"working_dir", std::string(260, 'd')},
                      {"arguments", std::string(8000, 'a')}},
         nullptr},
        {json::object{{"program", std::string(261, 'p')}},
         "RAIL client request: the program is longer than 260 characters"},
        {json::object{{"program", "app"}, {"working_dir", std::string(261, 'd')}},
         "RAIL client request: the working folder is longer than 260 characters"},
        {json::object{{"program", "app"}, {"arguments", std::string(8001, 'a')}},
         "RAIL client request: the argument text is longer than 8000 characters"},
    };
    for (const AppCase& c : apps) {
        json::object session = plain_session();
        session["kind"] = "rdp";
        session["remoteApp"] = c.app;
        const std::size_t before = ok("session_list").as_array().size();
        if (!c.sentence) {
            ok("session_create", json::serialize(session));
            EXPECT_EQ(ok("session_list").as_array().size(), before + 1);
            continue;
        }
        EXPECT_EQ(rejected("session_create", json::serialize(session)), c.sentence);
        EXPECT_EQ(ok("session_list").as_array().size(), before);
    }

    // An update is checked the same way; the stored session stays as it was.
    json::value created = ok("session_create", json::serialize(plain_session()));
    json::object changed = created.as_object();
    changed["name"] = over;
    EXPECT_EQ(rejected("session_update", json::serialize(json::object{{"session", changed}})),
              "Session name is too long: at most 256 characters");
    const std::string id(created.at("id").as_string());
    EXPECT_EQ(ok("session_get", json::serialize(json::object{{"sessionId", id}})).at("name"),
              json::value("web"));

    // Folders.
    const std::size_t folders = ok("session_list_folders").as_array().size();
    EXPECT_EQ(rejected("session_create_folder",
                       json::serialize(json::object{{"name", std::string(10 << 20, 'F')}})),
              "Folder name is too long: at most 256 characters");
    EXPECT_EQ(
        rejected("session_create_folder", json::serialize(json::object{{"name", "f"}, {"parentId", over}})),
        "Folder id is too long: at most 128 characters");
    EXPECT_EQ(ok("session_list_folders").as_array().size(), folders);
    ok("session_create_folder", json::serialize(json::object{{"name", at_limit}}));
    EXPECT_EQ(ok("session_list_folders").as_array().size(), folders + 1);
}

TEST_F(SessionCommands, StoredRecordsWithLongNamesAreStillReadAndValuesHaveNoLimit) {
    // A folder synced from elsewhere with a long name is listed, not refused.
    const std::string long_name(1000, 'L');
    put_record(internal_id("__folders__"), "f-long", "folder",
               R"({"id":"f-long","name":")" + long_name + R"(","parent_id":null})");
    bool found = false;
    const json::value listed = ok("session_list_folders");
    for (const auto& folder : listed.as_array()) found |= folder.at("name") == json::value(long_name);
    EXPECT_TRUE(found);

    // An item's value (a key, a note) has no limit; its name has.
    const std::string vault = make_vault("Work");
    with_manager([&](vault::VaultManager& manager) -> boost::asio::awaitable<void> {
        auto big = co_await manager.create_secret(vault, "big note", vault::SecretCategory::Kind::note,
                                                  crypto::SecretBytes::copy_of(std::string(4 << 20, 'v')));
        EXPECT_TRUE(big.ok()) << big.message();
        if (!big.ok()) co_return;
        auto named =
            co_await manager.create_secret(vault, std::string(257, 'n'), vault::SecretCategory::Kind::note,
                                           crypto::SecretBytes::copy_of(std::string_view("v")));
        EXPECT_FALSE(named.ok());
        if (!named.ok()) {
            EXPECT_EQ(named.message(), "Item name is too long: at most 256 characters");
        }
        auto renamed = co_await manager.rename_secret(vault, *big, std::string(300, 'r'));
        EXPECT_FALSE(renamed.ok());
        if (!renamed.ok()) {
            EXPECT_EQ(renamed.message(), "Item name is too long: at most 256 characters");
        }
        auto vault_named = co_await manager.create_vault(std::string(257, 'v'),
                                                         vault::VaultType{vault::vault_type::Private{}});
        EXPECT_FALSE(vault_named.ok());
        if (!vault_named.ok()) {
            EXPECT_EQ(vault_named.message(), "Vault name is too long: at most 256 characters");
        }
    });
}

}  // namespace
}  // namespace quorv::sessions::testing
