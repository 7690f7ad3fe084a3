// The Passbolt client runner against the stand-in client: the exact command line and environment,
// the isolated-configuration refusal, the output caps, the time limit leaving no process behind,
// the gate of two, start failures and the sign-in failures the client reports.
#include "pwmanager/runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "peers/fake_passbolt.hpp"
#include "pwmanager/runner_output.hpp"
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace quorv::pwmanager {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testpeers::FakePassbolt;
using testpeers::kFakePassboltKey;

constexpr const char* kPassphrase = "correct horse 7!";
// Lower case on purpose: the scenario lists this same id in upper case, and the fetch test asks
// for it in upper case but expects this spelling on the command line.
constexpr const char* kEntryId = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// Baseline settings with which a run succeeds; tests copy them and break or change one thing. The
// blanks around the server address are deliberate: the environment expected later holds the
// address without them.
PasswordManagerSettings runner_settings(PassphraseMode mode = PassphraseMode::Stored) {
    PasswordManagerSettings s;
    s.config.enabled = true;
    s.config.passbolt.server_address = "  https://pb.example.test  ";
    s.config.passbolt.passphrase_mode = mode;
    s.private_key = crypto::SecretBytes::copy_of(std::string_view(kFakePassboltKey));
    // In Ask mode no passphrase is stored, so a test in that mode has to hand one to the run
    // itself.
    if (mode == PassphraseMode::Stored)
        s.passphrase = crypto::SecretBytes::copy_of(std::string_view(kPassphrase));
    return s;
}

json::value scenario_with(std::initializer_list<std::pair<std::string_view, json::value>> extra = {}) {
    json::object o;
    o["passphrase"] = kPassphrase;
    o["server"] = "https://pb.example.test";
    o["private_key"] = kFakePassboltKey;
    json::array entries;
    // Of the three entries, the second has an id that is not a UUID and has to be dropped, so a
    // successful listing yields two entries and not three.
    entries.push_back(json::object{{"ID", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                   {"Name", "web"},
                                   {"Username", "alice"},
                                   {"URI", "https://web.example.test"},
                                   {"FolderParentID", ""}});
    entries.push_back(json::object{{"ID", "not-a-uuid"}, {"Name", "dropped"}});
    entries.push_back(json::object{{"ID", "00000000-0000-4000-8000-000000000001"}, {"Name", "Alpha"}});
    o["entries"] = std::move(entries);
    // The blanks are part of the password. The fetch test expects them back unchanged, unlike
    // those around the server address or the entry id, which are trimmed.
    o["secrets"] = json::object{{kEntryId, "  s3cret pass  "}};
    // Applied last, so an extra member replaces a baseline member of the same name.
    for (auto& [k, v] : extra) o[k] = v;
    return o;
}

class RunnerTest : public ::testing::Test {
  protected:
    RunnerTest() : rt_(2, 2) {
        fake_.set_scenario(scenario_with());
        // Creates the directory but puts nothing at isolated(): a run with the default credentials
        // is refused as soon as anything exists there.
        fs::create_directories(home_.data_dir() / "pwmanager");
    }

    CliRunnerOptions options(std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/home/someone"}) {
        CliRunnerOptions o;
        o.environment = [env] { return env; };
        const fs::path program = fake_.program();
        o.locate = [program](const std::optional<std::string>&) -> Result<fs::path> { return program; };
        return o;
    }

    // Blocks the test thread until the outcome is there, which keeps the referenced settings and
    // the passphrase pointer valid for the whole coroutine. A null passphrase means the caller has
    // none to offer, as when the user enters nothing in Ask mode.
    CliOutcome run(CliRunner& runner, const PasswordManagerSettings& settings, CliOperation op,
                   const crypto::SecretBytes* passphrase = nullptr) {
        return rt_.block_on(run_passbolt_cli(runner, home_.data_dir(), settings, std::move(op), passphrase));
    }

    // Asks the same function the application offers for this path, so the tests check that the
    // path is passed on and kept empty, not how it is spelled.
    fs::path isolated() const { return isolated_config_path(home_.data_dir()); }

    test::TempHome home_;
    FakePassbolt fake_;
    runtime::Runtime rt_;
};

// Turns the recorded environment into a map, so the order of the variables does not matter while a
// missing or surplus one still fails the comparison. Keys are case-sensitive: PATH and Path stay
// two entries.
std::map<std::string, std::string> env_of(const testpeers::FakePassboltRun& run) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : run.env) out[std::string(k)] = std::string(v.as_string());
    return out;
}

