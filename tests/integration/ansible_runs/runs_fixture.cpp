/*
 * Prepares an app with the ansible tool switched on and a small project, starts runs through the
 * app's commands and hands back their events. Helpers that need the project call project(), which
 * creates it on first use, so a test may call them in any order after SetUp. One sshd and one key
 * serve the whole test program, while each registered connection is a new login stored in the
 * app's shared connection map. That map is read and changed under its lock, inside coroutines that
 * block_on runs to their end. TearDown checks the runs before it drops the connections.
 */
#include "runs_fixture.hpp"

#include <pwd.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "ansible/store.hpp"
#include "ssh/control/connections.hpp"
#include "support/unlocked_vault.hpp"
#include "toolchain/slot.hpp"

namespace quorv::ansible_test {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// The relative roles_path is resolved against the folder of this file, so the same text works in
// the local project and in its remote copy. Without retry files a failed play adds no file of its
// own to the project.
constexpr const char* kConfig =
    "[defaults]\n"
    "roles_path = roles\n"
    "gathering = explicit\n"
    "interpreter_python = /usr/bin/python3\n"
    "retry_files_enabled = False\n"
    "[ssh_connection]\n"
    "pipelining = True\n";
// The local connection makes tasks run on the machine where ansible itself runs, which is the sshd
// side for a remote run.
constexpr const char* kInventory =
    "[local]\n"
    "localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n";

// Members are destroyed in reverse order, so the sshd goes before the folder that holds the key.
struct Peer {
    testpeers::TempDir keys;
    testpeers::KeyPair key;
    std::unique_ptr<testpeers::Sshd> sshd;
};

// Created on the first call and kept until the program exits, which lets the tests share one
// server.
Peer& peer() {
    static Peer p;
    return p;
}

}  // namespace

void AnsibleRuns::SetUp() {
    ClientPeerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists("/usr/bin/ansible-playbook")) QUORV_SKIP_UNLESS_CI("ansible-core is not installed");
    fs::create_directories(bin());
    ::chmod(app_.home.root().c_str(), 0755);
    ::chmod(bin().c_str(), 0755);
    // bin() stands first on the PATH, so a program a test puts there is found before one of the
    // same name in /usr/bin.
    app_.state->slot<toolchain::ToolchainSlot>().env.reset(
        {"PATH=" + bin().string() + ":/usr/bin:/bin", "HOME=" + app_.home.root().string(), "LANG=C.UTF-8"});
    test::unlock_with_random_keys(*app_.state, app_.shell->runtime());
    ASSERT_TRUE(app_.shell->call("devops_set_enabled", R"({"tool":"ansible","enabled":true})").resolved);
    runs_.set_up(app_);
}

void AnsibleRuns::TearDown() {
    // Must come before the map is cleared: dropping the connections could itself end a run that is
    // still going and hide it from this check.
    runs_.check_ended(app_);
    // The state may be missing when SetUp stopped early.
    if (app_.state) {
        auto connections = app_.state->ssh_connections;
        app_.shell->runtime().block_on([connections]() -> boost::asio::awaitable<void> {
            auto map = co_await connections->lock();
            map->clear();
        }());
    }
}

std::string AnsibleRuns::project() {
    // Later calls return the same id and leave the files alone, so a test's own edits are not
    // overwritten.
    if (!project_id.empty()) return project_id;
    fs::create_directories(folder().parent_path());
    ::chmod(folder().parent_path().c_str(), 0755);
    json::object args{{"name", "web"}, {"path", folder().string()}, {"description", ""}};
    test::Answer made = call("ansible_create_project", args);
    EXPECT_TRUE(made.resolved) << made.json;
    project_id = std::string(json::parse(made.json).at("id").as_string());
    ::chmod(folder().c_str(), 0755);
    write(folder() / "ansible.cfg", kConfig);
    write(folder() / "inventory.ini", kInventory);
    return project_id;
}

// Writes straight into the app's store under its lock. project() is called before the coroutine
// starts, as it runs app commands of its own.
void AnsibleRuns::set_vault_password(const std::string& password) {
    const std::string id = project();
    auto& store = app_.state->slot<ansible::AnsibleStoreSlot>().store;
    app_.shell->runtime().block_on([&store, id, password]() -> boost::asio::awaitable<void> {
        auto locked = co_await store.lock();
        ansible::AnsibleProject* found = locked->find(id);
        if (found != nullptr) found->vaultPassword = password;
    }());
}

