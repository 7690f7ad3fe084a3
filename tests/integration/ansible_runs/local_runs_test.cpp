// Runs on this machine with the real ansible-core: a playbook and its recap, a failing play's
// exit code, the decrypted view of a vault file through a password file that is gone afterwards,
// a Galaxy install of a role tarball made here (named relatively) and then listed; a run of a
// project that is not in the store, a WSL run; and 20 MB of output with a bad byte from a stand-in
// on the PATH, which never stalls. And container runs with the stand-in runtime: the argument list
// with and without ~/.ssh and a password.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <regex>

#include "ansible/engines.hpp"
#include "runs_fixture.hpp"

namespace quorv::ansible_test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Without fact gathering the debug task is the one thing that counts, which is why the recap can
// be expected to say exactly ok=1.
constexpr const char* kPlay =
    "- hosts: local\n"
    "  gather_facts: false\n"
    "  tasks:\n"
    "    - name: say hello\n"
    "      ansible.builtin.debug:\n"
    "        msg: hello from the play\n";
// Fails on purpose through Ansible's own fail module, so the run ends with the exit code Ansible
// gives for failed tasks and not with a syntax error.
constexpr const char* kFailingPlay =
    "- hosts: local\n"
    "  gather_facts: false\n"
    "  tasks:\n"
    "    - ansible.builtin.fail:\n"
    "        msg: this play fails\n";

