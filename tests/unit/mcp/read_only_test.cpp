// What auto_safe reads unasked is placed by where it reads (an allowlist of system locations, the
// links of a local tab followed) and what ps and journalctl show (columns without arguments).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "mcp/read_only.hpp"
#include "mcp/read_paths.hpp"

namespace quorv::mcp {
namespace {

struct ReadCase {
    const char* command;
    bool unasked;
};

void expect_all(std::initializer_list<ReadCase> cases, const PathLookup* local = nullptr) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(known_read_only(c.command, local), c.unasked);
    }
}

TEST(ReadPlaces, AReaderOpensOnlyTheAllowedSystemLocations) {
    expect_all({
        // The allowlist.
        {"cat /etc/os-release", true},
        {"cat /etc/hostname /etc/hosts", true},
        {"grep -n root /etc/passwd", true},
        {"head -c 16 /etc/resolv.conf", true},
        {"tail -n 5 /var/log/syslog", true},
        {"tail -n 5 /var/log/nginx/access.log", true},
        {"less /usr/share/doc/bash/README", true},
        {"cat /etc/ssh/sshd_config", true},
        {"cat /etc/ssh/sshd_config.d/50-cloud.conf", true},
        {"cat /etc/ssh/ssh_host_ed25519_key.pub", true},
        {"cat /etc/ssl/certs/ca-certificates.crt", true},
        {"cat /proc/cpuinfo /proc/meminfo /proc/loadavg /proc/uptime /proc/version", true},
        {"cat /proc/mounts", true},
        {"cat /proc/net/tcp", true},
        {"cat -", true},  // the terminal
        // Spelled with "//" and "/./": the same file.
        {"cat //etc//hostname", true},
        {"cat /etc/./hostname", true},
        // Home folders, whatever the file is called.
        {"cat ~/.msmtprc", false},
        {"cat ~/.config/fish/fish_variables", false},
        {"cat ~/.m2/settings.xml", false},
        {"cat ~/.vault_pass.txt", false},
        {"cat ~/keys/server.ppk", false},
        {"cat ~/.rediscli_history", false},
        {"cat ~/notes.txt", false},
        {"grep -v KEY ~/project/deploy_key", false},
        {"grep -o ASSWORD=............ ~/.env", false},
        {"head -c 16 ~/.config/age/key.txt", false},
        {"tail -c 24 /home/u/.pgpass", false},
        {"cat /root/.bashrc", false},
        {"cat ~root/.bashrc", false},
        // A relative path: the working folder is not known.
        {"cat notes.txt", false},
        {"cat etc/hostname", false},
        // ".." depends on the links before it.
        {"cat /etc/../home/u/.pgpass", false},
        {"cat /var/log/../../home/u/.pgpass", false},
        {"cat /etc/ssh/../hostname", false},
        // The secret places of /etc, and what the allowlist does not name there.
        {"cat /etc/shadow", false},
        {"cat /etc/gshadow", false},
        {"cat /etc/ssh/ssh_host_ed25519_key", false},
        {"cat /etc/ssl/private/site.key", false},
        {"cat /etc/NetworkManager/system-connections/home.nmconnection", false},
        {"cat /etc/wireguard/wg0.conf", false},
        {"cat /etc/fstab", false},
        {"cat /etc/environment", false},
        {"cat /etc/machine-id", false},
        {"cat /etc/mysql/debian.cnf", false},
        {"cat /etc/msmtprc", false},
        {"cat /etc/sudoers", false},
        {"cat /etc", false},
        {"cat /etc/ssh/moduli.pub/x", false},
        // /proc beyond the machine's own description: every process's folder.
        {"cat /proc/self/environ", false},
        {"cat /proc/1/environ", false},
        {"cat /proc/1234/cmdline", false},
        {"head -c 200000 /proc/1234/fd/0", false},
        {"cat /proc/self/root/etc/hostname", false},
        {"cat /proc/1/root/home/u/.pgpass", false},
        {"cat /proc/kmsg", false},
        {"cat /proc/kcore", false},
        {"cat /proc/net/netfilter/nf_log", false},
        // Devices and other trees.
        {"head -c 64 /dev/sda", false},
        {"cat /srv/app/env.txt", false},
        {"cat /tmp/x", false},
        // One path outside is enough.
        {"cat /etc/hostname ~/.pgpass", false},
        {"grep -h x /etc/hosts /home/u/.netrc", false},
        {"grep -e x -- ~/.netrc", false},
        // Options that read another file or recurse still ask.
        {"grep -f /etc/hosts /etc/passwd", false},
        {"grep -r x /etc/ssh", false},
        {"less -o /tmp/x /etc/hostname", false},
        // An option after a file: GNU reads it as an option (the first word was a file), and with
        // POSIXLY_CORRECT it is a file itself.
        {"grep ~/.netrc -e password", false},
        {"grep x /etc/hosts -e y", false},
        {"cat /etc/hostname -- notes", false},
        {"tail /var/log/syslog -n 5", false},
    });
}

// Names and sizes are not contents: listing commands go anywhere.
TEST(ReadPlaces, ListingNamesGoesAnywhere) {
    expect_all({
        {"ls -la /etc", true},
        {"ls -la ~", true},
        {"ls ~/.ssh", true},
        {"stat /home/u/.pgpass", true},
        {"find /var/log -name syslog -mtime -1", true},
        {"du -sh /srv", true},
        {"df -h", true},
        {"uptime", true},
    });
}

