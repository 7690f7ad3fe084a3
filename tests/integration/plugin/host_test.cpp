// A plug-in on a live terminal: its host functions run remote commands and files on the real
// sshd, it hears real connects and disconnects, a stalled hook is timed out and a failing one
// reported; its grants live in a real vault, and it loads at the first unlock when it was switched on.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "fixture.hpp"
#include "ipc/plugin/startup_loading.hpp"
#include "peers/process.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"
#include "support/unlocked_vault.hpp"

namespace quorv::ipc::testing {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// The nine permissions are the same nine that grant_and_load grants, so a test that calls it has
// every host function the script uses. The two test: hooks are fired by hand through
// plugin_dispatch_hook. The 300 ms hook timeout is far below the 5 s sleep of on_test_stall and
// appears in the message that test expects. The version 1.0 is what the vault stores as
// versionAtGrant when a config leaves it out.
constexpr const char* kManifest = R"toml(id = "host"
name = "Host"
version = "1.0"
permissions = ["ssh_exec", "ssh_list_connections", "sftp_list", "sftp_read", "sftp_write", "vault_read", "notify", "ui",
               "http"]
hooks = ["session:connected", "session:disconnected", "test:stall", "test:fail", "sftp:upload_complete",
         "sftp:download_complete", "tunnel:started", "tunnel:stopped"]
hook_timeout_ms = 300
)toml";

// Each action answers a list of text elements, one per result (an error as "error: <text>").
constexpr const char* kMain = R"lua(
seen = {}
local function try(f, ...)
  local ok, r = pcall(f, ...)
  if ok then return tostring(r) end
  return "error: " .. tostring(r)
end
local function texts(list)
  local out = {}
  for i, s in ipairs(list) do out[i] = {type = "text", content = s} end
  return out
end
function on_ui()
  local items = {{type = "text", content = "seen:" .. table.concat(seen, ",")}}
  return {title = "Host", elements = items}