TEST_F(RunnerTest, ListingStartsWithTheExactCommandLineAndAFilteredEnvironment) {
    // A mix of variables to keep and to drop. PATH, Path, HOME and https_proxy must come through.
    // The inherited USERPASSWORD and SERVERADDRESS must give way to the values from the settings,
    // and the inherited MFATOTPTOKEN must vanish because no MFA is set. The name with bytes that
    // are not valid UTF-8 must be dropped without upsetting the run.
    CliRunner runner(
        options({"PATH=/usr/bin:/bin", "Path=/odd/path", "HOME=/home/someone", "PATHEXT=.COM;.EXE",
                 "USERPASSWORD=inherited-secret", "SERVERADDRESS=https://evil.test", "DEBUG=true",
                 "https_proxy=http://127.0.0.1:3128", "LANG=C.UTF-8", "\xff\xfePATH=bad-name",
                 "MFATOTPTOKEN=inherited-totp"}));
    const PasswordManagerSettings settings = runner_settings();
    CliOutcome out = run(runner, settings, CliOperation::list_entries());
    ASSERT_EQ(out.kind, CliOutcomeKind::output) << out.message;

    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The comparison covers order as well as content. The 60s come from the default timeout, since
    // runner_settings() leaves that setting alone.
    const std::vector<std::string> expected_args = {"list",
                                                    "resource",
                                                    "--json",
                                                    "-c",
                                                    "id",
                                                    "-c",
                                                    "name",
                                                    "-c",
                                                    "username",
                                                    "-c",
                                                    "uri",
                                                    "-c",
                                                    "folder_parent_id",
                                                    "--debug=false",
                                                    "--tlsSkipVerify=false",
                                                    "--timeout=60s",
                                                    "--config",
                                                    isolated().string(),
                                                    "--mfaMode=none"};
    EXPECT_EQ(runs[0].argv, expected_args);
    // Compared as a whole, so a variable that slips through the filter fails the test even if
    // nobody thought of naming it here.
    const std::map<std::string, std::string> expected_env = {
        {"PATH", "/usr/bin:/bin"},
        {"Path", "/odd/path"},
        {"HOME", "/home/someone"},
        {"https_proxy", "http://127.0.0.1:3128"},
        {"SERVERADDRESS", "https://pb.example.test"},
        {"USERPRIVATEKEY", kFakePassboltKey},
        {"USERPASSWORD", kPassphrase},
    };
    EXPECT_EQ(env_of(runs[0]), expected_env);
    // The client led a process group of its own.
    EXPECT_EQ(runs[0].pgid, runs[0].pid);
    // The path is named after --config, yet nothing may exist there, not even after the run;
    // otherwise the next run would be refused.
    EXPECT_FALSE(fs::exists(isolated()));
}

TEST_F(RunnerTest, TheClientInheritsOnlyItsThreeStandardDescriptors) {
    // Deliberately without close-on-exec, and numbered above anything the client opens itself.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // F_DUPFD returns the lowest free descriptor from 200 up, hence the check for at least 200 and
    // not for equality. The duplicate has close-on-exec cleared, so a started program would
    // inherit it unless the runner prevents that.
    const int leaky = ::fcntl(opened, F_DUPFD, 200);
    ::close(opened);
    ASSERT_GE(leaky, 200);
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    CliOutcome out = run(runner, settings, CliOperation::version());
    ::close(leaky);
    ASSERT_EQ(out.kind, CliOutcomeKind::output) << out.message;
    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    // Standard input, output and error, and the one the client opened to list them.
    EXPECT_LE(runs[0].fds.size(), 4u);
    // The size limit alone would not be enough: descriptors 0, 1, 2 and the leaked one also make
    // four.
    EXPECT_EQ(std::count(runs[0].fds.begin(), runs[0].fds.end(), leaky), 0);
}

TEST_F(RunnerTest, VersionCarriesNoCredentialsAndIsParsed) {
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    CliOutcome out = run(runner, settings, CliOperation::version());
    ASSERT_EQ(out.kind, CliOutcomeKind::output) << out.message;
    // The raw output is parsed here, so the test covers the output reaching the caller as well as
    // the parser finding the version in it.
    EXPECT_EQ(parse_cli_version(out.output.view()), std::optional<std::string>("v0.4.2"));
    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The settings hold a server, key and passphrase, but a version check needs none of them: no
    // --config, --timeout or --mfaMode flag, and below, an environment with just the two inherited
    // variables.
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{"--version", "--debug=false"}));
    EXPECT_EQ(env_of(runs[0]),
              (std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/someone"}}));
}

TEST_F(RunnerTest, CliConfigCredentialsPassOnlyTheOperationAndCommonFlags) {
    json::value scenario = scenario_with();
    scenario.as_object()["cli_config"] = json::object{{"serverAddress", "https://pb.example.test"},
                                                      {"userPrivateKey", kFakePassboltKey},
                                                      {"userPassword", kPassphrase}};
    fake_.set_scenario(scenario);
    // The isolated path is ignored with the client's own configuration.
    fs::create_directories(isolated());
    CliRunner runner(options());
    PasswordManagerSettings settings = runner_settings();
    settings.config.passbolt.credentials = PassboltCredentials::CliConfig;
    // Server and key are removed to show that they are not required in this mode. With the default
    // credentials the same gaps end in a failure before any start, as
    // CommandLineProblemsAreToldBeforeAnyRun shows.
    settings.config.passbolt.server_address.clear();
    settings.private_key.reset();
    // Below the lower bound: 5 is raised to 10, which gives --timeout=10s in the expected
    // arguments.
    settings.config.passbolt.timeout_secs = 5;
    auto listed = rt_.block_on(passbolt_list_entries(runner, home_.data_dir(), settings, nullptr));
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(listed->size(), 2u);
    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv,
              (std::vector<std::string>{"list", "resource", "--json", "-c", "id", "-c", "name", "-c",
                                        "username", "-c", "uri", "-c", "folder_parent_id", "--debug=false",
                                        "--tlsSkipVerify=false", "--timeout=10s"}));
    // The stored passphrase is still in the settings, so this shows that it is held back in this
    // mode and not merely absent.
    EXPECT_EQ(env_of(runs[0]).count("USERPASSWORD"), 0u);
}

