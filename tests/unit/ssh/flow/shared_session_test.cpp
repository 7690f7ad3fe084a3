// Sessions over a shared master, up to the point where a real connection would open the channel:
// which modes look for a master, the confirmation question and its refusal, and a master that
// cannot open a session.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>

#include "fakes.hpp"
#include "ssh/control/masters.hpp"
#include "ssh/flow/sharing.hpp"
#include "ssh/flow/terminal.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::flow {
namespace {

using sshconf::ControlMasterMode;

// Registered masters and requests both use this path, so a lookup meets the master whatever its
// destination; the key then decides whether it fits.
constexpr const char* kPath = "/tmp/quorv-cm-test";

// `env` holds plain pointers to the other members, so they must outlive it; being declared last,
// it is destroyed first. The tests that go through `shared` all get an empty optional back, so
// they judge the flow by the captured log, the recorded questions and the call counters.
class SharedSessionTest : public ::testing::Test {
  protected:
    SharedSessionTest() {
        // The capture is reached through a global accessor, so lines left by an earlier test would
        // be counted in this one.
        quorv::test::LogCapture::get().clear();
        env.connect.prompter = &prompter;
        env.channels = &channels;
        env.sessions = &sessions;
        env.masters = &masters;
    }

    // The mixed-case default host lets a test tell the requested spelling, which questions and log
    // lines show, from the lower-cased one in a master's key.
    TerminalRequest request(ControlMasterMode mode, std::string user = "alice",
                            std::string host = "example.ORG") {
        auto options = std::make_shared<sshconf::SessionOptions>();
        options->control_sharing = sshconf::ControlSharing{kPath, mode, std::nullopt};
        TerminalRequest r;
        r.connection = {"conn-1", std::move(host), std::move(user), 22};
        r.options = options;
        return r;
    }
    // `mode` is the master's own mode, which decides whether its use must be confirmed; a request
    // carries its mode separately, in another enum type. `key` names the destination the master is
    // connected to.
    void add_master(control::ControlMasterMode mode, std::string key) {
        masters.add(io.get_executor(),
                    control::ControlSettings{kPath, mode, control::ControlPersist::forever()}, master, {},
                    std::move(key));
    }
    // The tests look at the outer optional: empty means no shared session came of it and
    // connecting goes on anew. A session or an error would sit in the Result inside.
    std::optional<Result<LiveSession>> shared(const TerminalRequest& r) {
        return rt.block_on(start_shared_session(env, r));
    }

    runtime::Runtime rt{2, 2};
    boost::asio::io_context io;
    control::ControlMasterRegistry masters{
        [](control::ControlMasterRegistry&, const boost::asio::any_io_executor&) {}};
    std::shared_ptr<SharedConnection> master = test::fake_shared();
    test::ScriptedPrompter prompter;
    test::CountingChannels channels;
    test::CountingSessions sessions;
    FlowEnv env;
};

TEST_F(SharedSessionTest, OnlyNoAutoAndAutoaskLookForAMaster) {
    // A master of another destination at the same ControlPath: every lookup warns about it.
    add_master(control::ControlMasterMode::yes, control::control_master_key("bob", "example.org", 22));
    const std::pair<ControlMasterMode, bool> cases[] = {
        {ControlMasterMode::no, true},      {ControlMasterMode::automatic, true},
        {ControlMasterMode::autoask, true}, {ControlMasterMode::yes, false},
        {ControlMasterMode::ask, false},
    };
    for (const auto& [mode, looks] : cases) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Without this the counts would add up over the loop: the third case would find 3 warnings
        // instead of 1.
        quorv::test::LogCapture::get().clear();
        EXPECT_FALSE(shared(request(mode)).has_value());
        // The result is empty for all five modes, so the warning is the sign that a lookup took
        // place: 1 line for `no`, 0 for `yes`.
        EXPECT_EQ(quorv::test::LogCapture::get().count("belongs to a connection to bob@example.org:22"),
                  looks ? 1u : 0u);
    }
    TerminalRequest no_path = request(ControlMasterMode::automatic);
    auto options = std::make_shared<sshconf::SessionOptions>();
    // `automatic` did look for a master in the loop above, so the absent path alone accounts for
    // the silence here.
    options->control_sharing =
        sshconf::ControlSharing{std::nullopt, ControlMasterMode::automatic, std::nullopt};
    no_path.options = options;
    quorv::test::LogCapture::get().clear();
    EXPECT_FALSE(shared(no_path).has_value());
    EXPECT_EQ(quorv::test::LogCapture::get().count("belongs to a connection"), 0u);
    EXPECT_EQ(prompter.questions().size(), 0u);
}

