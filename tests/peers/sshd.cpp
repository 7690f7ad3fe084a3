/*
 * Prepares system users, keys and a configuration, then runs a real sshd on a free local port,
 * either as root with password logins or as an ordinary user with public keys only. Users belong
 * to the machine and outlive the tests, so changes to them go through one lock; everything else
 * lives in the server's temporary folder. Starting goes from user to host key, file ownership,
 * port, configuration and launch, each step using the one before. Keys can be authorised while the
 * server runs, whereas a new host key restarts it.
 */
#include "peers/sshd.hpp"

#include <crypt.h>
#include <fcntl.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quorv::testpeers {
namespace {

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

bool user_exists(const std::string& name) {
    return ::getpwnam(name.c_str()) != nullptr;
}

}  // namespace

std::string skip_reason() {
    if (::geteuid() != 0) return "the SSH peer tests need root (they create users and run sshd)";
    if (!std::filesystem::exists("/usr/sbin/sshd")) return "OpenSSH sshd is not installed";
    return {};
}

namespace {

// useradd, usermod and chpasswd are not safe to run at once for one user: two useradds of a new
// name leave its home owned by the uid that lost. Every test process on the machine takes this
// lock around them.
class UsersLock {
  public:
    // flock belongs to the open file, so a child that inherited the descriptor could keep the lock
    // held; O_CLOEXEC prevents that. Each object opens the file anew, so the lock also works
    // between threads, but taking it twice in one thread blocks forever.
    UsersLock() : fd_(::open("/run/lock/quorv-test-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw std::runtime_error("cannot open the test users' lock file");
        // A signal may interrupt the wait; only that case is tried again.
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) throw std::runtime_error("cannot take the test users' lock");
    }
    // Closing the only descriptor of this open file releases the lock, also when an exception
    // unwinds. The file itself stays for the next user.
    ~UsersLock() { ::close(fd_); }
    UsersLock(const UsersLock&) = delete;
    UsersLock& operator=(const UsersLock&) = delete;

  private:
    int fd_;
};

// Whether the user's shadow entry already holds `password` (checked as PAM would, by hashing it
// with the entry's own settings): most starts find it set by an earlier one and need no chpasswd.
bool has_password(const std::string& name, const std::string& password) {
    const spwd* entry = ::getspnam(name.c_str());
    // Hashes in the modular format start with "$"; locked or unset entries such as "!" or "*" do
    // not and count as no match.
    if (entry == nullptr || entry->sp_pwdp == nullptr || entry->sp_pwdp[0] != '$') return false;
    // getspnam returns static storage that a later call may overwrite, hence the copy.
    const std::string stored = entry->sp_pwdp;
    crypt_data data{};
    // The stored hash doubles as the setting: crypt_r takes the method and salt from its front, so
    // the right password reproduces the whole string.
    const char* hashed = ::crypt_r(password.c_str(), stored.c_str(), &data);
    return hashed != nullptr && stored == hashed;
}

// The caller must hold UsersLock. It is not taken here, because a second one in the same thread
// would deadlock.
void ensure_user_locked(const std::string& name, const std::string& password) {
    if (!user_exists(name)) {
        auto r = run({"useradd", "-m", "-s", "/bin/bash", name});
        // Success is judged by whether the user now exists, not by the exit status of useradd.
        if (!user_exists(name))
            throw std::runtime_error("cannot create the test user " + name + ": " + r.output);
    }
    // An empty password means "leave it alone", which is how users that log in by key only are
    // made.
    if (!password.empty() && !has_password(name, password)) {
        std::string line = name + ":" + password;
        // The line travels in an environment variable, so quotes, "$" or backslashes in the
        // password are not interpreted by the shell or by printf.
        auto r = run({"sh", "-c", "printf '%s\\n' \"$LINE\" | chpasswd"}, {{"LINE", line}});
        if (r.status != 0) throw std::runtime_error("chpasswd failed: " + r.output);
    }
}

}  // namespace

void ensure_user(const std::string& name, const std::string& password) {
    const UsersLock lock;
    ensure_user_locked(name, password);
}

// "zsh" gives "quorvzsh" followed by the build's tag. Each shell has its own user, so servers with
// different shells do not keep changing one account's login shell.
std::string login_shell_user(const std::string& shell_name) {
    if (shell_name.empty() || shell_name == "bash") return kPasswordUser;
    return "quorv" + shell_name + QUORV_TEST_USER_TAG;
}

