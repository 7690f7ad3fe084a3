// Runs over a live connection to OpenSSH's sshd on 127.0.0.1 (the unprivileged key user, key
// login), which is the remote control node, with the real ansible-core on its PATH: the copy of
// the project (its note, the folders left out at any depth, a file named ".git" kept, a link
// skipped), a playbook there, the password file staged with mode 0600 and removed afterwards, the
// vault view there, a copy that fails, a connection that is not there, and two runs of one
// project in turn.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include <boost/json/serialize.hpp>

#include <fstream>
#include <regex>
#include <thread>

#include "runs_fixture.hpp"

namespace quorv::ansible_test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr const char* kRemotePlay =
    "- hosts: local\n"
    "  gather_facts: false\n"
    "  tasks:\n"
    "    - name: say hello\n"
    "      ansible.builtin.debug:\n"
    "        msg: hello from the remote play\n";

// Adds a logged-in connection stored as conn-1 to the base fixture, and clears the key user's
// project folder after each test. The sshd runs on this same machine, so the tests look at the
// "remote" side directly through the file system. Making folders for the key user relies on chown,
// so the test process needs the right to give files away.
class AnsibleRemoteRuns : public AnsibleRuns {
  protected:
    void SetUp() override {
        AnsibleRuns::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp. Without this
        // check the login would go on with an app that is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        register_connection("conn-1");
    }
    void TearDown() override {
        // The base goes first: it checks that the runs have ended and clears the connections, so
        // no run is still writing to the folder when it is deleted.
        AnsibleRuns::TearDown();
        std::error_code ec;
        // project_id is empty when a test stopped before project(). remote_folder() calls
        // project(), which would then create a project during teardown. The error code keeps a
        // folder that is missing or cannot be removed from throwing.
        if (!project_id.empty()) fs::remove_all(remote_folder(), ec);
    }
    // The remote project folder made ahead of a run, as the key user's.
    void make_remote_folder() {
        const passwd* pw = ::getpwnam(testpeers::kKeyUser);
        ASSERT_NE(pw, nullptr);
        // Parents come first, since mkdir makes one level only. Its result is ignored because a
        // folder may be left from an earlier test; chown then fails if the folder is really
        // missing. The new owner matters because the remote commands run as the key user, who must
        // be able to write here.
        for (const fs::path& dir :
             {remote_folder().parent_path().parent_path(), remote_folder().parent_path(), remote_folder()}) {
            ::mkdir(dir.c_str(), 0700);
            ASSERT_EQ(::chown(dir.c_str(), pw->pw_uid, pw->pw_gid), 0);
        }
    }
    // Waits (bounded) for an event of `run_id` holding `part`.
    bool wait_for(const std::string& run_id, const std::string& part) {
        const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
        while (std::chrono::steady_clock::now() < until) {
            // Each pass scans the list from its start, so an event that arrived before this call
            // is found too.
            for (const auto& e : app_.shell->events())
                if (e.name == "ansible-output-" + run_id && e.payload.find(part) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Leaves out projectId, which run() fills in with the fixture's project.
    json::object remote_play(const std::string& file) {
        return {{"command", "playbook"},
                {"target", over("conn-1")},
                {"playbook", file},
                {"inventoryFile", "inventory.ini"}};
    }
};

// Picks the progress notes out of a run. The closing line can be on the system stream as well, so
// events marked done are left out; a plain remote play gives two notes, the "Syncing" one and the
// "Synced" one.
std::vector<std::string> notes(const std::vector<RunEvent>& events) {
    std::vector<std::string> out;
    for (const RunEvent& e : events)
        if (e.stream == "system" && !e.done) out.push_back(e.text);
    return out;
}

TEST_F(AnsibleRemoteRuns, TheProjectIsCopiedAndThePlaybookRunsThere) {
    // The project must exist first: this call creates it and writes ansible.cfg and inventory.ini,
    // two of the eight files counted below.
    project();
    write(folder() / "play.yml", kRemotePlay);
    write(folder() / ".git" / "config", "x");
    write(folder() / "node_modules" / "a" / "b.js", "x");
    write(folder() / "src" / "one.txt", "1");
    write(folder() / "src" / "two.txt", "2");
    write(folder() / "src" / ".git", "a file named .git is kept");
    write(folder() / "src" / "deep" / "venv" / "lib.py", "x");
    write(folder() / "src" / "deep" / "__pycache__" / "c.pyc", "x");
    write(folder() / "src" / "deep" / "kept.yml", "x");
    // Both links point to something that exists, so a copy that followed them would bring in extra
    // files and the count of 8 would no longer match.
    fs::create_directory_symlink("/etc", folder() / "etc-link");
    fs::create_symlink("/etc/passwd", folder() / "passwd-link");
    // site.yml, inventory.ini, ansible.cfg, play.yml and the four files in src.
    const auto events = finished(run(remote_play("play.yml")));
    ASSERT_FALSE(events.empty());
    const auto said = notes(events);
    // Fatal on purpose, as the next lines index both notes.
    ASSERT_EQ(said.size(), 2u) << joined(said);
    // The escaped bytes are the UTF-8 form of the ellipsis character.
    EXPECT_EQ(said[0], "Syncing project to the remote host\xE2\x80\xA6");
    // The count and the folder are fixed, while the size may be any whole number of KB. $HOME is
    // matched as literal text, so the note is expected to show the path unexpanded.
    const std::regex synced("Synced 8 files \\(([0-9]+) KB\\) to \\$HOME/\\.quorv/ansible/" + project());
    EXPECT_TRUE(std::regex_match(said[1], synced)) << said[1];
    const std::string out = chunks(events);
    EXPECT_NE(out.find("hello from the remote play"), std::string::npos) << out;
    EXPECT_NE(out.find("PLAY RECAP"), std::string::npos) << out;
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    // The code is compared as a JSON value, so a null exit code would not pass for 0.
    EXPECT_EQ(events.back().exit_code, json::value(0));

    const fs::path there = remote_folder();
    EXPECT_TRUE(fs::is_regular_file(there / "src" / ".git"));
    EXPECT_TRUE(fs::is_regular_file(there / "src" / "deep" / "kept.yml"));
    // symlink_status looks at the link itself. A plain exists() follows links, and would call a
    // copied link absent if its target were missing.
    for (const char* gone :
         {".git", "node_modules", "src/deep/venv", "src/deep/__pycache__", "etc-link", "passwd-link"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(there / gone))) << gone;
    // The mask drops the file type bits, so only the permissions are compared: the folder is open
    // to its owner alone.
    struct stat st {};
    ASSERT_EQ(::stat(there.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AnsibleRemoteRuns, ThePasswordFileIsPrivateAndRemovedAfterwards) {
    project();
    set_vault_password("s3cret pass");
    write(folder() / "secret.yml", "token: abc\n");
    encrypt("secret.yml", "s3cret pass");
    // The password file exists only while the run lasts, so the remote command itself has to
    // report the mode. stat prints 0600 as 600, which gives "mode=600" in the output.
    const auto events = finished(run({{"command", "adHoc"},
                                      {"target", over("conn-1")},
                                      {"hostPattern", "localhost"},
                                      {"moduleName", "ansible.builtin.command"},
                                      {"moduleArgs", "stat -c 'mode=%a' .vault-pass"},
                                      {"inventoryFile", "inventory.ini"}}));
    ASSERT_FALSE(events.empty());
    EXPECT_NE(chunks(events).find("mode=600"), std::string::npos) << chunks(events);
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    EXPECT_FALSE(fs::exists(remote_folder() / ".vault-pass"));

    // A second run after the first one's cleanup: the password has to be staged again, as the
    // plain text can only appear if ansible-vault could read it there.
    const auto viewed =
        finished(run({{"command", "vaultView"}, {"target", over("conn-1")}, {"vaultFile", "secret.yml"}}));
    ASSERT_FALSE(viewed.empty());
    EXPECT_NE(chunks(viewed).find("token: abc"), std::string::npos) << chunks(viewed);
    EXPECT_EQ(viewed.back().text, "Command completed successfully.");
    EXPECT_FALSE(fs::exists(remote_folder() / ".vault-pass"));
}

// Commands that change project files change the project, not only the remote copy: an encrypt
// over SSH leaves the project's file encrypted (so the next remote run reads it as vault data), a
// decrypt leaves it plain, a role installed there lands in the project's roles folder with its
// files, and removing it there removes it here. Files the command did not touch stay as they are.
TEST_F(AnsibleRemoteRuns, CommandsThatChangeProjectFilesBringTheirChangesBack) {
    project();
    set_vault_password("s3cret pass");
    write(folder() / "group_vars" / "secret.yml", "token: abc\n");
    // A control file: no command below names it, so it must keep its text through all the runs.
    write(folder() / "notes.txt", "left alone\n");
    // Every call names the same file, so the three runs form a chain: encrypt starts from plain
    // text, view needs the encrypted file that was brought back, and decrypt returns it to the
    // start.
    const auto vault = [&](const char* command) {
        return finished(
            run({{"command", command}, {"target", over("conn-1")}, {"vaultFile", "group_vars/secret.yml"}}));
    };
    const auto encrypted = vault("vaultEncrypt");
    ASSERT_FALSE(encrypted.empty());
    EXPECT_EQ(encrypted.back().text, "Command completed successfully.") << chunks(encrypted);
    // Only the encrypted file counts as written. Files that were copied over but not changed, such
    // as notes.txt and inventory.ini, would raise the number above 1.
    EXPECT_EQ(notes(encrypted).back(),
              "Brought the changes back into the project: 1 files written, 0 removed.")
        << joined(notes(encrypted));
    // Read from the local project, not from the remote folder, and kept for the comparison after
    // the view.
    const std::string sealed = testpeers::read_file(folder() / "group_vars" / "secret.yml");
    EXPECT_TRUE(sealed.starts_with("$ANSIBLE_VAULT;1.1;AES256\n")) << sealed;
    EXPECT_EQ(sealed.find("token"), std::string::npos);
    EXPECT_EQ(testpeers::read_file(folder() / "notes.txt"), "left alone\n");

    const auto viewed = vault("vaultView");
    ASSERT_FALSE(viewed.empty());
    EXPECT_EQ(viewed.back().text, "Command completed successfully.") << chunks(viewed);
    EXPECT_NE(chunks(viewed).find("token: abc"), std::string::npos) << chunks(viewed);
    // Compared byte for byte: encrypting again would normally use a new random salt, so even a
    // decrypt and encrypt with the same password would show here.
    EXPECT_EQ(testpeers::read_file(folder() / "group_vars" / "secret.yml"), sealed);

    const auto decrypted = vault("vaultDecrypt");
    ASSERT_FALSE(decrypted.empty());
    EXPECT_EQ(decrypted.back().text, "Command completed successfully.") << chunks(decrypted);
    EXPECT_EQ(testpeers::read_file(folder() / "group_vars" / "secret.yml"), "token: abc\n");

    // A role from a tarball in the project, installed into its roles folder (ansible.cfg), then
    // removed.
    const fs::path role = app_.home.root() / "build" / "demo_role";
    write(
        role / "meta" / "main.yml",
        "galaxy_info:\n  author: tests\n  description: demo\n  license: MIT\n  min_ansible_version: '2.14'\n"
        "  platforms: []\ndependencies: []\n");
    write(role / "tasks" / "main.yml", "- ansible.builtin.debug:\n    msg: demo role\n");
    // tar starts in the parent folder so that the paths in the archive begin with demo_role/. The
    // archive is put in the project because the install runs on the remote host and finds there
    // only what the copy brings along.
    const std::string pack = "cd '" + role.parent_path().string() + "' && tar czf '" +
                             (folder() / "demo_role.tar.gz").string() + "' demo_role";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    // ansible-galaxy reads this as source, version and name separated by commas. The version is
    // empty, and the name makes the installed folder demo_role and not something taken from the
    // archive's file name.
    const auto installed = finished(run({{"command", "galaxyRoleInstall"},
                                         {"target", over("conn-1")},
                                         {"roleName", "demo_role.tar.gz,,demo_role"}}));
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.back().text, "Command completed successfully.") << chunks(installed);
    EXPECT_EQ(testpeers::read_file(folder() / "roles" / "demo_role" / "tasks" / "main.yml"),
              "- ansible.builtin.debug:\n    msg: demo role\n");
    // Asks the app as well as the disk: the role brought back must show up in the project's own
    // list.
    test::Answer listed = call("ansible_list_roles", {{"projectId", project()}});
    EXPECT_NE(listed.json.find("\"demo_role\""), std::string::npos) << listed.json;

    const auto removed = finished(
        run({{"command", "galaxyRoleRemove"}, {"target", over("conn-1")}, {"roleName", "demo_role"}}));
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed.back().text, "Command completed successfully.") << chunks(removed);
    EXPECT_FALSE(fs::exists(folder() / "roles" / "demo_role"));
    // Removing the last role must take away only that role's folder; the roles folder that holds
    // it stays.
    EXPECT_TRUE(fs::is_directory(folder() / "roles"));
    EXPECT_EQ(testpeers::read_file(folder() / "notes.txt"), "left alone\n");
    EXPECT_EQ(testpeers::read_file(folder() / "group_vars" / "secret.yml"), "token: abc\n");
}

// A failed command brings nothing back; one that changes nothing says so.
TEST_F(AnsibleRemoteRuns, ACommandThatChangesNothingSaysSo) {
    project();
    // With a password stored, the decrypt fails because the file is not vault data, and not
    // because a password is lacking.
    set_vault_password("pw");
    write(folder() / "plain.yml", "a: 1\n");
    const auto failed =
        finished(run({{"command", "vaultDecrypt"}, {"target", over("conn-1")}, {"vaultFile", "plain.yml"}}));
    ASSERT_FALSE(failed.empty());
    EXPECT_NE(failed.back().exit_code, json::value(0)) << chunks(failed);
    // Holds for a run with no notes too: what matters is that none of them claims that changes
    // were brought back.
    for (const std::string& note : notes(failed)) EXPECT_FALSE(note.starts_with("Brought")) << note;
    EXPECT_EQ(testpeers::read_file(folder() / "plain.yml"), "a: 1\n");

    // Removing a role that is not installed counts as success for ansible-galaxy, so this run gets
    // as far as comparing the files and finds no difference.
    const auto skipped = finished(
        run({{"command", "galaxyRoleRemove"}, {"target", over("conn-1")}, {"roleName", "not_installed"}}));
    ASSERT_FALSE(skipped.empty());
    EXPECT_EQ(skipped.back().text, "Command completed successfully.") << chunks(skipped);
    EXPECT_EQ(notes(skipped).back(), "No project file changed on the remote host.") << joined(notes(skipped));
}

TEST_F(AnsibleRemoteRuns, AStalePasswordFileIsWipedAndAFailedRemovalIsSaid) {
    project();
    // Needed before the stream below, which does not create folders. The key user owns the folder,
    // and so can delete the old file although the test process made it.
    make_remote_folder();
    const fs::path stale = remote_folder() / ".vault-pass";
    std::ofstream(stale) << "an old password\n";
    write(folder() / "play.yml", kRemotePlay);
    // No vault password is stored yet, so this run has none to stage, and a .vault-pass found
    // afterwards could only be the old one.
    const auto copied = finished(run(remote_play("play.yml")));
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(copied.back().text, "Command completed successfully.") << chunks(copied);
    EXPECT_FALSE(fs::exists(stale)) << "the copy kept a password file of an earlier run";

    // The play takes the right to remove files from the folder away: the password stays, and the
    // run says so, naming the file, before its closing line.
    set_vault_password("pw");
    // Deleting a file needs write permission on its folder, and mode 500 leaves only read and
    // enter. The command succeeds, so the run still closes as completed although its cleanup
    // fails.
    const auto events = finished(run({{"command", "adHoc"},
                                      {"target", over("conn-1")},
                                      {"hostPattern", "localhost"},
                                      {"moduleName", "ansible.builtin.shell"},
                                      {"moduleArgs", "chmod 500 $HOME/.quorv/ansible/" + project()},
                                      {"inventoryFile", "inventory.ini"}}));
    // The note is read from the place just before the closing line, so there must be two events at
    // least.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().text, "Command completed successfully.") << chunks(events);
    const RunEvent& note = events[events.size() - 2];
    EXPECT_EQ(note.stream, "system");
    EXPECT_TRUE(note.text.starts_with("Could not remove the vault password file $HOME/.quorv/ansible/" +
                                      project() + "/.vault-pass from the remote host ("))
        << note.text;
    // Same path, different file: the old one went with the first run, and this one was staged by
    // the second.
    EXPECT_TRUE(fs::exists(stale));
    ::chmod(remote_folder().c_str(), 0700);
}

TEST_F(AnsibleRemoteRuns, AFailingCopyAndAConnectionThatIsNotThere) {
    project();
    // A file where the remote folder goes: mkdir -p fails there.
    const passwd* pw = ::getpwnam(testpeers::kKeyUser);
    ASSERT_NE(pw, nullptr);
    // Only the two parents are made, so the last name is free for the file that blocks it.
    for (const fs::path& dir : {remote_folder().parent_path().parent_path(), remote_folder().parent_path()}) {
        ::mkdir(dir.c_str(), 0700);
        ASSERT_EQ(::chown(dir.c_str(), pw->pw_uid, pw->pw_gid), 0);
    }
    std::ofstream(remote_folder()) << "in the way";
    const auto failed = finished(run(remote_play("site.yml")));
    // One "Syncing" note and one closing error: the play must not start once the copy has failed.
    // The remote exit code 1 is expected both in the text and as the code of the event.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1].stream, "stderr");
    EXPECT_TRUE(failed[1].text.starts_with("Sync failed on the remote host (exit 1): ")) << failed[1].text;
    EXPECT_NE(failed[1].text.find("File exists"), std::string::npos) << failed[1].text;
    EXPECT_EQ(failed[1].exit_code, json::value(1));
    fs::remove(remote_folder());

    // Nothing registers conn-9. The run ends before it announces a copy, so the error is its only
    // event.
    const auto gone =
        finished(run({{"command", "playbook"}, {"target", over("conn-9")}, {"playbook", "site.yml"}}));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].stream, "stderr");
    EXPECT_EQ(gone[0].text, "Connection is not open: Connection not found: conn-9");
}

TEST_F(AnsibleRemoteRuns, AConnectionThatGoesEndsTheRun) {
    project();
    // The task name is printed when the task starts, so seeing it means that the play is under
    // way. The sleep then leaves time to cut the connection in the middle of the task.
    write(folder() / "long.yml",
          "- hosts: local\n  gather_facts: false\n  tasks:\n"
          "    - name: wait here\n      ansible.builtin.command: sleep 15\n");
    const std::string id = run(remote_play("long.yml"));
    const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < until) {
        for (const auto& e : app_.shell->events())
            waiting = waiting ||
                      (e.name == "ansible-output-" + id && e.payload.find("wait here") != std::string::npos);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(waiting);
    // The connection leaves the registry and ends, as when the user closes it.
    auto connections = app_.state->ssh_connections;
    // The lambda is a temporary, yet its capture lives long enough, because block_on waits for the
    // coroutine within this same statement.
    app_.shell->runtime().block_on([connections]() -> boost::asio::awaitable<void> {
        auto map = co_await connections->lock();
        auto it = map->find("conn-1");
        if (it == map->end()) co_return;
        // Disconnect comes before erase, since erase destroys the entry that the iterator points
        // to.
        it->second.connection->connection->disconnect();
        map->erase(it);
    }());
    const auto events = finished(id, std::chrono::seconds(60));
    ASSERT_FALSE(events.empty());
    // The run must still deliver a closing event, with a code other than 0. The text is left open.
    EXPECT_TRUE(events.back().done);
    EXPECT_NE(events.back().exit_code, json::value(0)) << events.back().text;

    // A run after it: the connection is not there.
    const auto gone = finished(run(remote_play("site.yml")));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].text, "Connection is not open: Connection not found: conn-1");
}

