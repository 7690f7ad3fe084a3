// The DevOps store over a real unlocked vault in a temporary folder: the text of its records, what
// loading keeps and skips (unreadable records stay untouched in the vault, clusters stay as they
// were read), loading once, deleting a host with its rules, and recording a host's use over what
// is stored by then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devops/store.hpp"
#include "records/records.hpp"
#include "support.hpp"

namespace quorv::devops {
namespace {

namespace asio = boost::asio;
using container::ContainerHost;
using sessions::testing::SessionCommands;

// Session route, Podman and staging are fixed so that every host differs only by id, name and time
// of use, and the exact record text can be written out in a test.
ContainerHost host(std::string id, std::string name, std::uint64_t used = 0) {
    ContainerHost h;
    h.id = std::move(id);
    h.name = std::move(name);
    h.route = sessions::Route{sessions::Route::Session{"s1"}};
    h.engine = records::Engine::podman;
    h.environment = records::Environment::staging;
    h.lastUsedAt = used;
    return h;
}

// The label stays unset and is therefore written as null.
records::LogRule rule(std::string path) {
    records::LogRule r;
    r.scope = records::LogScope(records::log_scope::Container{"web"});
    r.paths = {std::move(path)};
    return r;
}

class DevopsStore : public SessionCommands {
  public:
    std::string devops_vault() { return internal_id(kDevopsVault); }

    // Runs `f` with the vault lock and then the cache's lock held.
    void with_store(const std::function<asio::awaitable<void>(DevopsCache&, vault::VaultManager&)>& f) {
        // The callback takes its arguments by reference and the helpers below read their results
        // right after this call, so it must have finished when with_manager returns.
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> { co_await f(cache, m); });
    }
    Status load() {
        // The callback returns nothing, so the status is carried out through this captured
        // variable.
        Status out = ok_status();
        with_store([&](DevopsCache& c, vault::VaultManager& m) -> asio::awaitable<void> {
            out = co_await list_devops_entries(c, m);
        });
        return out;
    }
    Status save(const ContainerHost& h) {
        Status out = ok_status();
        with_store([&](DevopsCache& c, vault::VaultManager& m) -> asio::awaitable<void> {
            out = co_await save_host_entry(c, m, h);
        });
        return out;
    }
    Status save_rules(const std::string& owner, std::vector<records::LogRule> rules) {
        Status out = ok_status();
        with_store([&](DevopsCache& c, vault::VaultManager& m) -> asio::awaitable<void> {
            // Lives in the coroutine's frame, so it is still there while the save is awaited. The
            // rules are moved into it, which means the callback can do its work only once.
            const records::LogSources sources{owner, std::move(rules)};
            out = co_await save_log_rules(c, m, sources);
        });
        return out;
    }
    Status remove(const std::string& id) {
        Status out = ok_status();
        with_store([&](DevopsCache& c, vault::VaultManager& m) -> asio::awaitable<void> {
            out = co_await delete_devops_entry(c, m, id);
        });
        return out;
    }
    // A cache as a fresh process fills it from the vault.
    DevopsCache reloaded() {
        // Starts empty, apart from the fixture's own cache, so whatever it holds afterwards was
        // really written to the vault.
        DevopsCache fresh;
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            Status loaded = co_await list_devops_entries(fresh, m);
            EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.message());
        });
        return fresh;
    }

    // Shared by all the helpers of one test, so what one call leaves in it is what the next call
    // finds.
    DevopsCache cache;
};

TEST(DevopsEntries, RecordsAreTaggedFirstAndReadBackWhereverTheTagStands) {
    const ContainerHost h = host("h1", "Web");
    // The record has its tag as the first member, although the host itself has no such field, and
    // reading it back gives an equal host.
    const std::string text = entry_text(Entry(h));
    EXPECT_EQ(text, R"({"type":"host","id":"h1","name":"Web","route":{"kind":"session","sessionId":"s1"},)"
                    R"("engine":"podman","environment":"staging","readOnly":false,"lastUsedAt":0})");
    auto back = read_entry(text);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(std::get<ContainerHost>(*back), h);

    const records::LogSources logs{"h1", {rule("/var/log/a.log")}};
    EXPECT_EQ(entry_text(Entry(logs)),
              R"({"type":"logs","owner":"h1","rules":[{"scope":{"kind":"container","name":"web"},)"
              R"("paths":["/var/log/a.log"],"label":null}]})");
    // The tag stands last here, so the reader can't decide the kind from the first member; it has
    // to look through the whole object.
    auto tag_last = read_entry(R"({"owner":"h1","rules":[],"type":"logs"})");
    ASSERT_TRUE(tag_last.ok()) << tag_last.message();
    EXPECT_EQ(std::get<records::LogSources>(*tag_last), (records::LogSources{"h1", {}}));

    // A cluster is kept as it was written, members this store does not know included.
    const std::string cluster = R"({"name":"k","type":"cluster","id":"c1","kubeconfig":"x","future":[1]})";
    auto read_cluster = read_entry(cluster);
    ASSERT_TRUE(read_cluster.ok()) << read_cluster.message();
    EXPECT_EQ(std::get<StoredCluster>(*read_cluster), (StoredCluster{"c1", cluster}));
    // The cluster's name still stands before its type. Hosts and rules are written out afresh with
    // the tag in front, while a cluster returns its own text.
    EXPECT_EQ(entry_text(*read_cluster), cluster);

    struct Refused {
        const char* text;
        const char* reason;
    };
    // The reason is looked up as a part of the message. An empty reason is found in any text, so
    // the unfinished object only has to be refused, whatever the parser says about it.
    const Refused refused[] = {
        {R"({"id":"h1","name":"Web"})", "missing field `type`"},
        {R"({"type":"pod","id":"p"})", "unknown variant `pod`, expected one of `host`, `cluster`, `logs`"},
        {R"({"type":"host","id":"h1","name":"Web","route":{"kind":"direct"}})", "missing field `engine`"},
        {R"({"type":"cluster","name":"k"})", "missing field `id`"},
        {R"({"type":"logs","owner":"h1"})", "missing field `rules`"},
        {"[1]", "expected an entry"},
        {"{", ""},
    };
    for (const Refused& r : refused) {
        auto read = read_entry(r.text);
        ASSERT_FALSE(read.ok()) << r.text;
        EXPECT_NE(read.message().find(r.reason), std::string::npos) << r.text << " -> " << read.message();
    }
}