TEST_F(SharedSessionTest, AnAskingMasterIsConfirmedFirstAndARefusalConnectsAnew) {
    // Registered for the host in another letter case: the key lower-cases it.
    add_master(control::ControlMasterMode::ask, control::control_master_key("alice", "EXAMPLE.org", 22));
    // No answer at all counts as a refusal, unlike the empty list given further down.
    prompter.answer(std::nullopt);
    EXPECT_FALSE(shared(request(ControlMasterMode::autoask)).has_value());
    auto questions = prompter.questions();
    ASSERT_EQ(questions.size(), 1u);
    // The question shows the host as the request spells it, not as the key holds it. It has no
    // fields, which is why an empty list of answers is enough to accept.
    EXPECT_EQ(
        records::to_json(questions[0]),
        R"({"promptId":"","host":"example.ORG","port":22,"kind":"confirm","title":"Allow shared connection to example.ORG?",)"
        R"("instructions":"","fields":[]})");
    EXPECT_EQ(quorv::test::LogCapture::get().count(
                  "ControlMaster: the shared connection to example.ORG was refused; connecting anew"),
              1u);
    // This line belongs to the accepted path: 0 here, 1 after the second request.
    EXPECT_EQ(quorv::test::LogCapture::get().count("shares the connection"), 0u);
    EXPECT_EQ(channels.calls, 0);

    // An empty answer accepts: the master is used (this fake one cannot open a session).
    prompter.answer(std::vector<std::string>{});
    // The request's mode is `automatic`, yet a question is asked: the master's own `ask` mode
    // calls for it.
    EXPECT_FALSE(shared(request(ControlMasterMode::automatic)).has_value());
    EXPECT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(quorv::test::LogCapture::get().count(
                  "ControlMaster: alice@example.ORG:22 shares the connection at " + std::string(kPath)),
              1u);
    // A master that was accepted but fails to open a session is logged and passed over; the caller
    // gets the empty optional, not the channel error.
    EXPECT_EQ(quorv::test::LogCapture::get().count(
                  "ControlMaster: the master at " + std::string(kPath) +
                  " did not open a session (Channel error: the shared connection has no "
                  "SSH session); connecting anew"),
              1u);
    EXPECT_EQ(sessions.calls, 0);
    // Whatever happened, the master's lock is free again.
    EXPECT_TRUE(master->lock.try_lock().has_value());
}

TEST_F(SharedSessionTest, WithNobodyToAskAnAskingMasterIsNotUsed) {
    // As the master's mode, `autoask` needs a confirmation just as `ask` does.
    add_master(control::ControlMasterMode::autoask, control::control_master_key("alice", "example.org", 22));
    // With no prompter the confirmation cannot be had, and that is treated as a refusal with the
    // same log line, not as consent.
    env.connect.prompter = nullptr;
    EXPECT_FALSE(shared(request(ControlMasterMode::automatic)).has_value());
    EXPECT_EQ(quorv::test::LogCapture::get().count("the shared connection to example.ORG was refused"), 1u);
}

TEST(ControlSettingsOf, PersistAndModeAreCarriedOver) {
    sshconf::SessionOptions options;
    // Options without control sharing give no settings at all, not settings with defaults.
    EXPECT_FALSE(control_settings_of(options).has_value());
    options.control_sharing =
        sshconf::ControlSharing{"/p", ControlMasterMode::autoask, std::chrono::seconds(0)};
    // A persist time of zero seconds means no limit, not an immediate end.
    auto forever = control_settings_of(options);
    ASSERT_TRUE(forever);
    EXPECT_EQ(forever->mode, control::ControlMasterMode::autoask);
    EXPECT_EQ(forever->persist, control::ControlPersist::forever());
    options.control_sharing->persist = std::chrono::seconds(30);
    options.control_sharing->mode = ControlMasterMode::automatic;
    // The settings are worked out from the options on each call, so the changed 30 seconds and
    // mode show up at once.
    EXPECT_EQ(control_settings_of(options)->persist,
              control::ControlPersist::after(std::chrono::seconds(30)));
    EXPECT_EQ(control_settings_of(options)->mode, control::ControlMasterMode::auto_);
    options.control_sharing->persist.reset();
    // An absent persist time differs from a zero one: absent gives `not_held`, 0 s gives
    // `forever`, 30 s gives `after(30 s)`.
    EXPECT_EQ(control_settings_of(options)->persist, control::ControlPersist::not_held());
}

}  // namespace
}  // namespace quorv::ssh::flow