TEST_F(AnsibleRemoteRuns, APromptEndsTheRunAndTheNextRunIsNotHeldUp) {
    project();
    write(folder() / "secret.yml", "token: abc\n");
    // Encrypted with a password that set_vault_password() is never given, so the run has none to
    // pass on.
    encrypt("secret.yml", "a password the project does not hold");
    write(folder() / "play.yml", kRemotePlay);
    // No password stored: ansible-vault asks for one, reads the end of input, and gives up.
    const auto viewed =
        finished(run({{"command", "vaultView"}, {"target", over("conn-1")}, {"vaultFile", "secret.yml"}}),
                 std::chrono::seconds(120));
    ASSERT_FALSE(viewed.empty());
    EXPECT_TRUE(viewed.back().done);
    // A command that ran and failed closes on the system stream, unlike a failed copy or a missing
    // connection, which close on stderr.
    EXPECT_EQ(viewed.back().stream, "system") << viewed.back().text;
    EXPECT_NE(viewed.back().exit_code, json::value(0)) << chunks(viewed);
    EXPECT_NE(viewed.back().exit_code, json::value(-1)) << chunks(viewed);
    EXPECT_EQ(chunks(viewed).find("token: abc"), std::string::npos);
    EXPECT_NE(chunks(viewed).find("ERROR"), std::string::npos) << chunks(viewed);

    const auto next = finished(run(remote_play("play.yml")), std::chrono::seconds(120));
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back().text, "Command completed successfully.") << chunks(next);
    // "Syncing" as the first note shows that the project's turn was free again; otherwise the run
    // would begin with the "Waiting" note.
    EXPECT_EQ(notes(next).front(), "Syncing project to the remote host\xE2\x80\xA6");
}

