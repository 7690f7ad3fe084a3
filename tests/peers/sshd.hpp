// Test support: OpenSSH sshd on 127.0.0.1 with its own host key, configuration and log in a
// temporary folder, and keys made with ssh-keygen.
//
//   auto sshd = Sshd::start(SshdOptions::root_with_passwords());   // PAM passwords, keyboard-interactive
//   auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only()); // runs as the key user
//
// Every sshd runs until the object is dropped; only its own pid is killed. Tests need root (to
// create users and run sshd); `skip_reason()` tells them when they cannot run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// The user that password and keyboard-interactive logins use, and its password. The users' names
// end in a tag of the checkout (QUORV_TEST_USER_TAG), so concurrent checkouts keep apart.
inline constexpr const char* kPasswordUser = "quorvpeer" QUORV_TEST_USER_TAG;
inline constexpr const char* kPassword = "Qu0rv-peer-Pass!";
// The user that an unprivileged sshd runs as (and the only one it lets in).
inline constexpr const char* kKeyUser = "quorvkeys" QUORV_TEST_USER_TAG;

// Why peer tests cannot run here ("" when they can): not root, or no sshd.
std::string skip_reason();

// Creates the user when absent (tolerating another test creating it at the same moment) and
// sets its password when one is given.
void ensure_user(const std::string& name, const std::string& password = {});

// The same for a user whose login shell is `shell` (an absolute path, e.g. /usr/bin/zsh), set
// again when the user exists with another one. Throws when the shell is not installed.
void ensure_user_with_shell(const std::string& name, const std::string& password, const std::string& shell);

// A password user per login shell for a root sshd: kPasswordUser for bash, "quorvzsh<tag>" for zsh,
// "quorvfish<tag>" for fish; all with kPassword.
std::string login_shell_user(const std::string& shell_name);

struct KeyPair {
    std::filesystem::path private_key;
    std::filesystem::path public_key;
    std::string fingerprint;  // "SHA256:..." as ssh-keygen -lf prints it
    std::string public_line;  // the .pub file's line
};

// ssh-keygen -t `type` into `dir`/`name` (with a passphrase when given).
KeyPair make_key(const std::filesystem::path& dir, const std::string& name,
                 const std::string& type = "ed25519", const std::string& passphrase = {});

// The fingerprint ssh-keygen -lf gives for a public key file ("SHA256:...").
std::string fingerprint_of(const std::filesystem::path& public_key);

struct SshdOptions {
    bool as_root = true;               // root: PAM passwords and keyboard-interactive for kPasswordUser
    bool keyboard_interactive = true;  // root only: offer keyboard-interactive beside passwords
    bool password_method = true;       // root only: PasswordAuthentication (off: PAM only through
                                       // keyboard-interactive)
    std::string host_key_type = "ed25519";
    std::string log_level = "VERBOSE";  // DEBUG1 also logs each key exchange
    std::vector<std::string>
        extra_lines;  // more configuration lines (PermitOpen ..., AllowTcpForwarding ...)
    std::map<std::string, std::string> env;  // added to sshd's environment (KRB5_KTNAME ...)
    // Root only: the password user instead of kPasswordUser, made by ensure_user_with_shell with
    // `login_shell` ("bash", "zsh" or "fish") when set.
    std::string login_shell;

    static SshdOptions root_with_passwords() { return {}; }
    static SshdOptions unprivileged_keys_only() {
        SshdOptions o;
        o.as_root = false;
        return o;
    }
};

class Sshd {
  public:
    // Starts sshd and waits until it listens; throws when it does not come up.
    static std::unique_ptr<Sshd> start(SshdOptions options = {});
    ~Sshd();

    std::uint16_t port() const { return port_; }
    // The user logins go to: kPasswordUser for a root sshd, kKeyUser otherwise.
    const std::string& user() const { return user_; }
    const std::filesystem::path& dir() const { return dir_->path(); }
    const KeyPair& host_key() const { return host_key_; }
    // The listening sshd's own process; its per-connection processes are its descendants.
    pid_t pid() const { return child_.pid(); }
    // Lets `key` in (appends its public line to the authorized keys file).
    void authorize(const KeyPair& key);
    // Replaces the host key with a new one of `type` and restarts on the same port.
    void swap_host_key(const std::string& type = "ed25519");
    std::string log() const;

  private:
    Sshd() = default;
    void write_config();
    void launch();

    SshdOptions options_;
    std::unique_ptr<TempDir> dir_;
    std::uint16_t port_ = 0;
    std::string user_;
    KeyPair host_key_;
    Child child_;
};

// OpenSSH's own client as a SOCKS proxy through `sshd` ("ssh -N -D 127.0.0.1:<port>"), logged in
// with `key` (which `sshd` must authorize); returns once the proxy listens.
Child start_socks_proxy(const Sshd& sshd, const KeyPair& key, std::uint16_t socks_port);

}  // namespace quorv::testpeers