TEST_F(RunnerTest, AnythingAtTheIsolatedPathRefusesEveryRun) {
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    const std::string expected = "Passbolt: " + isolated().string() +
                                 " exists, but Quorv keeps that path empty so the CLI reads no configuration "
                                 "file. Remove it and try again.";
    // Three things that can occupy the path: a directory, an empty file and a symbolic link to
    // nowhere. The link is the tricky one: a check that follows links, as fs::exists does, would
    // take the path for free.
    for (int kind = 0; kind < 3; ++kind) {
        std::error_code ignored;
        // Clears what the previous round left. For a symbolic link, remove_all deletes the link
        // itself; the error code keeps an empty path in the first round from mattering.
        fs::remove_all(isolated(), ignored);
        if (kind == 0) fs::create_directories(isolated());
        if (kind == 1) test::write_file(isolated(), "");
        if (kind == 2) fs::create_symlink(home_.root() / "nowhere", isolated());
        // The version check is refused too, although its command line does not name the path.
        for (const CliOperation& op : {CliOperation::version(), CliOperation::list_entries()}) {
            CliOutcome out = run(runner, settings, op);
            EXPECT_EQ(out.kind, CliOutcomeKind::failed);
            EXPECT_EQ(out.message, expected) << kind;
        }
    }
    EXPECT_TRUE(fake_.runs().empty());
}

TEST_F(RunnerTest, CommandLineProblemsAreToldBeforeAnyRun) {
    struct Case {
        const char* what;
        std::function<void(PasswordManagerSettings&)> change;
        std::string message;
    };
    // Each row spoils otherwise valid settings, so the message can be traced to that one change.
    // An empty key has to be treated like a missing one, and an address made of blanks like none.
    const std::vector<Case> cases = {
        {"blank server", [](auto& s) { s.config.passbolt.server_address = " \t "; },
         "Passbolt: no server address is set. Set it in Settings → Password managers."},
        {"no key", [](auto& s) { s.private_key.reset(); },
         "Passbolt: no private key is stored. Add it in Settings → Password managers."},
        {"empty key", [](auto& s) { s.private_key = crypto::SecretBytes(); },
         "Passbolt: no private key is stored. Add it in Settings → Password managers."},
        {"no stored passphrase", [](auto& s) { s.passphrase.reset(); },
         "Passbolt: no passphrase is stored. Add it in Settings → Password managers."},
        {"ask without answer",
         [](auto& s) {
             // Here neither a stored nor a typed passphrase exists. The row after this one keeps
             // the stored passphrase and must fail the same way, because Ask mode may not fall
             // back on it.
             s.config.passbolt.passphrase_mode = PassphraseMode::Ask;
             s.passphrase.reset();
         },
         "Passbolt: the passphrase was not entered."},
        {"ask ignores a stored one", [](auto& s) { s.config.passbolt.passphrase_mode = PassphraseMode::Ask; },
         "Passbolt: the passphrase was not entered."},
        {"totp without secret", [](auto& s) { s.config.passbolt.mfa_mode = MfaMode::TotpSecret; },
         "Passbolt: MFA is set to TOTP but no TOTP secret is stored. Add it in Settings → Password "
         "managers."},
    };
    CliRunner runner(options());
    for (const Case& c : cases) {
        // Fresh settings for each case, so that changes do not add up from row to row.
        PasswordManagerSettings settings = runner_settings();
        c.change(settings);
        CliOutcome out = run(runner, settings, CliOperation::list_entries());
        EXPECT_EQ(out.kind, CliOutcomeKind::failed) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what;
    }
    // The messages come from checks made ahead of the start: not one of the cases launched the
    // client.
    EXPECT_TRUE(fake_.runs().empty());
}

