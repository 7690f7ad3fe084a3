/*
 * Starts a real sshd for the tests, logs in and makes a scratch folder through a remote command.
 * SetUp calls start, which calls login, and everything remote then goes through the shared handle.
 * A restart releases the handle, the client and the server in that order before start builds new
 * ones, while the scratch folder stays. put_file, file_content and tool_dir reach the peer's files
 * through the local file system, because the peer runs on this machine.
 */
#include "sftp_fixture.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quorv::sftp::test {

namespace fs = std::filesystem;

namespace {

// The returned record is storage that a later getpwnam call may overwrite, so callers read a field
// at once and do not keep the pointer.
const passwd* peer() {
    testpeers::ensure_user(testpeers::kPasswordUser, testpeers::kPassword);
    return ::getpwnam(testpeers::kPasswordUser);
}

}  // namespace

unsigned peer_uid() {
    return peer()->pw_uid;
}

unsigned peer_gid() {
    return peer()->pw_gid;
}

void SftpPeerTest::SetUp() {
    ClientPeerTest::SetUp();
    // A fatal assertion leaves just the function it stands in, so SetUp has to look at the outcome
    // itself before going on, here and after start.
    if (IsSkipped() || HasFatalFailure()) return;
    start({});
    if (HasFatalFailure()) return;
    std::string made = sh("mktemp -d \"$HOME/quorv-sftp.XXXXXX\"");
    while (!made.empty() && made.back() == '\n') made.pop_back();
    ASSERT_FALSE(made.empty());
    scratch_ = made;
}

void SftpPeerTest::TearDown() {
    if (!scratch_.empty()) {
        // The error_code overload keeps a failed removal from throwing, so the connection and the
        // server are still released.
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    handle_.reset();
    client_.reset();
    sshd_.reset();
}

void SftpPeerTest::start(std::vector<std::string> extra_lines) {
    auto options = testpeers::SshdOptions::root_with_passwords();
    options.extra_lines = std::move(extra_lines);
    options.login_shell = login_shell_;
    sshd_ = testpeers::Sshd::start(options);
    login();
}

void SftpPeerTest::login() {
    client_ = password_login(*sshd_);
    ASSERT_TRUE(client_);
    handle_ = std::make_shared<ssh::SharedConnection>(client_);
}

void SftpPeerTest::use_path(const std::string& path) {
    handle_.reset();
    client_.reset();
    sshd_.reset();
    start({"SetEnv PATH=" + path});
}

void SftpPeerTest::use_sshd_lines(std::vector<std::string> lines) {
    handle_.reset();
    client_.reset();
    sshd_.reset();
    start(std::move(lines));
}

void SftpPeerTest::cut_connection() {
    if (client_) client_->disconnect();
}

RemoteRun SftpPeerTest::run(const std::string& command) {
    auto r = block(run_remote(handle_, command));
    EXPECT_TRUE(r) << command << ": " << r.message();
    // A failed run is recorded as a test failure and gives an empty RemoteRun, so the caller goes
    // on with empty output.
    return r ? std::move(*r) : RemoteRun{};
}

std::string SftpPeerTest::sh(const std::string& command) {
    auto r = run(command);
    EXPECT_EQ(r.exit_status, 0) << command << "\n" << r.err;
    return r.out;
}

std::string SftpPeerTest::tool_dir(const std::string& name, const std::vector<std::string>& applets,
                                   const std::map<std::string, std::string>& links) {
    const fs::path dir = fs::path(scratch_) / name;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0755));
    // create_symlink throws on a name that is taken, so applets and links must not repeat a name
    // within a folder.
    for (const auto& applet : applets) fs::create_symlink("/usr/bin/busybox", dir / applet);
    for (const auto& [link, target] : links) fs::create_symlink(target, dir / link);
    return dir.string();
}

void SftpPeerTest::put_file(const std::string& path, const std::string& content, unsigned mode) {
    {
        // The end of this block closes the stream, so buffered content reaches the file before its
        // owner and mode are set.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        ASSERT_TRUE(out.good()) << path;
    }
    ASSERT_EQ(::chown(path.c_str(), peer_uid(), peer_gid()), 0) << path;
    // Sets the exact mode whatever the umask gave, and comes after chown, which may clear set-id
    // bits.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::string SftpPeerTest::file_content(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quorv::sftp::test
