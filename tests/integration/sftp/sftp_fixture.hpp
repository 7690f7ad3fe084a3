// The file browser's and the transfers' peer tests: OpenSSH sshd on 127.0.0.1 (started as root,
// logging in the unprivileged peer user with its password, so that permissions are enforced),
// one logged-in connection, and a scratch folder of the test in the peer user's home that the
// test removes at its end. Commands of a session may be given a chosen PATH (busybox links, a
// stub `stat`, a set of archivers) by restarting the peer with `use_path`.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_fixture.hpp"
#include "peers/sshd.hpp"
#include "sftp/remote_run.hpp"

namespace quorv::sftp::test {

class SftpPeerTest : public ssh::client::test::ClientPeerTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Restarts the peer so that the commands of its sessions see PATH=`path`, and logs in again.
    void use_path(const std::string& path);
    // Restarts the peer with these lines added to its configuration, and logs in again.
    void use_sshd_lines(std::vector<std::string> lines);
    // Drops the connection's transport as a cut cable would (the handle stays, its runs fail).
    void cut_connection();

    // Runs `command` as the peer user; the test fails when it does not exit with status 0.
    std::string sh(const std::string& command);
    // The same without the check.
    RemoteRun run(const std::string& command);

    template <class T>
    T block(boost::asio::awaitable<T> work) {
        return rt_.block_on(std::move(work));
    }

    // A folder in the scratch folder (created when missing, mode 0755) whose entries are links
    // to busybox named `applets`, and further links `links` (name -> target).
    std::string tool_dir(const std::string& name, const std::vector<std::string>& applets,
                         const std::map<std::string, std::string>& links = {});
    // Writes `content` to the local file `path` (the peer runs on this machine), owned by the
    // peer user, with `mode`.
    void put_file(const std::string& path, const std::string& content, unsigned mode = 0644);
    std::string file_content(const std::string& path) const;

    std::unique_ptr<testpeers::Sshd> sshd_;
    std::shared_ptr<ssh::client::Client> client_;
    std::shared_ptr<ssh::SharedConnection> handle_;
    // The test's own folder, absolute, without a trailing slash; owned by the peer user.
    std::string scratch_;
    // The peer user's login shell ("bash", "zsh", "fish"); empty: the default peer user. Set
    // before SetUp.
    std::string login_shell_;

  private:
    void start(std::vector<std::string> extra_lines);
    void login();
};

// The peer user's uid and gid.
unsigned peer_uid();
unsigned peer_gid();

}  // namespace quorv::sftp::test