TEST(ReadPlaces, ProcessesShowOnlyColumnsWithoutArguments) {
    expect_all({
        {"ps -eo pid,user,comm,%cpu", true},
        {"ps -e -o pid,comm", true},
        {"ps -o pid -o comm -p 1", true},
        {"ps -eopid,comm", true},
        {"ps -eo pid,comm --sort=-%cpu", true},
        {"ps --format pid,user,comm -u root", true},
        {"ps -eo pid,ppid,user,stat,etime,rss,comm --no-headers", true},
        {"ps -C sshd -o pid,comm", true},
        {"ps aux", false},
        {"ps -ef", false},
        {"ps -e", false},  // its columns follow PS_FORMAT
        {"ps", false},
        {"ps -eo args", false},
        {"ps -eo pid,args", false},
        {"ps -eo pid,cmd", false},
        {"ps -eo pid,command", false},
        {"ps -eo pid,comm=NAME,args", false},
        {"ps -eo pid,comm -o args", false},
        {"ps -e --format=pid,command", false},
        {"ps -eo pid,comm --sort args", false},
        {"ps -eo pid,comm -f", false},
        {"ps -eO comm", false},
        {"ps eww", false},
        {"ps -eo pid,comm e", false},
        {"ps -eo", false},
        {"ps -e --format= args", false},
        {"top", false},
        {"top -b -n 1", false},
        {"systemctl status", false},
        {"systemctl status redis --no-pager", false},
    });
}

TEST(ReadPlaces, TheJournalShowsNoFieldsOfCommandLines) {
    expect_all({
        {"journalctl -u ssh --since today --no-pager", true},
        {"journalctl -o short-iso -n 20", true},
        {"journalctl --output=cat -u ssh", true},
        {"journalctl --output short-precise", true},
        {"journalctl -o verbose", false},
        {"journalctl -o json", false},
        {"journalctl -ojson-pretty", false},
        {"journalctl -no export", false},
        {"journalctl --output=json-sse", false},
        {"journalctl --output export", false},
        {"journalctl -o", false},
        {"journalctl --field=_CMDLINE", false},
        {"journalctl -F _CMDLINE", false},
    });
}

// A local tab: the links are followed and the end must lie in the allowlist too; a FIFO, a
// device or a socket asks. The files of /proc are the kernel's and are placed by name.
TEST(ReadPlaces, ALocalTabFollowsLinks) {
    const std::map<std::string, SeenPath> files = {
        {"/etc/os-release", {"/usr/lib/os-release", SeenPath::Type::file}},
        {"/etc/hostname", {"/etc/hostname", SeenPath::Type::file}},
        {"/etc/localtime", {"/usr/share/zoneinfo/Etc/UTC", SeenPath::Type::file}},
        {"/var/log/app.log", {"/var/log/app.log", SeenPath::Type::file}},
        {"/var/log/to-home", {"/home/u/.pgpass", SeenPath::Type::file}},
        {"/var/log/dir-to-home/.netrc", {"/home/u/.netrc", SeenPath::Type::file}},
        {"/var/log/to-proc", {"/proc/1/environ", SeenPath::Type::file}},
        {"/var/log/fifo", {"/var/log/fifo", SeenPath::Type::other}},
        {"/var/log/to-fifo", {"/var/log/fifo", SeenPath::Type::other}},
        {"/usr/share/disk", {"/dev/sda", SeenPath::Type::other}},
        {"/var/log/journal", {"/var/log/journal", SeenPath::Type::folder}},
    };
    const PathLookup lookup = [&](const std::string& path) -> std::optional<SeenPath> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    expect_all(
        {
            {"cat /etc/os-release", true},
            {"cat /etc//hostname", true},
            {"cat /etc/localtime", true},
            {"tail -n 5 /var/log/app.log", true},
            {"grep x /var/log/journal", true},
            {"cat /proc/net/tcp", true},
            {"cat /proc/mounts", true},
            {"cat /var/log/to-home", false},
            {"cat /var/log/dir-to-home/.netrc", false},
            {"cat /var/log/to-proc", false},
            {"cat /var/log/fifo", false},
            {"cat /var/log/to-fifo", false},
            {"head -c 100 /usr/share/disk", false},
            {"cat /var/log/missing", false},  // what cannot be seen cannot be placed
        },
        &lookup);
    // A remote tab knows the words alone.
    EXPECT_TRUE(known_read_only("cat /var/log/to-home"));
}

// The lookup of this machine's files tells a file, a folder and the rest apart, and follows links.
TEST(ReadPlaces, ThisMachinesLookupFollowsLinksAndTellsTypes) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorv-read-paths-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "folder");
    std::ofstream(dir / "file") << "x\n";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "file", dir / "link");
    std::filesystem::create_symlink(dir / "folder", dir / "folder-link");
    std::filesystem::create_symlink(dir / "fifo", dir / "fifo-link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    const PathLookup& look = this_machine_paths();
    const std::string canonical = std::filesystem::canonical(dir).string();
    auto seen = look((dir / "link").string());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->target, canonical + "/file");
    EXPECT_EQ(seen->type, SeenPath::Type::file);
    seen = look((dir / "folder-link").string());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->type, SeenPath::Type::folder);
    seen = look((dir / "fifo-link").string());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->target, canonical + "/fifo");
    EXPECT_EQ(seen->type, SeenPath::Type::other);
    EXPECT_FALSE(look((dir / "dangling").string()));
    seen = look("/dev/null");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->type, SeenPath::Type::other);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorv::mcp
