/*
 * Checks how an Ansible request becomes a program with arguments, and how those become one line of
 * shell text. Requests are read from JSON fragments, turned into a CommandLine and joined with a
 * folder by ansible_shell_line; some tests compare the resulting text, others run it. The running
 * tests put Python in the place of the Ansible tool and let it print what it received as JSON, so
 * they compare what a real shell delivered.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ansible/command_line.hpp"
#include "records/records.hpp"
#include "ssh/base/shell_quote.hpp"
#include "support/temp_home.hpp"

namespace quorv::ansible {
namespace {

using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// `json` is a list of members without braces, and it must hold at least one, because the fixed
// text before it ends in a comma. A request that cannot be read fails the test without stopping
// it; the default request returned then lets the remaining table rows run.
AnsibleCommandRequest request(const std::string& json) {
    Result<AnsibleCommandRequest> read = records::from_json<AnsibleCommandRequest>(
        R"({"projectId":"p","target":{"type":"local"},)" + json + "}");
    EXPECT_TRUE(read.ok()) << json << ": " << read.message();
    return read.ok() ? *read : AnsibleCommandRequest{};
}

TEST(AnsibleCommandLine, EachCommandHasItsProgramAndArguments) {
    struct Case {
        const char* json;
        bool password;
        const char* program;
        Args args;
    };
    const std::string p = "/tmp/pass";
    // Argument lists are compared whole, so order counts: extra arguments come last, after the
    // password file. Galaxy rows that offer a password file still expect none. A missing host
    // pattern becomes "all", while an empty one stays an empty argument. Fields foreign to the
    // command, such as moduleName for a playbook, are dropped.
    const std::vector<Case> cases = {
        {R"("command":"playbook","playbook":"site.yml","inventoryFile":"inventory.ini","extraArgs":["--check","-v"])",
         true,
         "ansible-playbook",
         {"site.yml", "-i", "inventory.ini", "--vault-password-file", p, "--check", "-v"}},
        {R"("command":"syntaxCheck","playbook":"site.yml","inventoryFile":"inventory.ini","extraArgs":["--check","-v"])",
         true,
         "ansible-playbook",
         {"site.yml", "-i", "inventory.ini", "--syntax-check", "--vault-password-file", p, "--check", "-v"}},
        {R"("command":"playbook","moduleName":"ping")", false, "ansible-playbook", {}},
        {R"("command":"adHoc")", false, "ansible", {"all"}},
        {R"("command":"adHoc","extraArgs":["-v"])",
         true,
         "ansible",
         {"all", "--vault-password-file", p, "-v"}},
        {R"("command":"adHoc","hostPattern":"")", false, "ansible", {""}},
        {R"("command":"adHoc","hostPattern":"web","moduleName":"ping","moduleArgs":"data=x","inventoryFile":"hosts.ini")",
         false,
         "ansible",
         {"web", "-m", "ping", "-a", "data=x", "-i", "hosts.ini"}},
        {R"("command":"inventory")", false, "ansible-inventory", {"--list"}},
        {R"("command":"inventory","inventoryFile":"i.ini")",
         true,
         "ansible-inventory",
         {"-i", "i.ini", "--list", "--vault-password-file", p}},
        {R"("command":"galaxyRoleInstall","roleName":"demo.nginx")",
         true,
         "ansible-galaxy",
         {"role", "install", "demo.nginx"}},
        {R"("command":"galaxyRoleList")", true, "ansible-galaxy", {"role", "list"}},
        {R"("command":"galaxyRoleRemove","roleName":"demo.nginx","extraArgs":["-p","roles"])",
         false,
         "ansible-galaxy",
         {"role", "remove", "demo.nginx", "-p", "roles"}},
        {R"("command":"galaxyCollectionInstall","collectionName":"community.general")",
         true,
         "ansible-galaxy",
         {"collection", "install", "community.general"}},
        {R"("command":"galaxyCollectionList","collectionName":"ignored")",
         false,
         "ansible-galaxy",
         {"collection", "list"}},
        {R"("command":"vaultEncrypt","vaultFile":"secrets.yml")",
         true,
         "ansible-vault",
         {"encrypt", "secrets.yml", "--vault-password-file", p}},
        {R"("command":"vaultDecrypt","vaultFile":"secrets.yml")",
         false,
         "ansible-vault",
         {"decrypt", "secrets.yml"}},
        {R"("command":"vaultView","extraArgs":["x"])",
         true,
         "ansible-vault",
         {"view", "--vault-password-file", p, "x"}},
    };
    for (const Case& c : cases) {
        const CommandLine line =
            ansible_command_line(request(c.json), c.password ? std::optional<std::string>(p) : std::nullopt);
        EXPECT_EQ(line.program, c.program) << c.json;
        EXPECT_EQ(line.args, c.args) << c.json;
    }
}

// What a POSIX shell starts for `line`: the arguments the program got, as JSON.
std::string run_in_shell(const std::string& line) {
    // popen hands the line to /bin/sh. Its stream must be closed with pclose, which also waits for
    // the child; the exit status is dropped, so a failed command shows only through its output.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(line.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        out.append(buffer.data(), n);
    return out;
}

TEST(AnsibleShellLine, EveryArgumentArrivesUnchanged) {
    // Unquoted, `$HOME` would be expanded, `a;b` would split the command and the empty word would
    // vanish.
    const Args tricky = {
        "webservers:&staging", "it's", "say \"hi\"", "a;b", "$HOME", "*.yml", "", "`id`", "x y",
        "line\nbreak",         "100%"};
    // With `-c`, sys.argv[0] is "-c" itself, so argv[1:] holds just the words after the code.
    // ANSIBLE_NOCOLOR goes first to show that the assignment before the program reached its
    // environment.
    const std::string probe =
        "import json,os,sys;print(json.dumps([os.environ.get('ANSIBLE_NOCOLOR')]+sys.argv[1:]))";
    CommandLine line{"/usr/bin/python3", {"-c", probe}};
    line.args.insert(line.args.end(), tricky.begin(), tricky.end());
    const std::string shell = ansible_shell_line("/", line);
    EXPECT_TRUE(shell.starts_with("cd / && ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 /usr/bin/python3 "))
        << shell;
    boost::json::array expected{"1"};
    for (const std::string& a : tricky) expected.emplace_back(a);
    EXPECT_EQ(boost::json::parse(run_in_shell(shell)), boost::json::value(expected)) << shell;
}

// The remote form of the line, as the login shell of the host gets it: sh, bash, zsh and fish all
// hand the tool the same words in the same folder, the password path expanded from $HOME.
TEST(AnsibleShellLine, EveryLoginShellRunsTheRemoteLineAlike) {
    test::TempHome home;
    const std::string id = "0f8e2c1a-6b7d-4c3e-9a1b-2c3d4e5f6a7b";
    const fs::path dir = home.root() / ".quorv" / "ansible" / id;
    // The folder must exist before the line runs: a failed cd would keep the probe from starting.
    fs::create_directories(dir);
    // Backslashes matter here because fish, unlike sh, reads `\\` and `\'` as escapes inside
    // single quotes. `$HOME` must arrive as text, although the one in the password path must
    // expand.
    const Args tricky = {"it's", "a\\", "\\\\", "x\\'y", "$HOME", "`id`", "", "a;b", "{}", "*.yml", "x y"};
    const std::string probe =
        "import json,os,sys;print(json.dumps([os.getcwd(),os.environ.get('ANSIBLE_NOCOLOR')]+sys.argv[1:]))";
    CommandLine line{"/usr/bin/python3", {"-c", probe}};
    line.args.insert(line.args.end(), tricky.begin(), tricky.end());
    line.args.emplace_back("--vault-password-file");
    line.args.push_back(remote_password_file(id));
    const std::string remote = ssh::posix_sh_command(ansible_shell_line(remote_project_dir(id), line));
    boost::json::array expected{dir.string(), "1"};
    for (const std::string& a : tricky) expected.emplace_back(a);
    expected.emplace_back("--vault-password-file");
    expected.emplace_back((dir / ".vault-pass").string());
    int shells = 0;
    for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/zsh", "/usr/bin/fish"}) {
        if (!fs::exists(shell)) {
            // A missing shell is passed over on a local machine but fails the test where CI is
            // set, so coverage cannot shrink unnoticed there.
            if (std::getenv("CI") != nullptr) ADD_FAILURE() << shell << " is not installed";
            continue;
        }
        ++shells;
        // Starting in / makes the reported folder proof that the remote line changed it. The
        // remote text is quoted once more so that the outer /bin/sh passes it on as one word.
        // Merging stderr puts a shell's complaint into `out`, where it breaks the JSON and shows
        // up in the failure message.
        const std::string run = "cd / && HOME=" + ssh::shell_single_quote(home.root().string()) + " exec " +
                                shell + " -c " + ssh::shell_single_quote(remote) + " </dev/null 2>&1";
        const std::string out = run_in_shell(run);
        // With an error_code, bad JSON does not throw, so one failing shell does not keep the rest
        // from being tried.
        boost::system::error_code ec;
        const boost::json::value got = boost::json::parse(out, ec);
        EXPECT_FALSE(ec) << shell << ": " << out;
        EXPECT_EQ(got, boost::json::value(expected)) << shell << ": " << remote;
    }
    EXPECT_GT(shells, 1);
}

TEST(AnsibleShellLine, QuotesTheDirectoryAsGivenAndLeavesTheRemotePasswordPathBare) {
    const AnsibleCommandRequest playbook = request(
        R"("command":"playbook","playbook":"site.yml","inventoryFile":"inventory.ini","extraArgs":["--check","-v"])");
    const std::string id = "0f8e2c1a-6b7d-4c3e-9a1b-2c3d4e5f6a7b";
    EXPECT_EQ(
        ansible_shell_line(remote_project_dir(id), ansible_command_line(playbook, remote_password_file(id))),
        "cd $HOME/.quorv/ansible/" + id +
            " && ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 ansible-playbook site.yml -i inventory.ini "
            "--vault-password-file $HOME/.quorv/ansible/" +
            id + "/.vault-pass --check -v");
    // The folder comes with its quotes already on and gets no more, so the caller must quote a
    // path with spaces. Without a password path, the --vault-password-file pair is left out.
    EXPECT_EQ(
        ansible_shell_line("'/mnt/c/Users/ann/My Projects/web'", ansible_command_line(playbook)),
        "cd '/mnt/c/Users/ann/My Projects/web' && ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 ansible-playbook "
        "site.yml -i inventory.ini --check -v");
    // A look-alike path that the system did not build is quoted like any other word.
    const AnsibleCommandRequest view = request(R"("command":"vaultView","vaultFile":"v.yml")");
    EXPECT_EQ(
        ansible_shell_line("d", ansible_command_line(view, "$HOME/.quorv/ansible/x;rm/.vault-pass")),
        "cd d && ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 ansible-vault view v.yml --vault-password-file "
        "'$HOME/.quorv/ansible/x;rm/.vault-pass'");
}

TEST(AnsiblePlainId, OnlyLettersDigitsAndHyphensNameARemoteFolder) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"0f9c2b7e-1a2b-4c3d-8e9f-a0b1c2d3e4f5", true},
        {"Web-1", true},
        {"", false},
        {"a b", false},
        {"a;rm", false},
        {"../x", false},
        {"a/b", false},
        {"$x", false},
        {"caf\xC3\xA9", false},
    };
    for (const auto& [id, plain] : cases) {
        EXPECT_EQ(is_plain_id(id), plain) << id;
        // The password file's path is written bare exactly when the id is plain.
        const AnsibleCommandRequest view = request(R"("command":"vaultView","vaultFile":"v.yml")");
        const std::string word = "$HOME/.quorv/ansible/" + id + "/.vault-pass";
        const std::string line = ansible_shell_line("d", ansible_command_line(view, word));
        // A quoted word ends in a quote mark, so only a bare path can match. For "Web-1" the line
        // ends in /Web-1/.vault-pass, for "a b" in /a b/.vault-pass'.
        EXPECT_EQ(line.ends_with(" " + word), plain) << line;
    }
}

}  // namespace
}  // namespace quorv::ansible