void ensure_user_with_shell(const std::string& name, const std::string& password, const std::string& shell) {
    if (!std::filesystem::exists(shell)) throw std::runtime_error(shell + " is not installed");
    const UsersLock lock;
    // Calls the locked variant because the lock is already held; ensure_user() would wait for
    // itself.
    ensure_user_locked(name, password);
    const passwd* pw = ::getpwnam(name.c_str());
    // New users start with /bin/bash and older ones may have another shell, so usermod runs only
    // on a difference.
    if (pw && shell != pw->pw_shell) {
        auto r = run({"usermod", "-s", shell, name});
        if (r.status != 0) throw std::runtime_error("usermod failed: " + r.output);
    }
    // zsh asks a new user to set it up unless a start-up file exists.
    const std::filesystem::path home = std::filesystem::path("/home") / name;
    if (shell.ends_with("/zsh") && std::filesystem::exists(home) &&
        !std::filesystem::exists(home / ".zshrc")) {
        std::ofstream(home / ".zshrc") << "# created by the Quorv tests\n";
    }
}

std::string fingerprint_of(const std::filesystem::path& public_key) {
    auto r = run({"ssh-keygen", "-lf", public_key.string()});
    // "256 SHA256:abc... comment (ED25519)"
    std::istringstream in(r.output);
    // The fingerprint is the second word, here "SHA256:abc..."; the bit count before it is read
    // only to skip it.
    std::string bits, fingerprint;
    in >> bits >> fingerprint;
    return fingerprint;
}

KeyPair make_key(const std::filesystem::path& dir, const std::string& name, const std::string& type,
                 const std::string& passphrase) {
    KeyPair key;
    key.private_key = dir / name;
    key.public_key = dir / (name + ".pub");
    // ssh-keygen asks before it overwrites a key, so old files go first; swap_host_key() relies on
    // this when it reuses the name.
    std::filesystem::remove(key.private_key);
    std::filesystem::remove(key.public_key);
    std::vector<std::string> argv{"ssh-keygen", "-q",
                                  "-t",         type,
                                  "-N",         passphrase,
                                  "-C",         "quorv-test-" + name,
                                  "-f",         key.private_key.string()};
    // Position 4 is right behind the type, giving "-t rsa -b 2048 -N ...".
    if (type == "rsa") argv.insert(argv.begin() + 4, {"-b", "2048"});
    auto r = run(argv);
    if (r.status != 0) throw std::runtime_error("ssh-keygen failed: " + r.output);
    key.fingerprint = fingerprint_of(key.public_key);
    // The line end is trimmed so that authorize() can add exactly one.
    key.public_line = trim(read_file(key.public_key));
    return key;
}

