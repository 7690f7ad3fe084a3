// The events the back end sends: the emitter refuses a name no area declares, the declared list
// holds every declaration of the source tree, and the typed sinks write the names and payloads
// the page reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/call.hpp"
#include "ipc/events/declared.hpp"

namespace quorv::ipc::events {
namespace {

// Owns its strings, because deliver gets window and event as views that need not outlive the call.
struct Sent {
    std::string window;
    std::string name;
    std::string payload;
};

// Takes the place of a real window. The base class checks the name before it calls deliver, so
// sent holds what passed the checks, in order.
class RecordingEmitter final : public dispatch::Emitter {
  public:
    std::vector<Sent> sent;

  private:
    Status deliver(std::string_view window, std::string_view event, std::string payload_json) override {
        sent.push_back({std::string(window), std::string(event), std::move(payload_json)});
        return ok_status();
    }
};

TEST(DeclaredEvents, TheEmitterRefusesANameNoAreaDeclares) {
    RecordingEmitter emitter;
    // The rule is a function handed in, so the emitter needs no list of names of its own.
    emitter.only_declared(is_declared_event);
    EXPECT_TRUE(emitter.emit_json("system-locked", "null"));
    EXPECT_TRUE(emitter.emit_json("pty-data-7", R"("x")"));
    auto refused = emitter.emit_json("ssh-made-up-notice", "null");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "`ssh-made-up-notice` is not a declared event.");
    EXPECT_FALSE(emitter.emit_json_to("main", "pty-data", "null"));  // the pattern's prefix alone
    // Terminal text is checked by the same rule, and escaped into its JSON string.
    EXPECT_TRUE(emitter.emit_text("pty-data-7", "a\"b\n"));
    auto text_refused = emitter.emit_text("ssh-made-up-notice", "x");
    ASSERT_FALSE(text_refused);
    EXPECT_EQ(text_refused.message(), "`ssh-made-up-notice` is not a declared event.");
    EXPECT_FALSE(emitter.emit_text("pty data 7", "x"));
    // Seven sends so far and three accepted: a refused one must not reach deliver.
    ASSERT_EQ(emitter.sent.size(), 3u);
    EXPECT_EQ(emitter.sent[0].name, "system-locked");
    EXPECT_EQ(emitter.sent[1].name, "pty-data-7");
    EXPECT_EQ(emitter.sent[2].name, "pty-data-7");
    EXPECT_EQ(emitter.sent[2].payload, R"("a\"b\n")");
    // Emptied so that back() below can be nothing but the relayed event. The rule set by
    // only_declared is still in force; relay_json does not apply it.
    emitter.sent.clear();
    // The page's own events are passed on by name.
    EXPECT_TRUE(emitter.relay_json({}, "page-own-event", "1"));
    EXPECT_EQ(emitter.sent.back().name, "page-own-event");
}

TEST(DeclaredEvents, EveryPatternIsAValidNameWithOneParameterAtMost) {
    std::set<std::string_view> seen;
    for (std::string_view pattern : declared_patterns()) {
        EXPECT_TRUE(seen.insert(pattern).second) << pattern << " is declared twice";
        // Puts p1 in the pattern's placeholder, if it has one. A brace left in the name would mean
        // a second placeholder, which the last check refuses.
        const std::string name = records::event_name(pattern, "p1");
        EXPECT_TRUE(dispatch::is_valid_event_name(name)) << pattern;
        EXPECT_TRUE(is_declared_event(name)) << pattern;
        EXPECT_EQ(name.find_first_of("{}"), std::string::npos) << pattern;
    }
}

// Every `records::Event<...> kName{"pattern"...}` of the source tree is in the declared list, so a
// declaration that was not added there (and whose events the emitter would refuse) fails here.
TEST(DeclaredEvents, TheListHoldsEveryDeclarationOfTheSourceTree) {
    // The captured group is the pattern text. [^;] also matches line breaks, so a declaration may
    // run over several lines but not past the end of a statement. The constant's name must begin
    // with k, or it is not counted.
    const std::regex declaration(R"re(records::Event<[^;]*?>\s+k\w+\{\s*"([^"]+)")re");
    std::set<std::string> listed(declared_patterns().begin(), declared_patterns().end());
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUORV_SOURCE_ROOT)) {
        // Headers alone are read, so an event declared in another kind of file would be missing
        // from the count.
        if (entry.path().extension() != ".hpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The regex iterators point into this string, so it has to be a named object that lives
        // through the loop.
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
            ++found;
            EXPECT_TRUE(listed.contains((*it)[1].str()))
                << (*it)[1].str() << " (" << entry.path().string() << ") is not in ipc/events/declared.hpp";
        }
    }
    // The loop shows that what the tree declares is listed; the count is for the other direction,
    // a listed pattern with no declaration. A pattern declared in two headers breaks it too, as
    // found counts both and listed holds one.
    EXPECT_EQ(found, listed.size());
}

TEST(DeclaredEvents, TypedSendsWriteTheNamesAndPayloadsThePageReads) {
    RecordingEmitter emitter;
    emitter.only_declared(is_declared_event);
    // The sink turns a typed event into a name and payload text, and this function chooses the
    // emitter call by whether a window is named. It holds emitter by reference, so emitter must
    // outlive the sink.
    records::EventSink sink = [&emitter](std::string_view window, std::string_view name,
                                         std::string payload) {
        return window.empty() ? emitter.emit_json(name, std::move(payload))
                              : emitter.emit_json_to(window, name, std::move(payload));
    };
    // This event has no parameter and takes its payload directly. kExit takes the parameter first,
    // so c1 ends the name ssh-exit-c1; its empty optional payload is written as null and 3 as a
    // bare number.
    ASSERT_TRUE(sink.send(ssh::events::kAuthNotice, {"server.test", 22, "Touch your key", std::nullopt}));
    ASSERT_TRUE(sink.send(ssh::events::kExit, "c1", std::nullopt));
    ASSERT_TRUE(sink.send(ssh::events::kExit, "c1", 3));
    ASSERT_TRUE(sink.send(pty::events::kExit, "t1", pty::events::PtyExit{130}));
    // The payload is one alternative of a tagged variant, so the tag state is written ahead of its
    // own field, reason.
    ASSERT_TRUE(sink.send(vnc::events::kStatus, "d1", records::connection_state::Closed{"bye"}));
    ASSERT_TRUE(sink.send(sftp::events::kTransferComplete, "x1", nullptr));
    ASSERT_TRUE(sink.send(prompts::events::kAuthPromptClosed, "p1"));
    ASSERT_TRUE(
        sink.send(ssh::events::kKeyRefusedNotice, {"h", "SHA256:abc", ssh::events::RefusedKeyVia::password}));
    // Members not set below keep their defaults and are still written: host and rationale as empty
    // text, rollback and dangerReason as null.
    prompts::McpConfirmQuestion approval;
    approval.prompt_id = "p2";
    approval.session_id = "s1";
    approval.command = "ls";
    approval.references = {"a"};
    approval.agent_name = "agent";
    approval.danger = "Benign";
    ASSERT_TRUE(sink.send_to("main", prompts::events::kMcpConfirm, approval));
    // Goes through the emitter itself, without the sink. The parameter drop becomes the end of the
    // event name, and the coordinate 2 is written as 2.0.
    ASSERT_TRUE(emitter.send_to("main", desktop::events::kFileDrag, "drop", {{"/tmp/a"}, {1.5, 2}}));
    const std::vector<Sent> expected = {
        {"", "ssh-auth-notice", R"({"host":"server.test","port":22,"text":"Touch your key","done":null})"},
        {"", "ssh-exit-c1", "null"},
        {"", "ssh-exit-c1", "3"},
        {"", "pty-exit-t1", R"({"code":130})"},
        {"", "vnc-status-d1", R"({"state":"closed","reason":"bye"})"},
        {"", "transfer-complete-x1", "null"},
        {"", "ssh-auth-prompt-closed", R"("p1")"},
        {"", "ssh-key-refused-notice", R"({"host":"h","fingerprint":"SHA256:abc","via":"password"})"},
        {"main", "mcp-confirm-request",
         R"({"promptId":"p2","sessionId":"s1","host":"","command":"ls","rationale":"","references":["a"],)"
         R"("rollback":null,"agentName":"agent","danger":"Benign","dangerReason":null})"},
        {"main", "tauri://drag-drop", R"({"paths":["/tmp/a"],"position":{"x":1.5,"y":2.0}})"},
    };
    // A wrong count has to stop the test here, since the loop indexes sent by the length of
    // expected.
    ASSERT_EQ(emitter.sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(emitter.sent[i].window, expected[i].window) << i;
        EXPECT_EQ(emitter.sent[i].name, expected[i].name) << i;
        EXPECT_EQ(emitter.sent[i].payload, expected[i].payload) << i;
    }
    // A sink made without a function reports failure instead of throwing, so a sender can do
    // without a listener.
    EXPECT_FALSE(records::EventSink().send(vault::events::kSynced, "v1"));  // nobody to tell
}

}  // namespace
}  // namespace quorv::ipc::events