TEST_F(AnsibleRemoteRuns, TwoRunsOfOneProjectTakeTurns) {
    project();
    // The two second sleep keeps the first run busy while the second is started.
    write(folder() / "slow.yml",
          "- hosts: local\n  gather_facts: false\n  tasks:\n"
          "    - ansible.builtin.command: sleep 2\n");
    const std::string first = run(remote_play("slow.yml"));
    // The second starts once the first holds the project's turn.
    ASSERT_TRUE(wait_for(first, "Syncing project"));
    const std::string second = run(remote_play("slow.yml"));
    // The order of these two waits does not matter, as the events stay in the shell's list and can
    // be read later.
    const auto a = finished(first);
    const auto b = finished(second);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.back().text, "Command completed successfully.") << chunks(a);
    EXPECT_EQ(b.back().text, "Command completed successfully.") << chunks(b);
    // The second run's copy starts only after the first run's done line.
    std::size_t first_done = 0, second_sync = 0, index = 0;
    // Positions count from 1, so 0 means not seen. With the first run's done line at 9 and the
    // second's copy at 11 the check passes; if the second never copied, its 0 makes the check
    // fail.
    for (const auto& e : app_.shell->events()) {
        ++index;
        // The payload is JSON text, so the flag is looked for in its serialized form.
        if (e.name == "ansible-output-" + first && e.payload.find("\"done\":true") != std::string::npos)
            first_done = index;
        if (e.name == "ansible-output-" + second && e.payload.find("Syncing project") != std::string::npos)
            second_sync = index;
    }
    EXPECT_GT(second_sync, first_done);
    EXPECT_EQ(notes(b).front(), "Waiting for the other run of this project on this host to end\xE2\x80\xA6");
}

}  // namespace
}  // namespace quorv::ansible_test