std::unique_ptr<Sshd> Sshd::start(SshdOptions options) {
    std::unique_ptr<Sshd> sshd(new Sshd());
    sshd->options_ = std::move(options);
    sshd->dir_ = std::make_unique<TempDir>("quorv-sshd");
    ::chmod(sshd->dir().c_str(), 0755);
    if (sshd->options_.as_root) {
        // sshd run as root needs its privilege separation directory, which may be absent where no
        // system service created it.
        std::filesystem::create_directories("/run/sshd");
        if (sshd->options_.login_shell.empty()) {
            ensure_user(kPasswordUser, kPassword);
        } else {
            const std::string shell = sshd->options_.login_shell;
            ensure_user_with_shell(login_shell_user(shell), kPassword,
                                   shell == "bash" ? "/bin/bash" : "/usr/bin/" + shell);
        }
        // An empty shell name maps to kPasswordUser, the user made in the first branch above.
        sshd->user_ = login_shell_user(sshd->options_.login_shell);
    } else {
        ensure_user(kKeyUser);
        sshd->user_ = kKeyUser;
    }
    sshd->host_key_ = make_key(sshd->dir(), "host_key", sshd->options_.host_key_type);
    // Creates the file empty, so that it exists for the ownership change below and no key is
    // accepted yet.
    std::ofstream(sshd->dir() / "authorized_keys").flush();
    ::chmod((sshd->dir() / "authorized_keys").c_str(), 0644);
    // The files were made by root, and the private host key is readable by its owner only; an sshd
    // running as kKeyUser could not load it without this. The loop covers just what exists by now,
    // so the key and authorized_keys have to be made earlier.
    if (!sshd->options_.as_root) {
        passwd* pw = ::getpwnam(kKeyUser);
        for (const auto& entry : std::filesystem::directory_iterator(sshd->dir()))
            if (::chown(entry.path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
                throw std::runtime_error("chown failed");
        if (::chown(sshd->dir().c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("chown failed");
    }
    // The port has to be known before the configuration is written, and the file complete before
    // sshd reads it.
    sshd->port_ = free_port();
    sshd->write_config();
    sshd->launch();
    return sshd;
}

void Sshd::write_config() {
    std::ofstream c(dir() / "sshd_config");
    c << "ListenAddress 127.0.0.1\n"
      << "Port " << port_ << "\n"
      << "HostKey " << host_key_.private_key.string() << "\n"
      << "PidFile none\n"
      << "AuthorizedKeysFile " << (dir() / "authorized_keys").string() << "\n"
      << "StrictModes no\n"
      << "LogLevel " << options_.log_level << "\n"
      << "AllowUsers " << user_ << "\n";
    // The password and keyboard-interactive options count only for a root server. An unprivileged
    // sshd cannot read the shadow file, so it is limited to public keys.
    if (options_.as_root) {
        c << "UsePAM yes\nPasswordAuthentication " << (options_.password_method ? "yes" : "no")
          << "\nPubkeyAuthentication yes\n"
          << "KbdInteractiveAuthentication " << (options_.keyboard_interactive ? "yes" : "no") << "\n";
    } else {
        c << "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
          << "AuthenticationMethods publickey\n";
    }
    // These come last: sshd keeps the first value of most keywords, so they can add settings but
    // rarely override one above. A Match block here cannot swallow the main settings.
    for (const auto& line : options_.extra_lines) c << line << "\n";
}

void Sshd::launch() {
    // -D keeps sshd in the foreground, so child_ holds the real server's pid, and -e sends its log
    // to standard error. For an ordinary user setpriv goes in front and execs sshd under the same
    // pid; it needs a group named like the user.
    std::vector<std::string> argv{"/usr/sbin/sshd", "-D", "-e", "-f", (dir() / "sshd_config").string()};
    if (!options_.as_root)
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + user_, "--regid=" + user_, "--init-groups"});
    child_ = Child::start(argv, options_.env, dir() / "sshd.log");
    if (!wait_listening(port_)) {
        child_.stop();
        throw std::runtime_error("sshd did not start: " + log());
    }
}

// sshd reads this file at each login attempt, so the key works without a restart.
void Sshd::authorize(const KeyPair& key) {
    std::ofstream(dir() / "authorized_keys", std::ios::app) << key.public_line << "\n";
}

// Looks to clients like the same server with a changed key: port, user and authorized keys stay.
// The key path stays too, so the configuration need not be rewritten.
void Sshd::swap_host_key(const std::string& type) {
    child_.stop();
    host_key_ = make_key(dir(), "host_key", type);
    // The new key files belong to root again and need the same change of owner as in start().
    if (!options_.as_root) {
        passwd* pw = ::getpwnam(kKeyUser);
        if (::chown(host_key_.private_key.c_str(), pw->pw_uid, pw->pw_gid) != 0 ||
            ::chown(host_key_.public_key.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("chown failed");
    }
    launch();
}

std::string Sshd::log() const {
    return read_file(dir() / "sshd.log");
}

Sshd::~Sshd() {
    child_.stop();
}

// The key must be authorised first: BatchMode forbids prompts, so there is no fallback to a
// password. ssh opens the SOCKS port only after logging in, so a listening port also means the
// login worked. Host keys are neither checked nor remembered, and the user's own configuration is
// ignored. The caller owns the returned process.
Child start_socks_proxy(const Sshd& sshd, const KeyPair& key, std::uint16_t socks_port) {
    Child child = Child::start({"ssh", "-N", "-D", "127.0.0.1:" + std::to_string(socks_port), "-i",
                                key.private_key.string(), "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                                "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-F",
                                "/dev/null", "-p", std::to_string(sshd.port()), sshd.user() + "@127.0.0.1"},
                               {}, sshd.dir() / "socks-client.log");
    if (!wait_listening(socks_port)) throw std::runtime_error("ssh -D did not start");
    return child;
}

}  // namespace quorv::testpeers