end
function on_session_connected(d) seen[#seen + 1] = "connected:" .. d.connectionId .. ":" .. d.username end
function on_session_disconnected(d) seen[#seen + 1] = "disconnected:" .. d.connectionId end
function on_sftp_upload_complete(d) seen[#seen + 1] = "up:" .. d.remotePath end
function on_sftp_download_complete(d) seen[#seen + 1] = "down:" .. d.localPath end
function on_tunnel_started(d) seen[#seen + 1] = "started:" .. d.tunnelId .. ":" .. math.tointeger(d.localPort) end
function on_tunnel_stopped(d) seen[#seen + 1] = "stopped:" .. d.tunnelId end
function on_test_stall(d) quorv.ssh.exec(d.id, "sleep 5") end
function on_test_fail(d) error("boom") end
function on_action_exec(p)
  return texts({try(quorv.ssh.exec, p.id, "echo out; echo err >&2"),
                try(quorv.ssh.exec, "missing", "true"),
                tostring(#quorv.ssh.list_connections()),
                try(function() return quorv.ssh.list_connections()[1].port end),
                init_message})
end
function on_action_read(p) return texts({try(quorv.sftp.read, p.id, p.path)}) end
function on_action_write(p) return texts({"[" .. try(quorv.sftp.write, p.id, p.path, string.rep("w", 262144)) .. "]"}) end
function on_action_run(p) return texts({"[" .. try(quorv.ssh.exec, p.id, p.command) .. "]"}) end
function on_action_files(p)
  local id, base = p.id, p.base
  local r = {}
  local odd = base .. "/it's $(touch pwned)\nline"
  r[#r + 1] = try(quorv.sftp.write, id, odd, "quote ' and $(date)\n")
  r[#r + 1] = try(quorv.sftp.read, id, odd)
  local a = string.rep("a", 49152)
  r[#r + 1] = try(quorv.sftp.write, id, base .. "/a", a)
  r[#r + 1] = tostring(quorv.sftp.read(id, base .. "/a") == a)
  local b = string.rep("b", 49153)
  r[#r + 1] = try(quorv.sftp.write, id, base .. "/b", b)
  r[#r + 1] = tostring(quorv.sftp.read(id, base .. "/b") == b)
  quorv.ssh.exec(id, "head -c 5242880 /dev/zero | tr '\\0' x > '" .. base .. "/exact'; head -c 5242881 /dev/zero | tr '\\0' x > '" .. base .. "/over'; printf '\\377\\376' > '" .. base .. "/binary'")
  r[#r + 1] = tostring(#quorv.sftp.read(id, base .. "/exact"))
  r[#r + 1] = try(quorv.sftp.read, id, base .. "/over")
  r[#r + 1] = try(quorv.sftp.read, id, base .. "/binary")
  -- More than the channel's window: the shell that cannot open the file has exited long before
  -- the last line is written, so the write into its closed channel fails as well.
  r[#r + 1] = try(quorv.sftp.write, id, "/etc/quorv-denied", string.rep("x", 3145728))
  r[#r + 1] = try(quorv.sftp.read, id, base .. "/missing")
  local names = {}
  for _, e in ipairs(quorv.sftp.list(id, base .. "/")) do names[#names + 1] = e.name .. (e.isDirectory and "/" or "") end
  r[#r + 1] = table.concat(names, "|")
  r[#r + 1] = tostring(#quorv.sftp.list(id, base .. "/nowhere"))
  r[#r + 1] = quorv.ssh.exec(id, "test -e '" .. base .. "/pwned' && echo ran || echo literal")
  r[#r + 1] = try(quorv.sftp.write, id, base .. "/never", "\255")
  r[#r + 1] = quorv.ssh.exec(id, "test -e '" .. base .. "/never' && echo written || echo refused")
  r[#r + 1] = try(quorv.sftp.write, id, base .. "/a", "replaced")
  r[#r + 1] = quorv.sftp.read(id, base .. "/a")
  return texts(r)
end
function on_action_http(p)
  local base = "http://127.0.0.1:" .. math.tointeger(p.port)
  return texts({try(quorv.http.get, base .. "/ok"), try(quorv.http.get, base .. "/missing"),
                try(quorv.http.post, base .. "/echo", "{}"), try(quorv.http.get, "http://127.0.0.1:1/")})
end
function on_action_vaults() return texts({tostring(#quorv.vault.list())}) end
function on_action_notify() quorv.ui.notify("hello") quorv.ui.notify("careful", "warning") end
function on_init() local ok, e = pcall(quorv.ssh.exec, "t", "true") init_message = tostring(e) end
)lua";

// Each test starts with the password connection "t" of the base fixture and the plug-in's two
// files on disk, but with the vault locked and nothing loaded. A test then chooses how far to go:
// grant_and_load for a running plug-in with all grants, unlock for the vault alone, or neither.
// The script keeps what its hooks heard in the Lua table `seen`, which panel_text reads back, so
// hooks are checked through the same panel a user would see.
class PluginHost : public PasswordTerminal {
  protected:
    // The base goes first because it makes `state`, which the folder is derived from. A skip or
    // fatal failure in the base returns from the base's SetUp alone, so it has to be asked for
    // here before `state` is used.
    void SetUp() override {
        PasswordTerminal::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path folder = state->data_dir() / "plugins" / "host";
        fs::create_directories(folder);
        // Both streams are temporaries that close at the end of their statement, so the files are
        // complete before any command looks for them.
        std::ofstream(folder / "plugin.toml") << kManifest;
        std::ofstream(folder / "main.lua") << kMain;
    }

    // plugin_load is rejected with "Vault is locked" until this has run.
    void unlock() { quorv::test::unlock_with_random_keys(*state, shell->runtime()); }

    // The order matters: the config can be stored once the vault is open, and the load takes its
    // grants from the stored config. Loaded before the config is set, the plug-in would run with
    // no grants and its on_init would fail on the absent `quorv.ssh`.
    void grant_and_load() {
        unlock();
        json::object config{
            {"id", "host"},
            {"enabled", true},
            {"grantedPermissions", json::array{"ssh_exec", "ssh_list_connections", "sftp_list", "sftp_read",
                                               "sftp_write", "vault_read", "notify", "ui", "http"}},
            {"versionAtGrant", nullptr}};
        // With versionAtGrant null the grants count for the version on disk. Naming another
        // version, such as 0.9 against the manifest's 1.0, would leave the plug-in with none.
        ok("plugin_set_config", {{"config", config}});
        json::value info = ok("plugin_load", {{"pluginId", "host"}});
        // Running also shows that on_init came through: its call of quorv.ssh.exec fails, but
        // inside pcall, which turns the error into init_message instead of a failed load.
        ASSERT_EQ(json::serialize(info.at("status")), R"({"status":"Running"})") << info;
    }

    // Runs the script's on_action_<name> and returns the content of its elements in the order the
    // script listed them, so an index in a test is the position in the script's list. An answer
    // that is not an object, such as null, gives an empty list, which the size checks of the
    // callers catch.
    std::vector<std::string> action(const std::string& name, const json::object& params) {
        json::value panel =
            ok("plugin_call_action", {{"pluginId", "host"}, {"action", name}, {"params", params}});
        std::vector<std::string> out;
        if (!panel.is_object()) return out;
        for (const json::value& e : panel.at("elements").as_array())
            out.emplace_back(e.at("content").as_string().c_str());
        return out;
    }

    // Asks for the panel anew, which runs on_ui, and takes its first element: "seen:" and then the
    // hooks heard so far, joined by commas, as in "seen:connected:t2:name,disconnected:t2".
    std::string panel_text() {
        json::value panel = ok("plugin_get_ui", {{"pluginId", "host"}});
        if (!panel.is_object()) return {};
        return std::string(panel.at("elements").as_array().at(0).at("content").as_string().c_str());
    }

    // Polls because a hook may run after the command that caused it has answered. `seen` keeps
    // growing and loses nothing, so an event is still found if later ones arrive between two
    // polls. The match is a plain substring search: "connected:t2" would also match inside
    // "disconnected:t2", so a needle has to carry enough text to tell the two apart.
    bool wait_panel(const std::string& needle) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (panel_text().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Gives the status as JSON text, so that a test compares status and message at once. The
    // fallback is not JSON and so cannot be mistaken for a status.
    std::string status_of(const std::string& id) {
        const json::value listed = ok("plugin_list");
        for (const json::value& info : listed.as_array())
            if (info.at("manifest").at("id").as_string() == id.c_str())
                return json::serialize(info.at("status"));
        return "(not listed)";
    }
};

TEST_F(PluginHost, SshExecAndConnections) {
    grant_and_load();
    const auto results = action("exec", {{"id", "t"}});
    ASSERT_EQ(results.size(), 5U);
    // The command writes "out" to its standard output and "err" to its error output; the plug-in
    // gets the first alone.
    EXPECT_EQ(results[0], "out\n");
    EXPECT_EQ(results[1], "error: Connection not found: missing");
    // The one connection is "t", opened by the base fixture.
    EXPECT_EQ(results[2], "1");
    // The script turns the port into text with tostring, so it must reach Lua as an integer: a
    // float would read "2222.0" where "2222" is expected.
    EXPECT_EQ(results[3], std::to_string(sshd->port()));
    // A direct entry point cannot wait: on_init met the engine's yield error.
    EXPECT_NE(results[4].find("attempt to yield across metamethod/C-call boundary"), std::string::npos)
        << results[4];
}

TEST_F(PluginHost, RemoteFilesKeepPathsLiteralAndHoldTheirBounds) {
    grant_and_load();
    const std::string base = "/tmp/quorv-plugin-files-" + std::to_string(::getpid());
    // The folder belongs to the remote user (the peer runs on this machine).
    ASSERT_EQ(std::system(("rm -rf " + base + " && mkdir -p " + base + " && chown " +
                           testpeers::kPasswordUser + " " + base)
                              .c_str()),
              0);
    // The eighteen results follow the order of the r[#r + 1] lines in on_action_files. Steps
    // wrapped in `try` answer "nil" on a successful write and "error: ..." on failure; a step
    // without it would fail the whole action if it raised, so those lines also state that no error
    // is expected there.
    const auto r = action("files", {{"id", "t"}, {"base", base}});
    // The folder goes before the results are checked, so a failed assertion leaves nothing in
    // /tmp.
    EXPECT_EQ(std::system(("rm -rf " + base).c_str()), 0);
    ASSERT_EQ(r.size(), 18U);
    EXPECT_EQ(r[0], "nil");
    EXPECT_EQ(r[1], "quote ' and $(date)\n");
    EXPECT_EQ(r[2], "nil");
    // 49152 is a multiple of three, so its base64 form is exactly 65536 characters without
    // padding. The next size, 49153, leaves one byte over and takes 65540 characters with padding.
    // Comparing the whole text in Lua shows that neither loses or gains a byte at the end.
    EXPECT_EQ(r[3], "true");
    EXPECT_EQ(r[4], "nil");
    EXPECT_EQ(r[5], "true");
    // The limit is inclusive: 5 * 1024 * 1024 = 5242880 bytes are read in full, and one byte more
    // is refused. That one byte disappears in the rounding to one decimal, which is why the
    // refusal speaks of 5.0 MB against a maximum of 5 MB.
    EXPECT_EQ(r[6], "5242880");
    EXPECT_EQ(r[7], "error: Parse error: File too large to edit (5.0 MB, max 5 MB)");
    // The file holds the bytes 0xFF 0xFE, which cannot occur in UTF-8.
    EXPECT_EQ(r[8], "error: Parse error: File is not valid UTF-8 text");
    // Two things go wrong in this write, the shell's refusal to open the file and the write into a
    // closed channel; the plug-in must be told the first, which names the cause.
    EXPECT_EQ(r[9], "error: Permission denied: /etc/quorv-denied");
    EXPECT_EQ(r[10], "error: Parse error: Cannot determine file size: " + base + "/missing");
    // The names come sorted and joined by bars. The bar after "exact" is there because the file
    // with the odd name and "over" follow it.
    EXPECT_NE(r[11].find("a|b|binary|exact|"), std::string::npos) << r[11];
    // Listing a folder that does not exist gives an empty list, whereas reading a file that does
    // not exist is an error.
    EXPECT_EQ(r[12], "0");
    EXPECT_EQ(r[13], "literal\n");
    // Content that is not UTF-8 is refused before anything runs remotely.
    EXPECT_NE(r[14].find("bad argument #3"), std::string::npos) << r[14];
    // Asks the remote side itself whether the file exists, so the refusal is not judged by the
    // error text alone.
    EXPECT_EQ(r[15], "refused\n");
    // A write replaces what the file held.
    EXPECT_EQ(r[16], "nil");
    // The file held 49152 bytes and now gets 8, so a write that did not cut the old content off
    // would show here.
    EXPECT_EQ(r[17], "replaced");
}

// Disconnecting ends a plug-in's read of a remote file: the host's reader has taken part of a
// file that goes on (a pipe the test holds open); the read ends with a sentence, and the
// disconnect answers once it has.
TEST_F(PluginHost, DisconnectingEndsARemoteRead) {
    grant_and_load();
    const std::string base = "/tmp/quorv-plugin-read-" + std::to_string(::getpid());
    // The folder and the pipe belong to the test's account while the remote command runs as the
    // password user, so both need to be open to others.
    ASSERT_EQ(std::system(("rm -rf " + base + " && mkdir -p -m 0755 " + base).c_str()), 0);
    const std::string fifo = base + "/endless";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The mode given to mkfifo is reduced by the umask; chmod sets it exactly.
    ASSERT_EQ(::chmod(fifo.c_str(), 0644), 0);
    // Open both ways, so that neither end waits for the other; the host's reader finds 4 KiB, then
    // nothing more until the test closes it.
    const int feed = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::string part(4096, 'x');
    // 4096 bytes fit into an empty pipe and are written in one piece, so the non-blocking write
    // cannot come up short.
    ASSERT_EQ(::write(feed, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    json::object args{
        {"pluginId", "host"}, {"action", "read"}, {"params", json::object{{"id", "t"}, {"path", fifo}}}};
    // Started through invoke, which hands back a future, because the test has to disconnect while
    // the action is still open.
    auto reading = shell->invoke("plugin_call_action", json::serialize(args));
    ASSERT_TRUE(reading.found);
    // The host's reader has taken the part.
    const auto unread = [&] {
        // Starting from -1 keeps a failed ioctl from looking like an emptied pipe: 0 is the one
        // value that means the reader took everything.
        int n = -1;
        return ::ioctl(feed, FIONREAD, &n) == 0 ? n : -1;
    };
    // Up to 3000 * 10 ms = 30 s for the remote reader to start and drain the pipe.
    for (int i = 0; i < 3000 && unread() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Kept in a variable and asserted later, so that a read that did not start still gets its
    // disconnect and the pipe is still closed.
    const bool started = unread() == 0;
    ok("ssh_disconnect", {{"connectionId", "t"}});
    // Measured while the pipe is still open, so the disconnect is the one thing that can have
    // ended the read.
    const bool ended = reading.answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The pipe goes only now: a read left running would see its end and answer the part.
    ::close(feed);
    ASSERT_TRUE(started) << "the read did not start";
    EXPECT_TRUE(ended) << "the read went on after the disconnect";
    // Even a read that outlived the disconnect gets its end of file from the close above, so this
    // wait lets the test finish with an answer in either case before get() is called.
    ASSERT_EQ(reading.answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto answer = reading.answer.get();
    EXPECT_EQ(std::system(("rm -rf " + base).c_str()), 0);
    // The action resolves although the read failed: `try` in the script catches the error and
    // returns it as text.
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value panel = json::parse(answer.json);
    ASSERT_EQ(panel.at("elements").as_array().size(), 1U) << answer.json;
    EXPECT_EQ(panel.at("elements").at(0).at("content"),
              json::value("error: The connection was closed while " + fifo + " was being read."));
}

// A plug-in's command cut short by a disconnect fails with a sentence: it never passes for a
// command that printed what came and succeeded. A command that exits 0 without a word succeeds
// with an empty text.
TEST_F(PluginHost, DisconnectingFailsARunningCommand) {
    grant_and_load();
    // The script puts brackets round the result, so an empty text shows as "[]" and differs from
    // "[nil]" or an error.
    EXPECT_EQ(action("run", {{"id", "t"}, {"command", "true"}}), std::vector<std::string>{"[]"});
    const std::string mark = "/tmp/quorv-plugin-run-" + std::to_string(::getpid());
    // A mark left from an earlier process with the same id would make the loop below believe that
    // the command is running.
    std::filesystem::remove(mark);
    json::object args{
        {"pluginId", "host"},
        {"action", "run"},
        {"params", json::object{{"id", "t"}, {"command", "echo part; touch " + mark + "; sleep 40"}}}};
    // The command prints "part" before it touches the mark, so once the mark is there, output has
    // been produced and the command is in its sleep. That is the state in which a partial result
    // could pass for a complete one.
    auto running = shell->invoke("plugin_call_action", json::serialize(args));
    ASSERT_TRUE(running.found);
    for (int i = 0; i < 3000 && !std::filesystem::exists(mark); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool started = std::filesystem::exists(mark);
    ok("ssh_disconnect", {{"connectionId", "t"}});
    std::filesystem::remove(mark);
    ASSERT_TRUE(started) << "the command did not start";
    ASSERT_EQ(running.answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto answer = running.answer.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value panel = json::parse(answer.json);
    // The brackets hold the error alone: "part" is not handed to the plug-in as a result.
    EXPECT_EQ(panel.at("elements").at(0).at("content"),
              json::value("[error: The connection was closed before the command finished.]"));
}

// A plug-in's write cut short by a disconnect leaves the file as it was: the host's decoder (a
// stand-in on the account's PATH) holds the write open until the test lets it go; the disconnect
// ends the write with a sentence and answers once it has, and the host's copy goes.
TEST_F(PluginHost, DisconnectingEndsAWriteAndLeavesTheFileAsItWas) {
    grant_and_load();
    const std::string base = "/tmp/quorv-plugin-write-" + std::to_string(::getpid());
    const std::string bin = base + "-bin";
    const std::string mark = base + "/decoding";
    ASSERT_EQ(std::system(("rm -rf " + base + " " + bin + " && mkdir -p -m 0755 " + base + " " + bin +
                           " && chown " + testpeers::kPasswordUser + " " + base)
                              .c_str()),
              0);
    std::ofstream(bin + "/base64") << "#!/bin/sh\n"
                                      "if [ \"$1\" = -d ]; then : > '"
                                   << mark << "'; while [ -e '" << mark
                                   << "' ]; do sleep 0.05; done; exit 1; fi\n"
                                      "exec /usr/bin/base64 \"$@\"\n";
    ASSERT_EQ(::chmod((bin + "/base64").c_str(), 0755), 0);
    const std::string target = base + "/notes.txt";
    ASSERT_EQ(std::system(("printf 'old content\\n' > " + target + " && chown " + testpeers::kPasswordUser +
                           " " + target)
                              .c_str()),
              0);
    testpeers::SshdOptions options = passwords_only();
    options.extra_lines = {"SetEnv PATH=" + bin + ":/usr/bin:/bin"};
    auto decoding = testpeers::Sshd::start(options);
    json::object login = connect_args(*decoding, "w", "password");
    login["password"] = testpeers::kPassword;
    ASSERT_TRUE(connect(login).resolved);

    json::object args{
        {"pluginId", "host"}, {"action", "write"}, {"params", json::object{{"id", "w"}, {"path", target}}}};
    auto writing = shell->invoke("plugin_call_action", json::serialize(args));
    ASSERT_TRUE(writing.found);
    for (int i = 0; i < 3000 && !fs::exists(mark); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool started = fs::exists(mark);
    ok("ssh_disconnect", {{"connectionId", "w"}});
    // The decoder is still held by the mark here, so an answer means that the disconnect ended the
    // write without waiting for the remote side to finish.
    const bool answered = writing.answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Read before the mark is removed, so this is the content of the file while the write was cut
    // off and its decoder still hung.
    const std::string kept = [&] {
        std::ifstream in(target);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    // Let the host's decoder go: its failure removes the copy.
    fs::remove(mark);
    // Waits up to 30 s for the remote shell to clean up. The list is rebuilt on each pass; one
    // entry left means that the mark and the copy are both gone, and the check further down makes
    // sure that this entry is notes.txt.
    std::vector<std::string> left;
    for (int i = 0; i < 3000; ++i) {
        left.clear();
        for (const auto& e : fs::directory_iterator(base)) left.push_back(e.path().filename().string());
        if (left.size() == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::system(("rm -rf " + base + " " + bin).c_str()), 0);
    ASSERT_TRUE(started) << "the write did not start";
    ASSERT_TRUE(answered);
    EXPECT_EQ(kept, "old content\n");
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
    const auto answer = writing.answer.get();
    ASSERT_TRUE(answer.resolved) << answer.json;
    const json::value panel = json::parse(answer.json);
    EXPECT_EQ(panel.at("elements").at(0).at("content"),
              json::value("[error: The connection was closed while " + target +
                          " was being written; the file was left as it was.]"));
}

// The connection "t" was made before the plug-in was loaded, so a second one, "t2", is opened to
// give the hooks something to hear.
TEST_F(PluginHost, HooksFromRealConnectsAndDisconnects) {
    grant_and_load();
    json::object args = connect_args(*sshd, "t2", "password");
    args["password"] = testpeers::kPassword;
    ASSERT_TRUE(connect(args).resolved);
    // The needle includes the colon and the user name, so "disconnected:t2" cannot satisfy it.
    EXPECT_TRUE(wait_panel(std::string("connected:t2:") + testpeers::kPasswordUser)) << panel_text();
    ok("ssh_disconnect", {{"connectionId", "t2"}});
    EXPECT_TRUE(wait_panel("disconnected:t2")) << panel_text();
    // A hook that failed or timed out would have left an Error status here.
    EXPECT_EQ(status_of("host"), R"({"status":"Running"})");
}

TEST_F(PluginHost, HooksFromTransfersAndTunnels) {
    grant_and_load();
    const std::string base = "/tmp/quorv-plugin-transfer-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf " + base + " && mkdir -p " + base + " && chown " +
                           testpeers::kPasswordUser + " " + base + " && echo hi > " + base + "/local.txt")
                              .c_str()),
              0);
    // The steps build on each other: the uploaded up.txt is the source of the download. The script
    // records the remote path for an upload and the local path for a download, the destination in
    // both cases.
    ok("sftp_upload",
       {{"connectionId", "t"}, {"localPath", base + "/local.txt"}, {"remotePath", base + "/up.txt"}});
    EXPECT_TRUE(wait_panel("up:" + base + "/up.txt")) << panel_text();
    ok("sftp_download",
       {{"connectionId", "t"}, {"remotePath", base + "/up.txt"}, {"localPath", base + "/down.txt"}});
    EXPECT_TRUE(wait_panel("down:" + base + "/down.txt")) << panel_text();

    // Local port 0 leaves the choice of a port to the system. The test does not know the number,
    // so its needle for the start ends at the colon before it.
    json::value tunnel = ok("tunnel_create", {{"tunnelType", "Local"},
                                              {"localPort", 0},
                                              {"remoteHost", "127.0.0.1"},
                                              {"remotePort", sshd->port()},
                                              {"connectionId", "t"}});
    const std::string tunnel_id(tunnel.at("id").as_string().c_str());
    ok("tunnel_start", {{"tunnelId", tunnel_id}});
    EXPECT_TRUE(wait_panel("started:" + tunnel_id + ":")) << panel_text();
    ok("tunnel_stop", {{"tunnelId", tunnel_id}});
    EXPECT_TRUE(wait_panel("stopped:" + tunnel_id)) << panel_text();
    EXPECT_EQ(std::system(("rm -rf " + base).c_str()), 0);
}

TEST_F(PluginHost, StalledHookTimesOutAndFailingHookReports) {
    grant_and_load();
    // The status is read straight after this without polling, so the dispatch must answer after
    // the hook has ended or run out of time.
    ok("plugin_dispatch_hook", {{"eventName", "test:stall"}, {"data", json::object{{"id", "t"}}}});
    EXPECT_EQ(status_of("host"), R"({"status":"Error","message":"hook 'test:stall' timed out after 300ms"})");
    // The plug-in is in the Error state from the timeout at this point and must still receive the
    // next hook, whose error then replaces the message.
    ok("plugin_dispatch_hook", {{"eventName", "test:fail"}, {"data", json::object{}}});
    const std::string failed = status_of("host");
    // Checked in pieces because Lua puts the place in the script between this prefix and "boom".
    EXPECT_NE(failed.find("hook 'test:fail' error: "), std::string::npos) << failed;
    EXPECT_NE(failed.find("boom"), std::string::npos) << failed;
    const auto updates = payloads("plugin-status-update");
    // One update per failed hook, in order. The page's form differs from the listed status:
    // "error" in lower case, beside the plug-in's id.
    ASSERT_EQ(updates.size(), 2U);
    EXPECT_EQ(updates[0],
              R"({"pluginId":"host","status":"error","message":"hook 'test:stall' timed out after 300ms"})");
}

TEST_F(PluginHost, NoticesVaultsAndTheYieldErrorOfDirectCalls) {
    grant_and_load();
    action("notify", {});
    const auto notices = payloads("plugin-notify");
    ASSERT_EQ(notices.size(), 2U);
    // The script's first notice gives no level, and the host fills in "info".
    EXPECT_EQ(notices[0], R"({"pluginId":"host","message":"hello","level":"info"})");
    EXPECT_EQ(notices[1], R"({"pluginId":"host","message":"careful","level":"warning"})");
    EXPECT_EQ(action("vaults", {}), std::vector<std::string>{"0"});
    // Each action's panel went to the page as well.
    const auto panels = payloads("plugin-ui-update");
    ASSERT_FALSE(panels.empty());
    // The last panel is that of the "vaults" action just above; the script does not set "muted",
    // the host adds it.
    EXPECT_EQ(
        panels.back(),
        R"({"pluginId":"host","title":"Host","elements":[{"type":"text","content":"0","muted":false}]})");
}

TEST_F(PluginHost, HttpGetAndPost) {
    grant_and_load();
    const std::uint16_t port = testpeers::free_port();
    testpeers::Child peer = testpeers::Child::start(
        {"/usr/bin/python3", std::string(QUORV_PEERS_DIR) + "/plugin_http.py", std::to_string(port)});
    ASSERT_TRUE(testpeers::wait_listening(port));
    const auto r = action("http", {{"port", port}});
    ASSERT_EQ(r.size(), 4U);
    EXPECT_EQ(r[0], "hello");
    // The answer for a missing page reaches the plug-in as its body text and not as an error.
    EXPECT_EQ(r[1], "gone");
    EXPECT_EQ(r[2], "application/json\n{}");
    // No answer comes from this port, so here the call itself raises. The rest of the text depends
    // on the failure, so the prefix alone is checked.
    EXPECT_EQ(r[3].rfind("error: ", 0), 0U) << r[3];
}

TEST_F(PluginHost, CommandsOnPluginsThatAreNotLoaded) {
    // For an id that is not loaded, asking for the panel, unloading and dispatching a hook all
    // answer null, while calling an action is rejected. None of the commands in this test needs
    // the vault, which stays locked throughout.
    EXPECT_EQ(ok("plugin_get_ui", {{"pluginId", "nobody"}}), json::value(nullptr));
    EXPECT_EQ(ok("plugin_unload", {{"pluginId", "nobody"}}), json::value(nullptr));
    EXPECT_EQ(ok("plugin_dispatch_hook", {{"eventName", "session:connected"}, {"data", nullptr}}),
              json::value(nullptr));
    EXPECT_EQ(rejected("plugin_call_action", {{"pluginId", "nobody"}, {"action", "x"}, {"params", nullptr}}),
              "Plugin not found: nobody");
    EXPECT_EQ(rejected("plugin_load", {}),
              "invalid args `pluginId` for command `plugin_load`: command plugin_load missing required key "
              "pluginId");
    const json::value found = ok("plugin_discover");
    // Discovery finds the folder written by SetUp although the plug-in was not loaded.
    ASSERT_EQ(found.as_array().size(), 1U);
    EXPECT_EQ(found.as_array()[0].at("id"), "host");
    EXPECT_EQ(rejected("plugin_set_dir", {{"dir", "relative/plugins"}}),
              "The plugins folder must be an absolute path: relative/plugins");
    // The rejected path must not have been stored.
    EXPECT_EQ(ok("plugin_get_dir").as_string().find("relative"), std::string::npos);
    const std::string elsewhere = (state->data_dir() / "other" / "plugins").string();
    ok("plugin_set_dir", {{"dir", elsewhere}});
    EXPECT_EQ(ok("plugin_get_dir"), json::value(elsewhere));
    // The plug-in's folder still exists under the old path; an empty list shows that discovery
    // follows the new setting.
    EXPECT_TRUE(ok("plugin_discover").as_array().empty());
}

TEST_F(PluginHost, GrantsLiveInTheVault) {
    // Must come before unlock, since it checks the rejection by a locked vault.
    EXPECT_EQ(rejected("plugin_load", {{"pluginId", "host"}}), "Vault is locked");
    unlock();
    // An id is one folder name inside the plugins folder.
    for (const char* id : {"../host", "/tmp", "a/b", ".."})
        EXPECT_EQ(rejected("plugin_load", {{"pluginId", id}}), std::string("Invalid plugin id: ") + id) << id;
    EXPECT_EQ(ok("plugin_get_config", {{"pluginId", "host"}}), json::value(nullptr));
    // Without stored grants the plug-in runs with none.
    json::value info = ok("plugin_load", {{"pluginId", "host"}});
    EXPECT_EQ(json::serialize(info.at("grantedPermissions")), "[]");
    json::object config{{"id", "host"}, {"enabled", true}, {"grantedPermissions", json::array{"ui"}}};
    ok("plugin_set_config", {{"config", config}});
    json::value stored = ok("plugin_get_config", {{"pluginId", "host"}});
    // The config passed in has no versionAtGrant; the stored one carries the version from the
    // manifest, 1.0, which ties the grants to that version.
    EXPECT_EQ(json::serialize(stored),
              R"({"id":"host","enabled":true,"grantedPermissions":["ui"],"versionAtGrant":"1.0"})");
    // Grants given for another version do not count.
    config["versionAtGrant"] = "0.9";
    ok("plugin_set_config", {{"config", config}});
    // The reload reads the config again: "ui" is still stored as granted, but for 0.9 while the
    // manifest says 1.0, so the running plug-in gets an empty list.
    info = ok("plugin_reload", {{"pluginId", "host"}});
    EXPECT_EQ(json::serialize(info.at("grantedPermissions")), "[]");
    config["enabled"] = false;
    ok("plugin_set_config", {{"config", config}});
    info = ok("plugin_reload", {{"pluginId", "host"}});
    // Reloading a plug-in that is switched off is not rejected; it answers with the status
    // Disabled.
    EXPECT_EQ(json::serialize(info.at("status")), R"({"status":"Disabled"})");
}

TEST_F(PluginHost, LoadsAtTheFirstUnlock) {
    auto& log = quorv::test::LogCapture::get("info");
    // The capture is shared within the process, and lines from earlier tests would spoil the exact
    // counts below.
    log.clear();
    // Started while the vault is still locked, as at a program start, and left to run on its own
    // while the test goes on.
    runtime::spawn_detached(shell->runtime().executor(), plugin_cmd::startup_loading_step(state)());
    // Gives the step time to load something too early; the empty list after it shows that it
    // waited for the unlock.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(ok("plugin_list").as_array().empty());
    unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the prefix without the number, so a wrong count ends the wait and fails the check
    // below instead of running into the time limit.
    while (log.count("Plugins loaded at unlock: ") == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nobody switched it on (nothing is stored for it): it is not loaded, its code never ran.
    EXPECT_EQ(log.count("Plugins loaded at unlock: 0"), 1u);
    EXPECT_EQ(log.count("Plugin host not loaded at unlock: it was never switched on"), 1u);
    EXPECT_EQ(status_of("host"), "(not listed)");
}

TEST_F(PluginHost, LoadsWhatWasSwitchedOnWithItsStoredGrants) {
    unlock();
    ok("plugin_set_config",
       {{"config", json::object{{"id", "host"}, {"enabled", true}, {"grantedPermissions", json::array{}}}}});
    // Runs the loading directly and blocks until it is done, so the status can be read without
    // polling.
    shell->runtime().block_on(plugin_cmd::auto_load_plugins(state));
    // Loaded, with the stored grants (none): its on_init finds no `quorv.ssh`.
    const std::string loaded = status_of("host");
    // The script does call exec through pcall, but `quorv.ssh.exec` is evaluated as an argument
    // before pcall starts, so the missing table raises outside its protection and on_init fails.
    // The error thus proves two things: the script was run, and it was run without the ssh grant.
    EXPECT_NE(loaded.find(R"("status":"Error","message":"on_init error: main.lua:)"), std::string::npos)
        << loaded;
    EXPECT_NE(loaded.find("attempt to index a nil value (field 'ssh')"), std::string::npos) << loaded;
}

}  // namespace
}  // namespace quorv::ipc::testing