TEST_F(DevopsStore, LoadingSkipsWhatItCannotReadAndLeavesItInTheVault) {
    const std::string vault_id = devops_vault();
    ASSERT_FALSE(vault_id.empty());
    const std::string broken = R"({"type":"host","id":"b","name":"no route"})";
    const std::string cluster = R"({"type":"cluster","id":"c1","name":"prod","later":true})";
    // Three records the store did not write: a host lacking its route and engine, a cluster with
    // an unknown member, and a note that isn't JSON.
    put_record(vault_id, "b", "custom:container_host", broken);
    put_record(vault_id, "c1", "custom:kube_cluster", cluster);
    put_record(vault_id, "junk", "note", "not json");
    // Saving works before anything has been loaded into the cache.
    ASSERT_TRUE(save(host("h1", "Web")).ok());

    // One host and one cluster are found, and the unreadable records do not make the load fail.
    const DevopsCache fresh = reloaded();
    EXPECT_EQ(fresh.hosts().size(), 1u);
    EXPECT_NE(fresh.find_host("h1"), nullptr);
    ASSERT_EQ(fresh.clusters().size(), 1u);
    EXPECT_EQ(fresh.clusters().at("c1").text, cluster);
    EXPECT_TRUE(fresh.owner_saved("c1"));
    // A record that can't be read owns nothing, so no log rules could be saved for it.
    EXPECT_FALSE(fresh.owner_saved("b"));

    // Saving and deleting other records rewrites none of them.
    ASSERT_TRUE(load().ok());
    ASSERT_TRUE(save(host("h2", "Db")).ok());
    ASSERT_TRUE(remove("h1").ok());
    EXPECT_EQ(read_record(vault_id, "b"), broken);
    EXPECT_EQ(read_record(vault_id, "c1"), cluster);
    EXPECT_EQ(read_record(vault_id, "junk"), "not json");
}

TEST_F(DevopsStore, TheCacheIsFilledOnceAndALockedVaultEmptiesIt) {
    ASSERT_TRUE(save(host("h1", "Web")).ok());
    ASSERT_TRUE(load().ok());
    EXPECT_TRUE(cache.loaded());
    // Written behind the store's back: not seen until the cache is filled again.
    put_record(devops_vault(), "h2", "custom:container_host", entry_text(Entry(host("h2", "Db"))));
    // The second load succeeds without reading the vault again, so h2 stays unseen and the count
    // is still 1.
    ASSERT_TRUE(load().ok());
    EXPECT_EQ(cache.hosts().size(), 1u);

    lock_vault();
    // Loading from a locked vault is a success that leaves the cache empty and marked as not
    // loaded, so a later load can fill it again.
    ASSERT_TRUE(load().ok());
    EXPECT_FALSE(cache.loaded());
    EXPECT_TRUE(cache.hosts().empty());
    EXPECT_FALSE(save(host("h3", "Cache")).ok());
    // The cache must not show a host that never reached the vault.
    EXPECT_TRUE(cache.hosts().empty());
}