// Looks for a part of a line, because Ansible wraps a message in its own indent, quotes and key.
bool has_line(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// The request for a local playbook run, without a projectId; the test that needs a different
// project sets that itself. Container tests replace the target and keep the rest. File names are
// relative to the project's folder.
json::object playbook(const std::string& file) {
    return {{"command", "playbook"},
            {"target", {{"type", "local"}}},
            {"playbook", file},
            {"inventoryFile", "inventory.ini"}};
}

TEST_F(AnsibleRuns, ALocalPlaybookEndsWithItsRecap) {
    // Called for its effect, so that the project and its folder exist before files are written to
    // it. Later calls give the id of the same project.
    project();
    write(folder() / "play.yml", kPlay);
    // run() starts the command and gives its id; finished() takes that id and returns the events
    // once the run has ended, so everything below looks at a complete list.
    const auto events = finished(run(playbook("play.yml")));
    ASSERT_FALSE(events.empty());
    const auto out = lines(events, "stdout");
    EXPECT_TRUE(has_line(out, "hello from the play")) << joined(out);
    EXPECT_TRUE(has_line(out, "PLAY RECAP"));
    // The pattern must match the whole line, with every counter in place. The gaps are matched
    // loosely because Ansible pads the columns.
    const std::regex recap(
        R"(^localhost\s+: ok=1\s+changed=0\s+unreachable=0\s+failed=0\s+skipped=0\s+rescued=0\s+ignored=0\s*$)");
    bool found = false;
    for (const std::string& l : out) found = found || std::regex_match(l, recap);
    EXPECT_TRUE(found);
    // The last event closes the run: it comes on the "system" stream and carries the exit code
    // next to its sentence.
    EXPECT_EQ(events.back().stream, "system");
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    EXPECT_EQ(events.back().exit_code, json::value(0));
    // No colour codes.
    for (const std::string& l : out) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
}

TEST_F(AnsibleRuns, AFailingPlayEndsWithItsExitCode) {
    project();
    write(folder() / "fail.yml", kFailingPlay);
    const auto events = finished(run(playbook("fail.yml")));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(has_line(lines(events, "stdout"), "this play fails"));
    EXPECT_EQ(events.back().stream, "system");
    // Ansible's own exit code for a run with failed tasks is 2, and it is passed on unchanged in
    // both the text and the field.
    EXPECT_EQ(events.back().text, "Command exited with code 2.");
    EXPECT_EQ(events.back().exit_code, json::value(2));
}

TEST_F(AnsibleRuns, TheVaultViewUsesTheProjectsPasswordAndLeavesNoFile) {
    project();
    write(folder() / "secret.yml", "db_password: hunter2\n");
    encrypt("secret.yml", "s3cret pass");
    set_vault_password("s3cret pass");
    const auto events =
        finished(run({{"command", "vaultView"}, {"target", local()}, {"vaultFile", "secret.yml"}}));
    ASSERT_FALSE(events.empty());
    // Events hold one line each without its line end, so the single line of the file gives a
    // single element.
    EXPECT_EQ(lines(events, "stdout"), std::vector<std::string>{"db_password: hunter2"});
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    const fs::path tmp = app_.state->data_dir() / "tmp";
    // Checked with an assertion first, because is_empty() throws on a folder that does not exist.
    ASSERT_TRUE(fs::is_directory(tmp));
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(fs::status(tmp).permissions() & fs::perms::all, fs::perms::owner_all);

    // A wrong password: Ansible's own words and exit code, and still no file left.
    set_vault_password("wrong");
    const auto refused =
        finished(run({{"command", "vaultView"}, {"target", local()}, {"vaultFile", "secret.yml"}}));
    ASSERT_FALSE(refused.empty());
    EXPECT_TRUE(has_line(lines(refused, "stderr"), "Decryption failed")) << refused.front().text;
    EXPECT_EQ(refused.back().text, "Command exited with code 1.");
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(AnsibleRuns, APasswordTypedForARunEncryptsViewsAndDecryptsAndIsNeverKept) {
    project();
    write(folder() / "secret.yml", "db_password: hunter2\n");
    // Sends a vault command with a password beside the request instead of in it, which run() has
    // no argument for. It waits for the end, so each step below sees the file as the one before
    // left it.
    const auto with_typed = [&](const std::string& command, const std::string& password) {
        json::object request{
            {"projectId", project()}, {"command", command}, {"target", local()}, {"vaultFile", "secret.yml"}};
        test::Answer id = call("ansible_run_command", {{"request", request}, {"vaultPassword", password}});
        EXPECT_TRUE(id.resolved) << id.json;
        return finished(std::string(json::parse(id.json).as_string()));
    };
    // Reads the file afresh at each call, since encrypting and decrypting rewrite it in place.
    const auto stored = [&] {
        std::ifstream in(folder() / "secret.yml");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto events = with_typed("vaultEncrypt", "typed pw");
    EXPECT_EQ(events.back().text, "Command completed successfully.") << joined(lines(events, "stderr"));
    // Checks the file itself: a command that reported success without encrypting would be caught
    // here.
    EXPECT_TRUE(stored().starts_with("$ANSIBLE_VAULT;1.1;AES256")) << stored();
    events = with_typed("vaultView", "typed pw");
    EXPECT_EQ(lines(events, "stdout"), std::vector<std::string>{"db_password: hunter2"});
    events = with_typed("vaultView", "another");
    EXPECT_TRUE(has_line(lines(events, "stderr"), "Decryption failed"));
    EXPECT_EQ(events.back().text, "Command exited with code 1.");
    events = with_typed("vaultDecrypt", "typed pw");
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    // After encrypting and decrypting, the content is the original again, byte for byte, with its
    // line end.
    EXPECT_EQ(stored(), "db_password: hunter2\n");
    // Nothing kept it: no file, and the project still has no password.
    EXPECT_TRUE(fs::is_empty(app_.state->data_dir() / "tmp"));
    // The project is opened again to see what was kept: the flag must still be false, and the
    // typed words must not appear anywhere in the answer.
    const test::Answer opened = call("ansible_open_project", {{"projectId", project()}});
    ASSERT_TRUE(opened.resolved) << opened.json;
    EXPECT_EQ(json::parse(opened.json).at("hasVaultPassword"), json::value(false));
    EXPECT_EQ(opened.json.find("typed pw"), std::string::npos);
    // Without one typed, the stored password is the one used.
    set_vault_password("s3cret");
    events = finished(run({{"command", "vaultEncrypt"}, {"target", local()}, {"vaultFile", "secret.yml"}}));
    EXPECT_EQ(events.back().text, "Command completed successfully.");
    events = with_typed("vaultView", "");
    EXPECT_EQ(lines(events, "stdout"), std::vector<std::string>{"db_password: hunter2"});
}

TEST_F(AnsibleRuns, AGalaxyRoleTarballInstallsAndIsListed) {
    project();
    // The role is built outside the project, so what is found under roles at the end can have come
    // from nowhere but the tarball.
    const fs::path role = app_.home.root() / "build" / "demo_role";
    write(
        role / "meta" / "main.yml",
        "galaxy_info:\n  author: tests\n  description: demo\n  license: MIT\n  min_ansible_version: '2.14'\n"
        "  platforms: []\ndependencies: []\n");
    write(role / "tasks" / "main.yml", "- ansible.builtin.debug:\n    msg: demo role\n");
    // Packed from the parent folder, so that the archive holds one top folder, demo_role, with
    // meta and tasks in it.
    const std::string pack = "cd '" + role.parent_path().string() + "' && tar czf '" +
                             (folder() / "demo_role.tar.gz").string() + "' demo_role";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    // "<source>,<version>,<name>": without a name the role would be named after the file.
    const auto events = finished(run({{"command", "galaxyRoleInstall"},
                                      {"target", local()},
                                      {"roleName", "demo_role.tar.gz,,demo_role"}}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().text, "Command completed successfully.") << joined(lines(events, "stderr"));
    // The role lands in the project's own roles folder, under the name given in the request, and
    // not in a folder of the user's home.
    EXPECT_TRUE(fs::is_regular_file(folder() / "roles" / "demo_role" / "tasks" / "main.yml"));
    // The listing is a separate command; it has to find on disk what the install left there.
    test::Answer listed = call("ansible_list_roles", {{"projectId", project()}});
    ASSERT_TRUE(listed.resolved) << listed.json;
    EXPECT_NE(listed.json.find("\"demo_role\""), std::string::npos) << listed.json;
}

TEST_F(AnsibleRuns, AProjectNotInTheStoreAndAWslRun) {
    // Counted before the call, so that the comparison after it shows the refusal sent no event.
    const std::size_t before = app_.shell->events().size();
    test::Answer missing =
        call("ansible_run_command",
             {{"request", {{"projectId", "nope"}, {"command", "playbook"}, {"target", local()}}}});
    EXPECT_FALSE(missing.resolved);
    // The answer is JSON, so the message is a string with its quotes. An unknown project is
    // refused by the call itself, before there is a run.
    EXPECT_EQ(missing.json, "\"Project not found\"");
    EXPECT_EQ(app_.shell->events().size(), before);

    set_vault_password("pw");
    // The contrast to the case above: this call is accepted and gives an id, and the failure to
    // start arrives as the run's one event, on "stderr" with exit code 1.
    const std::string id = run({{"command", "playbook"}, {"target", {{"type", "wsl"}}}});
    EXPECT_EQ(id.size(), 36u);
    const auto events = finished(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stream, "stderr");
    EXPECT_EQ(events[0].text, "Failed to spawn wsl.exe: No such file or directory");
    EXPECT_EQ(events[0].exit_code, json::value(1));
}

TEST_F(AnsibleRuns, AProgramMissingFromThePath) {
    project();
    // The PATH is cut down to the test's bin folder, where no ansible-playbook was put, so a copy
    // in /usr/bin is not found.
    app_.state->slot<toolchain::ToolchainSlot>().env.reset(
        {"PATH=" + bin().string(), "HOME=" + app_.home.root().string()});
    const auto events = finished(run(playbook("site.yml")));
    ASSERT_EQ(events.size(), 1u);
    // The message names the missing program in plain words instead of passing on the system's
    // error, and it is the run's one event.
    EXPECT_EQ(events[0].text, "ansible-playbook is not installed on this machine.");
    EXPECT_EQ(events[0].exit_code, json::value(1));
}

// The output is far larger than a pipe can hold, so the child blocks as soon as its output is no
// longer drained. The test ends just when both streams are read until they close; a reader that
// gave up at the bad byte or waited on one stream would hang or lose lines.
TEST_F(AnsibleRuns, TwentyMegabytesWithABadByteNeverStall) {
    project();
    // A stand-in ansible-playbook: 20 MB of lines on standard output with one byte that is not
    // UTF-8 early on, and lines on standard error meanwhile.
    write(bin() / "ansible-playbook",
          "#!/usr/bin/python3\n"
          "import sys\n"
          "out = sys.stdout.buffer\n"
          "out.write(b'bad \\xff byte\\n')\n"
          "line = b'x' * 99 + b'\\n'\n"
          "for i in range(200000):\n"
          "    out.write(line)\n"
          "    if i % 50000 == 0:\n"
          "        sys.stderr.write('progress %d\\n' % i); sys.stderr.flush()\n"
          "out.write(b'last line without an end')\n");
    // Without the execute bit the script could not be started as a program.
    fs::permissions(bin() / "ansible-playbook", fs::perms::owner_all);
    const auto events = finished(run(playbook("site.yml")));
    ASSERT_FALSE(events.empty());
    const auto out = lines(events, "stdout");
    // One line with the bad byte, 200000 lines of 99 characters, and the last one without a line
    // end: 200002. The three checks together show that nothing was dropped or joined at either
    // end.
    ASSERT_EQ(out.size(), 200002u);
    // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose bytes are EF BF BD;
    // the rest of the line is kept.
    EXPECT_EQ(out.front(), "bad \xEF\xBF\xBD byte");
    // What is left in the buffer when the stream closes is still sent as a line.
    EXPECT_EQ(out.back(), "last line without an end");
    // The script reports at i = 0, 50000, 100000 and 150000, which makes four lines.
    EXPECT_EQ(lines(events, "stderr").size(), 4u);
    EXPECT_EQ(events.back().text, "Command completed successfully.");
}

// ---- containers -----------------------------------------------------------------------------------

std::vector<std::string> last_argv(const fs::path& log) {
    std::ifstream in(log);
    std::string line, last;
    // The log grows by one line per call, and the questions about the runtime's state come before
    // the run itself, so the last line that is not blank is the call of interest.
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    std::vector<std::string> out;
    if (last.empty()) return out;
    // Each line is a JSON array with the program's name first, so an argument with a space in it
    // stays one element.
    const json::value parsed = json::parse(last);
    for (const json::value& a : parsed.as_array()) out.emplace_back(a.as_string());
    return out;
}

TEST_F(AnsibleRuns, AContainerRunsArguments) {
    project();
    fs::copy_file(fs::path(QUORV_SOURCE_DIR) / "tests" / "peers" / "fake_container_runtime.py",
                  bin() / "podman");
    fs::permissions(bin() / "podman", fs::perms::owner_all);
    // Taken from the engine code, so the expected arguments follow when the image is changed
    // there.
    const std::string image(ansible::execution_environment_image());
    json::object request = playbook("site.yml");
    request["target"] = {{"type", "container"}};
    json::array extra;
    extra.emplace_back("-e");
    // One argument with a space: it has to reach the container as a single element, not as two
    // words.
    extra.emplace_back("a b");
    request["extraArgs"] = std::move(extra);

    auto events = finished(run(request));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().stream, "system");
    EXPECT_EQ(events.front().text, "Running in podman \xC2\xB7 " + image);
    // The project's folder is mounted and made the working folder, so the relative names site.yml
    // and inventory.ini mean the same inside as outside. The user's extra arguments come last,
    // after the inventory.
    EXPECT_EQ(last_argv(bin() / "argv.log"),
              (std::vector<std::string>{"podman", "run", "--rm", "-i", "-v",
                                        folder().string() + ":/runner/project", "-w", "/runner/project", "-e",
                                        "ANSIBLE_FORCE_COLOR=0", "-e", "ANSIBLE_NOCOLOR=1", image,
                                        "ansible-playbook", "site.yml", "-i", "inventory.ini", "-e", "a b"}));
    EXPECT_EQ(events.back().text, "Command completed successfully.");

    // With ~/.ssh and a password: the two mounts after the second -e pair, ~/.ssh first.
    fs::create_directories(app_.home.root() / ".ssh");
    set_vault_password("pw");
    events = finished(run(request));
    const std::vector<std::string> argv = last_argv(bin() / "argv.log");
    // The first run had 19 arguments. Two mounts add two each, and the password option adds two
    // more: 19 + 4 + 2 = 25. This is asserted before the fixed positions below are used.
    ASSERT_EQ(argv.size(), 25u);
    // Positions 0 to 11 are as before, so the mounts start at 12. The fourth is compared with
    // itself because the password file's name is not known in advance; the next two checks look at
    // its beginning and its end.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 12, argv.begin() + 16),
              (std::vector<std::string>{"-v", (app_.home.root() / ".ssh").string() + ":/root/.ssh:ro", "-v",
                                        argv[15]}));
    EXPECT_TRUE(argv[15].starts_with((app_.state->data_dir() / "tmp").string() + "/")) << argv[15];
    EXPECT_TRUE(argv[15].ends_with(":/runner/.vault-pass:ro")) << argv[15];
    // Ansible is given the path inside the container, not the one on this machine, and the option
    // stands before the user's own arguments.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 16, argv.end()),
              (std::vector<std::string>{image, "ansible-playbook", "site.yml", "-i", "inventory.ini",
                                        "--vault-password-file", "/runner/.vault-pass", "-e", "a b"}));
    // The stand-in saw the password file (mode 600) while it ran; it is gone now.
    EXPECT_TRUE(has_line(lines(events, "stdout"), "vault-pass 600 pw")) << events.size();
    EXPECT_TRUE(fs::is_empty(app_.state->data_dir() / "tmp"));

    // No runtime at all.
    fs::remove(bin() / "podman");
    // The PATH holds the bin folder alone, so that a real podman or docker on this machine is not
    // picked up in place of the one just removed.
    app_.state->slot<toolchain::ToolchainSlot>().env.reset(
        {"PATH=" + bin().string(), "HOME=" + app_.home.root().string()});
    events = finished(run(request));
    // One event and no more: the line saying which engine is used is not sent when there is none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "No container runtime found (podman or docker).");
}

TEST_F(AnsibleRuns, AContainerRunOnARuntimeThatIsNotRunningEndsWithItsReason) {
    project();
    fs::copy_file(fs::path(QUORV_SOURCE_DIR) / "tests" / "peers" / "fake_container_runtime.py",
                  bin() / "podman");
    fs::permissions(bin() / "podman", fs::perms::owner_all);
    std::ofstream(bin() / "info-fails").flush();
    json::object request = playbook("site.yml");
    request["target"] = {{"type", "container"}};
    const auto events = finished(run(request));
    // The run ends before "Running in podman" is sent; the reason is its first and last event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stream, "stderr");
    EXPECT_EQ(events[0].text, "podman is installed but not running. Start it and pick this engine again.");
    EXPECT_EQ(events[0].exit_code, json::value(1));
    // The runtime was asked about itself, never to run anything.
    std::ifstream log(bin() / "argv.log");
    // Searches for the word with its JSON quotes, so it matches the argument "run" itself and not
    // a longer word that contains it.
    for (std::string line; std::getline(log, line);)
        EXPECT_EQ(line.find("\"run\""), std::string::npos) << line;
}

TEST_F(AnsibleRuns, AContainerRunRefusesAFolderWhosePathHoldsAColon) {
    fs::copy_file(fs::path(QUORV_SOURCE_DIR) / "tests" / "peers" / "fake_container_runtime.py",
                  bin() / "podman");
    fs::permissions(bin() / "podman", fs::perms::owner_all);
    // "-v a:b:/runner/project" would mount "a" on "b" with the options "/runner/project".
    const fs::path odd = app_.home.root() / "projects" / "we:b";
    // Just the parent folder is made here; the project's own path, with the colon in it, is given
    // to the create command.
    fs::create_directories(odd.parent_path());
    test::Answer made =
        call("ansible_create_project", {{"name", "odd"}, {"path", odd.string()}, {"description", ""}});
    ASSERT_TRUE(made.resolved) << made.json;
    const std::string id(json::parse(made.json).at("id").as_string());
    json::object request = playbook("site.yml");
    // Names the project made above, so the run uses its folder and not that of the fixture's usual
    // project.
    request["projectId"] = id;
    request["target"] = {{"type", "container"}};
    const auto events = finished(run(request));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].stream, "stderr");
    // The sentence gives the full path and the reason, so the user can see that renaming the
    // folder is the way out.
    EXPECT_EQ(events[0].text, "Cannot mount " + odd.string() +
                                  " into the container: its path holds ':', which separates mounts.");
    EXPECT_EQ(events[0].exit_code, json::value(1));
    // The runtime was asked for its state at most, never to run.
    const std::vector<std::string> argv = last_argv(bin() / "argv.log");
    // argv[0] is the program's name, so the subcommand is argv[1]. The size is tested first,
    // because the list may be empty when the runtime was not called at all.
    EXPECT_TRUE(argv.size() < 2 || argv[1] != "run") << argv.size();
}

}  // namespace
}  // namespace quorv::ansible_test