TEST_F(RunnerTest, AskModeUsesTheCallersPassphraseAndTotpGoesIntoTheEnvironment) {
    fake_.set_scenario(scenario_with({{"mfa", "totp"}, {"totp_secret", "JBFHX9CSUMMI2IFV"}}));
    CliRunner runner(options());
    PasswordManagerSettings settings = runner_settings(PassphraseMode::Ask);
    settings.config.passbolt.mfa_mode = MfaMode::TotpSecret;
    // Above the upper bound: 1000 is lowered to 300, which gives --timeout=300s below.
    settings.config.passbolt.timeout_secs = 1000;
    settings.totp_secret = crypto::SecretBytes::copy_of(std::string_view("JBFHX9CSUMMI2IFV"));
    const crypto::SecretBytes typed = crypto::SecretBytes::copy_of(std::string_view(kPassphrase));
    // The id is given with blanks around it and in upper case; it must reach the command line
    // trimmed and in lower case, equal to kEntryId.
    auto password = rt_.block_on(passbolt_fetch_password(runner, home_.data_dir(), settings,
                                                         " 6F9619FF-8B86-D011-B42D-00C04FC964FF ", &typed));
    ASSERT_TRUE(password) << password.error().message;
    EXPECT_EQ(password->view(), "  s3cret pass  ");
    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv,
              (std::vector<std::string>{"get", "resource", std::string("--id=") + kEntryId, "--json",
                                        "--debug=false", "--tlsSkipVerify=false", "--timeout=300s",
                                        "--config", isolated().string(), "--mfaMode=noninteractive-totp"}));
    // Secrets travel in the environment; the exact argument list above shows that neither the TOTP
    // secret nor the passphrase appears on the command line. at() throws if the variable is
    // missing, which fails the test.
    EXPECT_EQ(env_of(runs[0]).at("MFATOTPTOKEN"), "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(env_of(runs[0]).at("USERPASSWORD"), kPassphrase);
}

TEST_F(RunnerTest, ClientFailuresBecomeTheirSentences) {
    CliRunner runner(options());
    // A wrong passphrase is the one failure told apart.
    PasswordManagerSettings wrong = runner_settings();
    wrong.passphrase = crypto::SecretBytes::copy_of(std::string_view("wrong"));
    // The listing function turns the runner's outcome into an error. is_key_unlock_failure() must
    // still recognise the cause there, so that a caller can tell it from other failures without
    // comparing texts.
    auto listed = rt_.block_on(passbolt_list_entries(runner, home_.data_dir(), wrong, nullptr));
    ASSERT_FALSE(listed);
    EXPECT_TRUE(is_key_unlock_failure(listed.error()));
    EXPECT_EQ(listed.error().message,
              "Passbolt: could not unlock the private key: wrong passphrase, or not a valid Passbolt key.");

    // An entry the server does not have.
    const PasswordManagerSettings settings = runner_settings();
    // A well-formed id that the scenario has no secret for: it passes the id check and the refusal
    // comes from the client.
    auto missing = rt_.block_on(passbolt_fetch_password(runner, home_.data_dir(), settings,
                                                        "00000000-0000-4000-8000-0000000000ff", nullptr));
    ASSERT_FALSE(missing);
    EXPECT_FALSE(is_key_unlock_failure(missing.error()));
    EXPECT_EQ(missing.error().message,
              "Passbolt: entry not found. It may have been deleted, or it is no longer shared with you.");

    // A bad id never reaches the client.
    const std::size_t before = fake_.runs().size();
    auto bad = rt_.block_on(passbolt_fetch_password(runner, home_.data_dir(), settings, "7f3c", nullptr));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Passbolt: '7f3c' is not a Passbolt entry id");
    EXPECT_EQ(fake_.runs().size(), before);

    // Error output over its cap counts as empty.
    fake_.set_scenario(scenario_with({{"list_op", json::object{{"stderr_bytes", 100000}, {"exit", 1}}}}));
    // The client exits with 1 after 100000 bytes of error output. The message is the same one the
    // "empty" row gets in EveryErrorPhraseOfTheClientGetsItsSentence: oversized text is discarded,
    // not cut short and shown.
    CliOutcome noisy = run(runner, settings, CliOperation::list_entries());
    EXPECT_EQ(noisy.kind, CliOutcomeKind::failed);
    EXPECT_EQ(noisy.message, "Passbolt: the CLI failed without saying why.");
}

