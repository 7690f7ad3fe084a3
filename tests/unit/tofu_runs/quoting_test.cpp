// The remote commands: the light quoting of the project folder, every argument as one word for the
// remote shell, and secrets that travel on standard input only. The commands are run here by each
// login shell the tests have (sh, bash, zsh, fish) against a stand-in `tofu` that prints what it got.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "peers/process.hpp"
#include "ssh/base/shell_quote.hpp"
#include "tofu/cli/quoting.hpp"

namespace quorv::tofu {
namespace {

namespace fs = std::filesystem;

// Checks the quoting in two layers: tables compare the produced words and scripts as text, then
// the last test has real shells run the finished commands. remote_tofu_command returns a command
// and an input, and both have to reach the shell together, because the command reads the secrets
// from that input. run_with does this through files in a temporary folder and returns the output
// with the exit status appended, so that one string comparison covers both.
TEST(TofuQuoting, QuoteShellArg) {
    // Only a space or a quote leads to quoting here; `$HOME`, `~` and a tab pass unchanged, and
    // empty text stays empty. Inside single quotes a single quote is written as `'\''`: close, an
    // escaped quote, open again, so `it's` becomes `'it'\''s'`.
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/infra", "/srv/infra"},
        {"$HOME/infra", "$HOME/infra"},
        {"~/x\ty", "~/x\ty"},
        {"my infra", "'my infra'"},
        {"it's", "'it'\\''s'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"", ""},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(quote_shell_arg(word), quoted) << word;
}

TEST(TofuQuoting, TheFolderIsOneWordAndOnlyALeadingHomeExpands) {
    // A leading `~` or `$HOME` counts as home only when a slash or the end follows, so `$HOMEx/y`
    // and `~root/x` stay literal. The home part goes in double quotes, where it expands without
    // being split, and the rest is quoted only if it needs to be. The shell joins touching pieces,
    // so `"$HOME"/'my infra'` is one word.
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/infra", "/srv/infra"},
        {"$HOME/infra", "\"$HOME\"/infra"},
        {"~/infra", "\"$HOME\"/infra"},
        {"~", "\"$HOME\""},
        {"$HOME", "\"$HOME\""},
        {"$HOME/", "\"$HOME\"/"},
        {"~/my infra", "\"$HOME\"/'my infra'"},
        {"/p$(touch w)q", "'/p$(touch w)q'"},
        {"/a`id`b", "'/a`id`b'"},
        {"/c;id;d", "'/c;id;d'"},
        {"/srv/$HOME/x", "'/srv/$HOME/x'"},
        {"$HOMEx/y", "'$HOMEx/y'"},
        {"~root/x", "'~root/x'"},
        {"/it's", "'/it'\\''s'"},
        {"/x\ty", "'/x\ty'"},
    };
    for (const auto& [folder, word] : cases) EXPECT_EQ(remote_folder_word(folder), word) << folder;
}

TEST(TofuQuoting, TheScriptsLastLineIsTheToolsLine) {
    EXPECT_EQ(tofu_remote_env_prefix(), "TF_IN_AUTOMATION=1 TF_INPUT=0");
    // The last argument turns the environment prefix on. The prefix stands after `&&`, so it
    // applies to tofu alone, and tofu does not run when the `cd` fails.
    EXPECT_EQ(remote_tofu_script("/srv/infra", {}, {"init", "-no-color"}, true),
              "cd /srv/infra && TF_IN_AUTOMATION=1 TF_INPUT=0 tofu init -no-color");
    EXPECT_EQ(remote_tofu_script("$HOME/p", {}, {"state", "list"}, false),
              "cd \"$HOME\"/p && tofu state list");
    EXPECT_EQ(remote_tofu_script("/p", {}, {"workspace", "new", "a b"}, false),
              "cd /p && tofu workspace new 'a b'");
    // The login shell only has to understand `exec` and one quoted word; the script itself is read
    // by /bin/sh. Without secrets nothing is sent on standard input.
    const RemoteTofuCommand plain = remote_tofu_command("/p", {}, {"init"}, false);
    EXPECT_EQ(plain.command, "exec /bin/sh -c 'cd /p && tofu init'");
    EXPECT_EQ(plain.input, "");
}

TEST(TofuQuoting, SecretsStayOutOfTheCommand) {
    const EnvPairs secrets{{"TF_VAR_quorv_state_passphrase", "p w'd $(id) `id` \\ \"q\""}};
    const RemoteTofuCommand c = remote_tofu_command("/srv/my infra", secrets, {"plan"}, true);
    // The search text stops before the secret's single quote, because quoting would rewrite that
    // character and a leaked copy would no longer match the full value.
    EXPECT_EQ(c.command.find("p w"), std::string::npos) << c.command;
    EXPECT_EQ(c.command.find("$(id)"), std::string::npos) << c.command;
    // With a single secret the input is its bare value, with no name and no line end added.
    EXPECT_EQ(c.input, secrets[0].second);
}

// Runs `command` as `shell -c` would be run by sshd, with `input` on standard input and the folder
// `bin` first on PATH, in `dir`, which is also HOME; what it printed (both streams).
std::string run_with(const std::string& shell, const std::string& command, const std::string& input,
                     const fs::path& dir) {
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before the shell reads them.
    std::ofstream(dir / "cmd", std::ios::binary) << command;
    std::ofstream(dir / "in", std::ios::binary) << input;
    // Reading the command back through `"$(cat ...)"` passes it to the shell under test as one
    // argument without a further layer of quoting. The folder's path is put between single quotes
    // as it is, so it must not contain one. `exec` makes the exit status that of the tested shell.
    const std::string outer = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' PATH='" +
                              (dir / "bin").string() + ":/usr/bin:/bin' exec '" + shell + "' -c \"$(cat '" +
                              (dir / "cmd").string() + "')\" < '" + (dir / "in").string() + "' > '" +
                              (dir / "out").string() + "' 2>&1";
    // std::system already hands its text to a shell, so `outer`, which has quotes of its own, must
    // first become a single word for the inner /bin/sh.
    const int status = std::system(("/bin/sh -c " + ssh::login_shell_word(outer)).c_str());
    EXPECT_TRUE(WIFEXITED(status)) << shell;
    std::ifstream got(dir / "out", std::ios::binary);
    std::stringstream text;
    text << got.rdbuf();
    return text.str() + "[exit " + std::to_string(WEXITSTATUS(status)) + "]";
}

TEST(TofuQuoting, EveryLoginShellGivesTheToolItsWordsAndSecretsByteForByte) {
    testpeers::TempDir dir("quorv-tofu-quoting");
    fs::create_directories(dir.path() / "bin");
    // If any part of this folder name were run as a command, a file called `pwned` would appear.
    // It has no slash, so it can be the name of one folder.
    const std::string hostile = "p$(touch pwned)q`touch pwned`;touch pwned;";
    // The same traps without a space or a quote, so the light quoting of quote_shell_arg would
    // leave this name bare.
    const std::string unblanked = "p$(touch${IFS}pwned)q`touch\tpwned`;touch${IFS}pwned;";
    fs::create_directories(dir.path() / "my 'infra'");
    fs::create_directories(dir.path() / hostile);
    fs::create_directories(dir.path() / unblanked);
    {
        // The inner block closes the stream before the script is run; Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream tool(dir.path() / "bin" / "tofu");
        // Each argument is printed in brackets, so an empty one still shows as `[]`. The `cat`
        // prints whatever is left on standard input, which would reveal secret bytes that were not
        // consumed, and the exit code 3 shows that the tool's status gets through.
        tool << "#!/bin/sh\nprintf 'cwd=%s\\n' \"$(basename \"$PWD\")\"\nfor a in \"$@\"; do printf '[%s]' "
                "\"$a\"; "
                "done\nprintf '\\na=%s|b=%s|auto=%s\\n' \"$SECRET_A\" \"$SECRET_B\" \"$TF_INPUT\"\n"
                "cat; echo end-of-input\nexit 3\n";
    }
    fs::permissions(dir.path() / "bin" / "tofu", fs::perms::owner_all);
    // The second value ends in two line feeds, which a plain `$(...)` capture would strip.
    const EnvPairs secrets{{"SECRET_A", "a'b \"c\" $(x) `y` \\n\\"}, {"SECRET_B", "line\nfeed\n\n"}};
    const std::vector<std::string> args{"plan", "; touch pwned;", "$(touch pwned)", "'", "a b", "", "\\"};
    const std::string rest =
        "\n[plan][; touch pwned;][$(touch pwned)]['][a b][][\\]\n"
        "a=a'b \"c\" $(x) `y` \\n\\|b=line\nfeed\n\n|auto=0\nend-of-input\n[exit 3]";
    // The folder as the project holds it, and the name the tool finds itself in.
    const std::vector<std::pair<std::string, std::string>> folders = {
        {(dir.path() / "my 'infra'").string(), "my 'infra'"},
        {"$HOME/my 'infra'", "my 'infra'"},
        {"~/my 'infra'", "my 'infra'"},
        {(dir.path() / hostile).string(), hostile},
        {(dir.path() / unblanked).string(), unblanked},
        {"~/" + unblanked, unblanked},
    };
    int shells = 0;
    for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/zsh", "/usr/bin/fish"}) {
        if (!fs::exists(shell)) {
            // A missing shell is skipped on a developer's machine but is a failure when CI is set.
            if (std::getenv("CI") != nullptr) ADD_FAILURE() << shell << " is not installed";
            continue;
        }
        ++shells;
        for (const auto& [folder, name] : folders) {
            const RemoteTofuCommand c = remote_tofu_command(folder, secrets, args, true);
            std::string wanted = "cwd=";
            wanted += name;
            wanted += rest;
            EXPECT_EQ(run_with(shell, c.command, c.input, dir.path()), wanted) << shell << " " << folder;
        }
    }
    EXPECT_GT(shells, 1);
    // A stray `touch pwned` writes to the current folder, which is the test folder before the
    // script's `cd` and a project folder after it, so each of these is checked.
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "my 'infra'" / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / hostile / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / unblanked / "pwned"));
}

}  // namespace
}  // namespace quorv::tofu
