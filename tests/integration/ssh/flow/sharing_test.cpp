// Connection sharing against a real sshd: a second terminal runs over the first one's connection,
// an asking master is confirmed (and a refusal connects anew), and ControlPersist closes an idle
// master on the sweeper's schedule.
#include <thread>

#include "flow_fixture.hpp"

namespace quorv::ssh::flow::test {
namespace {

using sshconf::ControlMasterMode;
using sshconf::ControlSharing;
using testpeers::Sshd;
using testpeers::SshdOptions;

std::string path_for(const Sshd& sshd) {
    return "/tmp/quorv-flow-cm-" + std::to_string(sshd.port());
}

std::size_t accepted(const Sshd& sshd) {
    return count_lines(sshd.log(), "Accepted password for");
}

bool any_stage(const std::vector<std::string>& events) {
    for (const auto& e : events)
        if (e.starts_with("ssh-connect-stage ")) return true;
    return false;
}

TEST_F(FlowPeerTest, TwoTerminalsToOneHostShareOneConnection) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    ControlSharing sharing{path_for(*sshd), ControlMasterMode::automatic, std::nullopt};

    auto first = connect(request(*sshd, "echo one", sharing));
    ASSERT_TRUE(first) << first.message();
    EXPECT_EQ(output_of(*first), "one\n");
    EXPECT_TRUE(any_stage(events()));
    EXPECT_EQ(LogCapture::get().count("ControlMaster: sessions to ControlPath " + path_for(*sshd) +
                                      " share this connection"),
              1u);

    clear_events();
    auto second = connect(request(*sshd, "echo two", sharing));
    ASSERT_TRUE(second) << second.message();
    EXPECT_EQ(output_of(*second), "two\n");
    EXPECT_EQ(second->handle, first->handle);
    EXPECT_FALSE(any_stage(events()));
    EXPECT_EQ(LogCapture::get().count("ControlMaster: " + std::string(testpeers::kPasswordUser) +
                                      "@127.0.0.1:" + std::to_string(sshd->port()) +
                                      " shares the connection at " + path_for(*sshd)),
              1u);
    EXPECT_EQ(channels.calls, 2);
    EXPECT_EQ(accepted(*sshd), 1u) << sshd->log();

    // Without a ControlPath nothing is shared: a connection of its own.
    auto own = connect(request(*sshd, "echo three"));
    ASSERT_TRUE(own) << own.message();
    EXPECT_NE(own->handle, first->handle);
    EXPECT_EQ(accepted(*sshd), 2u);
}

TEST_F(FlowPeerTest, AnAskingMasterIsConfirmedAndARefusalConnectsAnew) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    const std::string path = path_for(*sshd);
    // ask: looks for no master, registers itself as one that asks.
    auto master =
        connect(request(*sshd, "echo master", ControlSharing{path, ControlMasterMode::ask, std::nullopt}));
    ASSERT_TRUE(master) << master.message();
    ASSERT_EQ(accepted(*sshd), 1u);
    EXPECT_TRUE(prompter.questions().empty());

    prompter.answer(std::nullopt);
    auto refused = connect(
        request(*sshd, "echo refused", ControlSharing{path, ControlMasterMode::autoask, std::nullopt}));
    ASSERT_TRUE(refused) << refused.message();
    EXPECT_EQ(output_of(*refused), "refused\n");
    EXPECT_NE(refused->handle, master->handle);
    EXPECT_EQ(accepted(*sshd), 2u);
    auto questions = prompter.questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, prompts::AuthKind::confirm);
    EXPECT_EQ(questions[0].title, "Allow shared connection to 127.0.0.1?");
    EXPECT_TRUE(questions[0].fields.empty());
    EXPECT_EQ(LogCapture::get().count(
                  "ControlMaster: the shared connection to 127.0.0.1 was refused; connecting anew"),
              1u);
    // The place is taken by the live master: the new connection is not registered.
    EXPECT_EQ(LogCapture::get().count("ControlPath " + path + " already has a master"), 1u);

    prompter.answer(std::vector<std::string>{});
    auto allowed = connect(
        request(*sshd, "echo allowed", ControlSharing{path, ControlMasterMode::automatic, std::nullopt}));
    ASSERT_TRUE(allowed) << allowed.message();
    EXPECT_EQ(output_of(*allowed), "allowed\n");
    EXPECT_EQ(allowed->handle, master->handle);
    EXPECT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(accepted(*sshd), 2u);
}

TEST_F(FlowPeerTest, ControlPersistClosesTheIdleMasterOnTheSweepersSchedule) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    const std::string path = path_for(*sshd);
    ControlSharing sharing{path, ControlMasterMode::automatic, std::chrono::seconds(30)};
    std::weak_ptr<SharedConnection> master;
    {
        auto first = connect(request(*sshd, "echo one", sharing));
        ASSERT_TRUE(first) << first.message();
        master = first->handle;
        // A sweep while the terminal holds the master leaves it alone.
        advance_sweeper(control::kSweepPeriod);
        auto second = connect(request(*sshd, "echo two", sharing));
        ASSERT_TRUE(second) << second.message();
        EXPECT_EQ(second->handle, first->handle);
    }
    // Both terminals have ended; the registry keeps the master. The first idle sweep notes the time.
    advance_sweeper(control::kSweepPeriod);
    for (int i = 0; i < 5; ++i) advance_sweeper(control::kSweepPeriod);  // 25 s idle
    EXPECT_TRUE(masters.contains(path));
    EXPECT_FALSE(master.expired());
    EXPECT_EQ(LogCapture::get().count("ControlPersist: closing the idle master for " + path), 0u);

    // Still there: a third terminal shares it.
    {
        auto third = connect(request(*sshd, "echo three", sharing));
        ASSERT_TRUE(third) << third.message();
        EXPECT_EQ(third->handle, master.lock());
    }
    EXPECT_EQ(accepted(*sshd), 1u);
    // The lookup forgot the idle time: it counts again from the next sweep.
    advance_sweeper(control::kSweepPeriod);
    for (int i = 0; i < 5; ++i) advance_sweeper(control::kSweepPeriod);
    EXPECT_TRUE(masters.contains(path));
    advance_sweeper(control::kSweepPeriod);  // 30 s idle
    EXPECT_FALSE(masters.contains(path));
    EXPECT_EQ(LogCapture::get().count("ControlPersist: closing the idle master for " + path), 1u);
    for (int i = 0; i < 15000 && !master.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(master.expired());

    // The next terminal connects anew.
    auto fresh = connect(request(*sshd, "echo fresh", sharing));
    ASSERT_TRUE(fresh) << fresh.message();
    EXPECT_EQ(accepted(*sshd), 2u);
}

}  // namespace
}  // namespace quorv::ssh::flow::test