TEST_F(RunnerTest, StandardOutputIsCappedAtExactly32MiB) {
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    // 32 * 1024 * 1024 = 33554432 bytes, exactly the cap, must still be accepted. One byte more,
    // in the second half of the test, must not.
    fake_.set_scenario(scenario_with({{"list_op", json::object{{"stdout_bytes", 33554432}}}}));
    CliOutcome exact = run(runner, settings, CliOperation::list_entries());
    ASSERT_EQ(exact.kind, CliOutcomeKind::output) << exact.message;
    EXPECT_EQ(exact.output.size(), 33554432u);
    // The buffer may not reserve more than the cap either. Growth by plain doubling could
    // overshoot it, and would pass a check of the size alone.
    EXPECT_LE(exact.output.capacity(), 33554432u);
    auto parsed = parse_list_output(exact.output.view());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->empty());

    fake_.set_scenario(scenario_with({{"list_op", json::object{{"stdout_bytes", 33554433}}}}));
    CliOutcome over = run(runner, settings, CliOperation::list_entries());
    EXPECT_EQ(over.kind, CliOutcomeKind::failed);
    EXPECT_EQ(over.message, "Passbolt: the CLI printed more than Quorv accepts.");
    // Read to its end all the same: the client was not left blocked on a full pipe.
    EXPECT_EQ(fake_.finished_runs(), 2u);
}