TEST_F(DevopsStore, DeletingAHostDeletesItsRulesRecordAndAFailedDeleteChangesNothing) {
    const std::string vault_id = devops_vault();
    ASSERT_TRUE(load().ok());
    ASSERT_TRUE(save(host("h1", "Web")).ok());
    ASSERT_TRUE(save(host("h2", "Db")).ok());
    ASSERT_TRUE(save_rules("h1", {rule("/a.log")}).ok());
    ASSERT_TRUE(save_rules("h2", {rule("/b.log")}).ok());
    EXPECT_TRUE(exists(vault_id, "logs-h1"));
    // The rules record is filed under logs-h1 and holds exactly the text that entry_text gives.
    EXPECT_EQ(read_record(vault_id, "logs-h1"),
              entry_text(Entry(records::LogSources{"h1", {rule("/a.log")}})));

    ASSERT_TRUE(remove("h1").ok());
    EXPECT_FALSE(exists(vault_id, "h1"));
    EXPECT_FALSE(exists(vault_id, "logs-h1"));
    EXPECT_EQ(cache.find_host("h1"), nullptr);
    // Both the records and the cached copies have to go, or the page would still list what the
    // vault has lost.
    EXPECT_TRUE(cache.log_rules("h1").empty());
    EXPECT_EQ(cache.log_rules("h2").size(), 1u);
    // An id that names nothing is no error.
    EXPECT_TRUE(remove("nothing").ok());

    lock_vault();
    // Nothing was loaded since the vault was locked, so the cache is still full. The delete fails
    // and must take neither the host nor its rules out of it.
    EXPECT_FALSE(remove("h2").ok());
    EXPECT_NE(cache.find_host("h2"), nullptr);
    EXPECT_EQ(cache.log_rules("h2").size(), 1u);
}

TEST_F(DevopsStore, RulesAreReplacedAndAnEmptyListRemovesThem) {
    const std::string vault_id = devops_vault();
    ASSERT_TRUE(load().ok());
    // Rules need a saved owner, and h1 is not saved until the next line.
    EXPECT_EQ(save_rules("h1", {rule("/a.log")}).message(), kHostGone);
    ASSERT_TRUE(save(host("h1", "Web")).ok());
    // The store accepts the path with a leading space as it is.
    ASSERT_TRUE(save_rules("h1", {rule("/a.log"), rule(" /b.log")}).ok());
    ASSERT_TRUE(save_rules("h1", {rule("/c.log")}).ok());
    // A save replaces the whole list: of the two earlier rules and the new one, just /c.log
    // remains in the vault.
    EXPECT_EQ(reloaded().log_rules("h1"), (std::vector<records::LogRule>{rule("/c.log")}));
    // An empty list deletes the record and does not store an empty one, and the repeat at the end
    // finds nothing to delete and still succeeds.
    ASSERT_TRUE(save_rules("h1", {}).ok());
    EXPECT_FALSE(exists(vault_id, "logs-h1"));
    EXPECT_FALSE(cache.has_log_rules("h1"));
    ASSERT_TRUE(save_rules("h1", {}).ok());
}

TEST_F(DevopsStore, RecordingAUseWritesOnlyTheTimeOverWhatIsStoredNow) {
    ASSERT_TRUE(save(host("h1", "Web")).ok());
    // A save that another command finished after this host was read is kept.
    ContainerHost renamed = host("h1", "Web renamed");
    renamed.readOnly = true;
    ASSERT_TRUE(save(renamed).ok());
    bool recorded = false;
    with_store([&](DevopsCache& c, vault::VaultManager& m) -> asio::awaitable<void> {
        // Only the id and the time are passed, not a copy of the host read earlier, so a stale
        // name can't overwrite the newer one.
        recorded = co_await record_host_use(c, m, "h1", 1234);
    });
    EXPECT_TRUE(recorded);
    ContainerHost expected = renamed;
    expected.lastUsedAt = 1234;
    // Read back from the vault: the new name and the read-only setting are kept and 1234 is the
    // one change.
    EXPECT_EQ(*reloaded().find_host("h1"), expected);

    // A host deleted meanwhile is not brought back.
    ASSERT_TRUE(remove("h1").ok());
    with_store([&](DevopsCache& c, vault::VaultManager& m) -> asio::awaitable<void> {
        recorded = co_await record_host_use(c, m, "h1", 5678);
    });
    // The answer is false for a missing host, and no record is created for it.
    EXPECT_FALSE(recorded);
    EXPECT_FALSE(exists(devops_vault(), "h1"));
}

TEST_F(DevopsStore, HostsAreListedMostRecentlyUsedFirstThenByLowerCaseName) {
    for (const ContainerHost& h : {host("1", "beta"), host("2", "Alpha"), host("3", "al"),
                                   host("4", "old", 5), host("5", "new", 9), host("6", "\xC3\x84rger")})
        ASSERT_TRUE(save(h).ok());
    std::vector<std::string> names;
    for (const ContainerHost& h : listed_hosts(cache)) names.push_back(h.name);
    // Times 9 and 5 lead, and the rest tie at 0. The last name begins with a two-byte UTF-8 letter
    // whose first byte, 0xC3, is above every ASCII letter, so it follows beta and is not sorted as
    // if it began with a plain A.
    EXPECT_EQ(names, (std::vector<std::string>{"new", "old", "al", "Alpha", "beta", "\xC3\x84rger"}));
}

}  // namespace
}  // namespace quorv::devops
