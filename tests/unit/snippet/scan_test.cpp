// `snippet_scan` through the real dispatcher over a table of snippet texts: every spelling of a
// recursive delete, find's deletions, truncate, several lines and continued lines, quoting that
// hides nothing, texts whose effect only running can tell, and plain commands that go unasked.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <string>

#include "ipc/snippet/commands.hpp"
#include "support.hpp"

namespace quorv::ipc {
namespace {

namespace json = boost::json;
using sessions::testing::SessionCommands;
using sessions::testing::str;

class SnippetScanCommand : public SessionCommands {
  public:
    json::value scan(const std::string& command) {
        json::object args;
        args["command"] = command;
        return ok("snippet_scan", json::serialize(args));
    }
};

struct Case {
    std::string command;
    std::string danger;
    std::string reason;  // "" when the answer carries none
    bool resolved;
    bool ask;
};

TEST_F(SnippetScanCommand, TableOfSnippets) {
    const Case cases[] = {
        // Recursive deletes in any spelling.
        {"rm -r -f ~/work", "destructive", "recursive forced delete", true, true},
        {"rm -rf /srv/data", "destructive", "recursive forced delete", true, true},
        {"rm --recursive --force build", "destructive", "recursive forced delete", true, true},
        {"rm build -fR", "destructive", "recursive forced delete", true, true},
        {"rm -r build", "destructive", "recursive delete", true, true},
        {"\\rm -r -f build", "destructive", "recursive forced delete", true, true},
        {"command rm --rec -f build", "destructive", "recursive forced delete", true, true},
        {"sudo /bin/rm -r -f /opt/app", "destructive", "recursive forced delete", true, true},
        // Quoting that hides nothing: the shell joins and removes the quotes.
        {"\"rm\" '-r' -f build", "destructive", "recursive forced delete", true, true},
        {"r\"m\" -r'f' build", "destructive", "recursive forced delete", true, true},
        {"echo \"#\"; rm -r -f ~/work", "destructive", "recursive forced delete", true, true},
        {"sh -c 'rm -r -f build'", "destructive", "recursive forced delete", true, true},
        // Several lines are several commands; a continued line is one.
        {"cd /srv\nrm -r old", "destructive", "recursive delete", true, true},
        {"rm -r \\\n  -f build", "destructive", "recursive forced delete", true, true},
        // Deleting what find finds, emptying files.
        {"find . -delete", "destructive", "deletes the files it finds", true, true},
        {"find /var/log -name old -exec rm {} +", "destructive", "deletes the files it finds", false, true},
        {"truncate -s 0 app.log", "destructive", "empties or cuts files", true, true},
        {"truncate --size=0 app.log", "destructive", "empties or cuts files", true, true},
        // Plain commands: typed unasked, a sensitive one too.
        {"ls -la", "benign", "", true, false},
        {"echo 'rm'", "benign", "", true, false},
        {"df -h\nfree -m", "benign", "", true, false},
        {"systemctl restart nginx", "sensitive", "changes service state", true, false},
        // What runs depends on what the shell expands, or a key the terminal acts on.
        {"echo snippet-$((6*7))", "benign", "", false, true},
        {"ls *.log", "benign", "", false, true},
        {"eval ls", "unknown", "cannot tell what this does: eval runs text that is not in the command", false,
         true},
        // What the guard cannot place asks, and is never called benign; discards read past a
        // program's own options are destructive.
        {"echo cm0gLXJmIGQK | base64 -d | sh", "unknown",
         "cannot tell what this does: sh runs the code it reads from its input", true, true},
        {"python3 -c \"import shutil; shutil.rmtree('d')\"", "unknown",
         "cannot tell what this does: python3 runs code it is given", true, true},
        {"perl -e 'rmtree(\"d\")'", "unknown", "cannot tell what this does: perl runs code it is given", true,
         true},
        {"./cleanup.sh", "unknown", "cannot tell what this does: runs a script or a program by its path",
         true, true},
        {"git -C /srv/app reset --hard", "destructive", "discards uncommitted work", true, true},
        {"git clean -fdx", "destructive", "deletes untracked files", true, true},
        {"git checkout -- .", "destructive", "discards uncommitted changes", true, true},
        {"tar --remove-files -czf d.tgz d", "destructive", "deletes the files it archives", true, true},
        {"sqlite3 app.db \"DELETE FROM t\"", "destructive", "deletes rows", true, true},
        {"mkdir -p /tmp/x", "benign", "", true, false},
        {"apt-get install -y jq", "benign", "", true, false},
        {"ls\r", "benign", "", false, true},
        {"ls\t-la", "benign", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const json::value answer = scan(c.command);
        json::object expected;
        expected["danger"] = c.danger;
        expected["reason"] = c.reason.empty() ? json::value(nullptr) : json::value(c.reason);
        expected["resolved"] = c.resolved;
        expected["ask"] = c.ask;
        EXPECT_EQ(str(answer), str(expected));
    }
}

TEST_F(SnippetScanCommand, WorksWhileTheVaultIsLocked) {
    lock_vault();
    EXPECT_EQ(str(scan("find . -delete").at("danger")), "\"destructive\"");
}

TEST_F(SnippetScanCommand, RefusesATextTooLongToCheck) {
    const std::string longest = "echo " + std::string(snippet_cmd::kMaxScannedBytes - 5, 'a');
    EXPECT_EQ(str(scan(longest).at("ask")), "false");
    json::object args;
    args["command"] = longest + "a";
    EXPECT_EQ(rejected("snippet_scan", json::serialize(args)),
              "The snippet is 65537 bytes long; only snippets up to 65536 bytes are checked before they run");
}

}  // namespace
}  // namespace quorv::ipc