TEST_F(RunnerTest, TimeLimitEndsTheClientAndWhatItStarted) {
    CliRunnerOptions o = options();
    // Replaces the computed limit of 70 seconds so the test does not have to wait that long. It
    // must leave enough time for the client to record its start and launch its own child, since
    // both are looked up afterwards.
    o.limits.limit_override = std::chrono::milliseconds(1500);
    CliRunner runner(std::move(o));
    const PasswordManagerSettings settings = runner_settings();
    fake_.set_scenario(scenario_with({{"list_op", json::object{{"grandchild", true}, {"hang", true}}}}));
    // The client never answers: only the shortened limit can end this run.
    CliOutcome out = run(runner, settings, CliOperation::list_entries());
    EXPECT_EQ(out.kind, CliOutcomeKind::failed);
    // The message names the limit that follows from the setting, 60 + 10 = 70 seconds, and not the
    // override of 1.5 seconds.
    EXPECT_EQ(out.message, "Passbolt: no answer within 70 seconds.");
    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto grandchild = fake_.grandchild();
    ASSERT_TRUE(grandchild);
    // Both gone at once: the client is reaped by the runner; the orphaned grandchild by init.
    for (int i = 0; i < 1500 && testpeers::process_alive(*grandchild); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // At most 1500 rounds of 20 ms, about 30 seconds, are spent waiting for the grandchild. The
    // client gets no wait of its own.
    EXPECT_FALSE(testpeers::process_alive(runs[0].pid));
    EXPECT_FALSE(testpeers::process_alive(*grandchild));
    // No end was recorded: the client was stopped while hanging and did not finish by itself.
    EXPECT_FALSE(runs[0].end);
}

TEST_F(RunnerTest, AProcessTheClientLeftBehindEndsWithTheRun) {
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    // Without "hang" the client ends normally and its output counts, but the process it started is
    // still there. A successful run has to clear that up as well.
    fake_.set_scenario(scenario_with({{"list_op", json::object{{"grandchild", true}}}}));
    CliOutcome out = run(runner, settings, CliOperation::list_entries());
    ASSERT_EQ(out.kind, CliOutcomeKind::output) << out.message;
    const auto grandchild = fake_.grandchild();
    ASSERT_TRUE(grandchild);
    for (int i = 0; i < 1500 && testpeers::process_alive(*grandchild); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(testpeers::process_alive(*grandchild));
}

TEST_F(RunnerTest, DroppingARunEndsTheClient) {
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    fake_.set_scenario(scenario_with({{"list_op", json::object{{"hang", true}}}}));
    // The lambda is called on the spot, and its closure lives until the end of the full
    // expression. As block_on() returns within that expression, the captured references stay valid
    // while the coroutine runs.
    auto dropped = rt_.block_on([&]() -> boost::asio::awaitable<bool> {
        auto one =
            run_passbolt_cli(runner, home_.data_dir(), settings, CliOperation::list_entries(), nullptr);
        auto finished = co_await runtime::with_deadline(std::chrono::milliseconds(1500), std::move(one));
        // An empty result means the deadline came first and the unfinished run was dropped, the
        // case this test is about.
        co_return !finished.has_value();
    }());
    EXPECT_TRUE(dropped);
    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    // There is no waiting loop here, so the client must be gone by the time the drop has
    // completed.
    EXPECT_FALSE(testpeers::process_alive(runs[0].pid));
    // The permit came back.
    EXPECT_EQ(runner.gate().available(), 2u);
}

TEST_F(RunnerTest, AtMostTwoListingsRunAtOnceAndVersionChecksDoNotWait) {
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    // Listings wait for "release" beside the client: until the test writes it, both permits stay taken.
    fake_.set_scenario(scenario_with({{"list_op", json::object{{"wait_for", "release"}}}}));
    // Counts recorded listings by their first argument, so the version check, which starts with
    // --version, does not distort the number.
    const auto listings_started = [&] {
        std::size_t n = 0;
        for (const auto& r : fake_.runs())
            if (!r.argv.empty() && r.argv[0] == "list") ++n;
        return n;
    };
    // Sized in advance: each coroutine writes to its own element and the vector never reallocates
    // while they run.
    std::vector<CliOutcome> outs(3);
    std::optional<CliOutcome> version_outcome;
    std::size_t listings_at_version = 0;
    // Starts at -1 so that a value never taken cannot pass for the expected 0.
    int done_at_version = -1;
    rt_.block_on([&]() -> boost::asio::awaitable<void> {
        auto ex = co_await boost::asio::this_coro::executor;
        // Raised by three detached coroutines and read by this one. Being atomic, it holds
        // whichever runtime thread each of them resumes on.
        std::atomic<int> done{0};
        // The result is stored before the counter goes up, so done == 3 means that all three
        // outcomes are in place. The closure and the counter live in this coroutine's frame, which
        // therefore must not end before the listings do.
        auto keep = [&](boost::asio::awaitable<CliOutcome> op, int i) -> boost::asio::awaitable<void> {
            outs[static_cast<std::size_t>(i)] = co_await std::move(op);
            ++done;
        };
        for (int i = 0; i < 3; ++i)
            boost::asio::co_spawn(ex,
                                  keep(run_passbolt_cli(runner, home_.data_dir(), settings,
                                                        CliOperation::list_entries(), nullptr),
                                       i),
                                  boost::asio::detached);
        boost::asio::steady_timer t(ex);
        // Wait until two listings have really started; before that a permit could still be free
        // and the version check would prove nothing.
        while (listings_started() < 2) {
            t.expires_after(std::chrono::milliseconds(20));
            co_await t.async_wait(boost::asio::use_awaitable);
        }
        // Both permits are held by listings that cannot end: a version check that waited for one
        // would never answer (the deadline turns that into a failure instead of a hang).
        auto version = co_await runtime::with_deadline(
            std::chrono::seconds(60),
            run_passbolt_cli(runner, home_.data_dir(), settings, CliOperation::version(), nullptr));
        if (version) version_outcome = std::move(*version);
        // Both numbers are taken before "release" is written. Afterwards a listing may end and the
        // third may start, and the expected values 2 and 0 would no longer hold.
        listings_at_version = listings_started();
        done_at_version = done.load();
        // The file stays in place, so the third listing, which starts later, finds it at once and
        // ends too.
        std::ofstream(fake_.dir() / "release").put('\n');
        // Since the listings are detached, this loop is the one thing that keeps the frame, with
        // keep and done in it, alive until they are through.
        while (done < 3) {
            t.expires_after(std::chrono::milliseconds(50));
            co_await t.async_wait(boost::asio::use_awaitable);
        }
    }());
    ASSERT_TRUE(version_outcome.has_value()) << "the version check waited for a permit";
    EXPECT_EQ(version_outcome->kind, CliOutcomeKind::output) << version_outcome->message;
    EXPECT_EQ(done_at_version, 0);
    EXPECT_EQ(listings_at_version, 2u) << "a third listing ran beside the first two";
    for (const auto& o : outs) EXPECT_EQ(o.kind, CliOutcomeKind::output) << o.message;
    std::vector<testpeers::FakePassboltRun> lists;
    for (const auto& r : fake_.runs())
        if (!r.argv.empty() && r.argv[0] == "list") lists.push_back(r);
    ASSERT_EQ(lists.size(), 3u);
    // Ordered by start time, because the order of spawning does not settle which listing starts
    // first. If the first two end at 5.0 and 5.2, the third must start at 4.99 or later; the 0.01
    // allows for slightly uneven time stamps.
    std::sort(lists.begin(), lists.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    // The third started only once one of the first two had ended.
    EXPECT_GE(lists[2].start, std::min(*lists[0].end, *lists[1].end) - 0.01);
}

TEST_F(RunnerTest, TheClientStartsInAGroupOfItsOwnWithEverySignalAtItsDefault) {
    // An ignored signal a careless start would hand on; the C library's own two internal signals
    // (32 and 33) are left out of the ignored set.
    const sighandler_t old_usr2 = ::signal(SIGUSR2, SIG_IGN);
    const fs::path client = home_.root() / "bin" / "passbolt";
    const fs::path seen = home_.root() / "seen";
    // The script writes three lines for the test to read: its process id and group, its mask of
    // blocked signals, and its ignored signals as a number. In these masks signal n is bit n - 1,
    // so 0x180000000 (bits 31 and 32) removes signals 32 and 33. An inherited SIGUSR2, where it is
    // signal 12, would show up as 2048.
    test::write_file(
        client,
        "#!/bin/sh\n{ echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ')\"; grep '^SigBlk:' /proc/self/status\n"
        "  echo \"ignored $(( 0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status) & "
        "~0x180000000 ))\"; } > '" +
            seen.string() + "'\n");
    ::chmod(client.c_str(), 0700);
    CliRunnerOptions own = options();
    own.locate = [client](const std::optional<std::string>&) -> Result<fs::path> { return client; };
    CliRunner runner(std::move(own));
    const PasswordManagerSettings settings = runner_settings();
    // The outcome does not matter here, since the script reports through its file. The old signal
    // handler is restored straight after, ahead of the checks, so a failure cannot leave the
    // signal ignored for later tests.
    run(runner, settings, CliOperation::version());
    ::signal(SIGUSR2, old_usr2);
    std::ifstream in(seen);
    std::string ids, blocked, ignored;
    std::getline(in, ids);
    std::getline(in, blocked);
    std::getline(in, ignored);
    const std::string pid = ids.substr(0, ids.find(' '));
    // The line reads "pid group", so it equals the pid written twice only if the client leads its
    // own group. An empty file fails as well, because a lone blank is expected then.
    EXPECT_EQ(ids, pid + " " + pid);
    // Sixteen zeros: no signal is blocked in the started client.
    EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
    EXPECT_EQ(ignored, "ignored 0");
}

TEST_F(RunnerTest, StartFailuresAreTold) {
    CliRunnerOptions missing = options();
    const fs::path nowhere = home_.root() / "bin" / "passbolt";
    // The lookup succeeds with a path where nothing exists, so the failure arises when starting
    // the program and not when looking for it.
    missing.locate = [nowhere](const std::optional<std::string>&) -> Result<fs::path> { return nowhere; };
    CliRunner runner(std::move(missing));
    const PasswordManagerSettings settings = runner_settings();
    CliOutcome out = run(runner, settings, CliOperation::list_entries());
    EXPECT_EQ(out.kind, CliOutcomeKind::failed);
    EXPECT_TRUE(out.message.starts_with("Passbolt: the passbolt CLI was not found. Install go-passbolt-cli"))
        << out.message;

    // Now the file exists at the same path but has no execute permission, which gives the second
    // kind of start failure with the same runner.
    test::write_file(nowhere, "#!/bin/sh\n");
    ::chmod(nowhere.c_str(), 0600);
    CliOutcome denied = run(runner, settings, CliOperation::version());
    EXPECT_EQ(denied.message, "Passbolt: could not start the CLI: Permission denied");
    // The failed listing must have given its permit back. The version check does not wait for one,
    // so it is the listing that this line covers.
    EXPECT_EQ(runner.gate().available(), 2u);
}

TEST_F(RunnerTest, TheApplicationsCheckVetsTheConfiguredClient) {
    CliRunnerOptions o = options();
    // Without the hook, the runner falls back on the application's own check, which works on the
    // cli_path set below.
    o.locate = nullptr;
    CliRunner runner(std::move(o));
    PasswordManagerSettings settings = runner_settings();
    settings.config.passbolt.cli_path = fake_.program().string();
    CliOutcome out = run(runner, settings, CliOperation::version());
    ASSERT_EQ(out.kind, CliOutcomeKind::output) << out.message;

    // A client others may replace is never started.
    ::chmod(fake_.dir().c_str(), 0777);
    // The settings and the client file are unchanged; only its directory is now writable by
    // everyone, which is enough for others to swap the file. The mode is put back before the
    // checks so that later steps find the directory as it was.
    CliOutcome unsafe = run(runner, settings, CliOperation::version());
    ::chmod(fake_.dir().c_str(), 0700);
    EXPECT_EQ(unsafe.kind, CliOutcomeKind::failed);
    EXPECT_TRUE(unsafe.message.starts_with("Passbolt: ")) << unsafe.message;
    // The one run is the accepted version check from the first half.
    EXPECT_EQ(fake_.runs().size(), 1u);
}

// Takes pointers, and the path by value, because the spawned coroutine outlives the call that
// creates it. Whoever spawns it must keep the runner and the settings alive until the process ends
// or the run is over.
boost::asio::awaitable<void> run_and_forget(CliRunner* runner, fs::path data_dir,
                                            const PasswordManagerSettings* settings) {
    CliOutcome ignored =
        co_await run_passbolt_cli(*runner, data_dir, *settings, CliOperation::list_entries(), nullptr);
    (void)ignored;
}

TEST_F(RunnerTest, TheClientEndsWithQuorv) {
    fake_.set_scenario(scenario_with({{"list_op", json::object{{"hang", true}}}}));
    // Only the forking thread exists in the child, so the fixture's runtime has no working threads
    // there. That is why the child builds a runtime of its own and leaves rt_ alone.
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        // A stand-in for the application: its own runtime and runner, then an abrupt end.
        runtime::Runtime rt(1, 1);
        CliRunner runner(options());
        const PasswordManagerSettings settings = runner_settings();
        rt.spawn(run_and_forget(&runner, home_.data_dir(), &settings));
        // The child must not end before the client has recorded its start, or there would be
        // nothing to observe. _exit() then skips destructors and exit handlers, so the runner gets
        // no chance to stop the client itself. Exit code 1 reports that the client never started.
        for (int i = 0; i < 1500 && fake_.runs().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::_exit(fake_.runs().empty() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto runs = fake_.runs();
    ASSERT_EQ(runs.size(), 1u);
    // The client was a child of the process that has just ended, so the test cannot wait for it
    // with waitpid() and polls for up to about 30 seconds instead.
    for (int i = 0; i < 1500 && testpeers::process_alive(runs[0].pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(testpeers::process_alive(runs[0].pid));
}

TEST_F(RunnerTest, EveryErrorPhraseOfTheClientGetsItsSentence) {
    CliRunner runner(options());
    const PasswordManagerSettings settings = runner_settings();
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"server_missing", "no server address is configured. Set it in Settings → Password managers."},
        {"key_missing", "no private key is configured. Add it in Settings → Password managers."},
        {"password_missing",
         "no passphrase is configured (the CLI asked for one). Add it in Settings → Password managers."},
        {"wrong_passphrase",
         "could not unlock the private key: wrong passphrase, or not a valid Passbolt key."},
        {"bad_key", "the private key could not be read: is it the armored key from Passbolt's recovery kit?"},
        {"mfa",
         "the server requires MFA. Choose TOTP in Settings → Password managers and store the TOTP secret."},
        {"mfa_totp",
         "the server requires MFA. Choose TOTP in Settings → Password managers and store the TOTP secret."},
        {"mfa_challenge",
         "the server requires MFA. Choose TOTP in Settings → Password managers and store the TOTP secret."},
        {"unauthorized", "authentication failed. Check the private key, passphrase and server address."},
        {"not_found", "entry not found. It may have been deleted, or it is no longer shared with you."},
        {"forbidden", "access denied by the server."},
        {"x509", "the server's TLS certificate is not trusted."},
        {"no_host", "no connection to the server could be made. Check the server address and the network."},
        {"refused", "no connection to the server could be made. Check the server address and the network."},
        {"deadline", "the server did not answer in time."},
        {"other", "something else went wrong"},
        {"coloured", "the colours are gone"},
        {"empty", "the CLI failed without saying why."},
    };
    for (const auto& [name, message] : rows) {
        fake_.set_scenario(scenario_with({{"list_op", json::object{{"error", name}}}}));
        CliOutcome out = run(runner, settings, CliOperation::list_entries());
        // Just the wrong passphrase gets the special kind. An unreadable key counts as a plain
        // failure, although it concerns the same key.
        EXPECT_EQ(out.kind, std::string_view(name) == "wrong_passphrase" ? CliOutcomeKind::key_unlock_failed
                                                                         : CliOutcomeKind::failed)
            << name;
        EXPECT_EQ(out.message, "Passbolt: " + message) << name;
    }
}

TEST(RunnerLimitsTest, TimeLimitsFollowTheBoundedSetting) {
    const RunnerLimits limits;
    // The setting is first brought into the range 10 to 300, then 10 seconds are added so that the
    // client's own --timeout can strike first: 5 gives 10 + 10 = 20, 60 gives 70, and 1000 gives
    // 300 + 10 = 310. The version check ignores the setting and has a fixed 10 seconds.
    EXPECT_EQ(run_time_limit(CliOperation::list_entries(), 5, limits), std::chrono::seconds(20));
    EXPECT_EQ(run_time_limit(CliOperation::list_entries(), 60, limits), std::chrono::seconds(70));
    EXPECT_EQ(run_time_limit(CliOperation::get_entry("x"), 1000, limits), std::chrono::seconds(310));
    EXPECT_EQ(run_time_limit(CliOperation::version(), 1000, limits), std::chrono::seconds(10));
}

TEST(RunnerLimitsTest, CommandArgumentsNameTheRequest) {
    // These are the arguments of the request alone; the column choice, --debug=false and the other
    // common flags seen in full runs are not part of them.
    EXPECT_EQ(passbolt_command_args(CliOperation::version()), (std::vector<std::string>{"--version"}));
    EXPECT_EQ(passbolt_command_args(CliOperation::list_entries()),
              (std::vector<std::string>{"list", "resource", "--json"}));
    // The id is not checked at this level: "7f3c" passes here, while passbolt_fetch_password()
    // refuses it before any run.
    EXPECT_EQ(passbolt_command_args(CliOperation::get_entry("7f3c")),
              (std::vector<std::string>{"get", "resource", "--id=7f3c", "--json"}));
    // Blanks and quotes stay as they are inside a single argument. Adding quoting would change the
    // id the client receives.
    EXPECT_EQ(passbolt_command_args(CliOperation::get_entry("a b \"c\"")),
              (std::vector<std::string>{"get", "resource", "--id=a b \"c\"", "--json"}));
    // An empty id still yields the flag, so the number of arguments stays the same.
    EXPECT_EQ(passbolt_command_args(CliOperation::get_entry("")),
              (std::vector<std::string>{"get", "resource", "--id=", "--json"}));
}

}  // namespace
}  // namespace quorv::pwmanager