void AnsibleRuns::write(const fs::path& file, const std::string& text) const {
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the full text is on disk when
    // write() returns. An existing file is replaced.
    std::ofstream(file, std::ios::binary) << text;
}

void AnsibleRuns::encrypt(const std::string& file, const std::string& password) const {
    const fs::path pass = app_.home.root() / "encrypt-pass";
    write(pass, password + "\n");
    // env -i starts ansible-vault with only the two variables given, so settings from the caller's
    // environment cannot change the result. The file name is relative to the project folder.
    const std::string line = "cd '" + folder().string() + "' && env -i PATH=/usr/bin:/bin HOME='" +
                             app_.home.root().string() + "' /usr/bin/ansible-vault encrypt '" + file +
                             "' --vault-password-file '" + pass.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0);
    fs::remove(pass);
}

test::Answer AnsibleRuns::call(const std::string& command, const json::object& args) {
    return app_.shell->call(command, json::serialize(args));
}

std::string AnsibleRuns::run(json::object request) {
    // A request that names its own project keeps it.
    if (!request.contains("projectId")) request["projectId"] = project();
    test::Answer id = call("ansible_run_command", {{"request", request}});
    EXPECT_TRUE(id.resolved) << id.json;
    // A refused command gives an empty id; an accepted one answers with the run id as a JSON
    // string, which also forms the name of the run's events.
    if (!id.resolved) return {};
    const json::value v = json::parse(id.json);
    return v.is_string() ? std::string(v.as_string()) : std::string();
}

std::vector<RunEvent> AnsibleRuns::finished(const std::string& run_id,
                                            std::chrono::milliseconds limit) const {
    return runs_.finished(app_, "ansible-output-" + run_id, limit);
}

testpeers::Sshd& AnsibleRuns::sshd() {
    Peer& p = peer();
    if (!p.sshd) {
        auto options = testpeers::SshdOptions::unprivileged_keys_only();
        // Sets the environment of the remote sessions, so ansible in /usr/bin is found there. It
        // has to be in the options before the server starts.
        options.extra_lines.push_back("SetEnv PATH=/usr/bin:/bin LANG=C.UTF-8");
        p.sshd = testpeers::Sshd::start(options);
        p.key = testpeers::make_key(p.keys.path(), "ansible");
        p.sshd->authorize(p.key);
    }
    return *p.sshd;
}

void AnsibleRuns::register_connection(const std::string& id) {
    testpeers::Sshd& server = sshd();
    auto client = connect(server);
    ASSERT_TRUE(client) << client.message();
    auto logged_in = login(
        **client,
        ssh::client::SshLogin{ssh::client::KeyFromFile{peer().key.private_key.string()}, {}, {}, false});
    ASSERT_TRUE(logged_in) << logged_in.message();
    auto handle = std::make_shared<ssh::SharedConnection>(*client);
    auto [commands, incoming] = ssh::control::make_command_queue();
    auto connections = app_.state->ssh_connections;
    // The lambda's captures are const and could not be moved from. Through the shared pointer the
    // sender can still be moved into the entry.
    auto sender = std::make_shared<ssh::control::SshCommandSender>(std::move(commands));
    const std::string user = server.user();
    const std::uint16_t port = server.port();
    app_.shell->runtime().block_on(
        [connections, handle, id, sender, user, port]() -> boost::asio::awaitable<void> {
            auto map = co_await connections->lock();
            ssh::control::SshConnectionEntry entry;
            entry.info = {id, "127.0.0.1", port, user};
            entry.connection = handle;
            entry.commands = std::move(*sender);
            (*map)[id] = std::move(entry);
        }());
    // Keeps the receiving end of the command queue alive for the test, so the sender in the entry
    // still has a partner.
    receivers_.push_back(std::make_shared<ssh::control::SshCommandReceiver>(std::move(incoming)));
}

fs::path AnsibleRuns::remote_folder() {
    const passwd* pw = ::getpwnam(testpeers::kKeyUser);
    // An unknown user gives a path under /nonexistent in place of a null pointer read.
    return fs::path(pw != nullptr ? pw->pw_dir : "/nonexistent") / ".quorv" / "ansible" / project();
}

}  // namespace quorv::ansible_test
