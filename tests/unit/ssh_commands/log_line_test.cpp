// The log line of a connect request names which credentials it carries, never their values.
#include <gtest/gtest.h>

#include "ipc/ssh/commands.hpp"

namespace quorv::ipc::ssh_cmd {
namespace {

// The whole line is compared, so a new field or a changed order shows up here.
TEST(ConnectLogLine, FlagsAndCountsWithoutSecrets) {
    SshConnectArgs a;
    a.id = "c1";
    a.host = "db.example";
    a.port = 2222;
    a.username = "root";
    // The method word is logged as it came, in quotes; no check of it happens at this point.
    a.authMethod = "Key";
    EXPECT_EQ(connect_log_line(a),
              "ssh_connect IPC: id=c1, host=db.example, port=2222, user=root, auth_method='Key', "
              "has_key_path=false, "
              "has_password=false, has_passphrase=false, has_password_ref=false, has_passphrase_ref=false, "
              "has_proxy=false, has_jump=0");

    a.keyPath = "/home/root/.ssh/id";
    a.password = dispatch::SecretText("hunter2-secret");
    a.keyPassphrase = dispatch::SecretText("passphrase-secret");
    // A default reference with no entry still counts as present.
    a.passwordRef = sessions::SecretRef{};
    a.keyPassphraseRef = sessions::SecretRef{};
    a.proxy = sessions::ProxyConfig{};
    // The proxy's password and the hop's below have no flag of their own: the line tells only that
    // a proxy exists and how many hops there are.
    a.proxy->password = "proxy-secret";
    a.jumpChain = std::vector<sessions::JumpHostConnectParams>(2);
    (*a.jumpChain)[0].password = "hop-secret";
    const std::string line = connect_log_line(a);
    EXPECT_EQ(line,
              "ssh_connect IPC: id=c1, host=db.example, port=2222, user=root, auth_method='Key', "
              "has_key_path=true, "
              "has_password=true, has_passphrase=true, has_password_ref=true, has_passphrase_ref=true, "
              "has_proxy=true, has_jump=2");
    // The secret values set above all contain the word "secret" and no field name does, so one
    // search covers them all.
    EXPECT_EQ(line.find("secret"), std::string::npos);

    // Present but empty texts count as absent; a blank key path is not.
    a.keyPath = "";
    a.password = dispatch::SecretText("");
    a.keyPassphrase = dispatch::SecretText("");
    // A chain that is present but empty logs 0, like an absent one.
    a.jumpChain = std::vector<sessions::JumpHostConnectParams>{};
    EXPECT_NE(connect_log_line(a).find("has_key_path=false, has_password=false, has_passphrase=false"),
              std::string::npos);
    EXPECT_NE(connect_log_line(a).find("has_jump=0"), std::string::npos);
}

}  // namespace
}  // namespace quorv::ipc::ssh_cmd
