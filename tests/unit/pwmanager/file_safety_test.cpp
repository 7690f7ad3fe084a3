// Vetting the passbolt program on real files: owner, write bits, ACL entries, links, PATH search.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "pwmanager/cli_location.hpp"
#include "pwmanager/file_safety.hpp"
#include "support/skip_unless_ci.hpp"
#include "support/temp_home.hpp"

namespace quorv::pwmanager {
namespace {

namespace fs = std::filesystem;

// Checks which program files are accepted, by building real files, modes, ACL entries and links
// below a temporary folder and asking the vetting and search functions about them. The fixture
// starts from folders that only their owner can write, so that a refusal comes from what the test
// changed. Tests with several cases mostly open up one thing, compare the exact refusal, and put
// it back before the next, so the order of the steps matters. The ACL tests need the setfacl
// program and a file system that supports ACLs.
std::string safety_message(const Status& s) {
    return s ? "" : s.message();
}
std::string safety_message(const Result<fs::path>& r) {
    return r ? "" : r.message();
}

// Gives the status from std::system: 0 means that the shell ran and the command succeeded. A
// missing setfacl therefore fails the caller's ASSERT_EQ instead of passing unnoticed.
int run(const std::string& command) {
    return std::system(command.c_str());
}

class CliFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        root = home.data_dir() / "tools";
        fs::create_directories(root);
        // Replaces the mode outright with 0755, because create_directories obeys the umask: with
        // 002 the folder would come out as 0775 and be writable by its group.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    // An executable file named `name` in `folder` (created 0755), mode 0755.
    fs::path program(const fs::path& folder, const std::string& name = "passbolt") {
        // New folders and files get modes cut by the umask, hence the explicit chmod on both. A
        // folder that exists already is also set back to 0755, which matters when a test has
        // opened it up before.
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        fs::path path = folder / name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before its mode is set.
        std::ofstream(path) << "#!/bin/sh\necho passbolt version v0.4.0\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    test::TempHome home;
    fs::path root;
};

TEST_F(CliFiles, ASafeProgramPasses) {
    fs::path cli = program(root / "bin");
    auto located = verify_passbolt_cli(cli);
    ASSERT_TRUE(located.ok()) << located.message();
    EXPECT_EQ(*located, cli);
}

TEST_F(CliFiles, GroupOrOtherWriteBitsOnTheFileOrItsFolderFail) {
    // 0775 adds just the group's write bit and 0757 just the others', which shows that either one
    // alone is enough to refuse.
    fs::path cli = program(root / "bin");
    ::chmod(cli.c_str(), 0775);
    EXPECT_EQ(safety_message(verify_passbolt_cli(cli)),
              "Passbolt: the CLI at " + cli.string() + " can be changed by other users");
    ::chmod(cli.c_str(), 0757);
    EXPECT_EQ(safety_message(verify_passbolt_cli(cli)),
              "Passbolt: the CLI at " + cli.string() + " can be changed by other users");
    ::chmod(cli.c_str(), 0755);
    ::chmod((root / "bin").c_str(), 0777);
    // The file is back at 0755, so this refusal is about the folder alone. Whoever can write in
    // the folder can replace the program without touching the file's own mode.
    EXPECT_EQ(safety_message(verify_passbolt_cli(cli)),
              "Passbolt: the CLI's folder at " + (root / "bin").string() + " can be changed by other users");
    ::chmod((root / "bin").c_str(), 01777);  // sticky does not help: others may still add files
    EXPECT_FALSE(verify_passbolt_cli(cli).ok());
}

TEST_F(CliFiles, AclEntriesCountAfterTheirMask) {
    fs::path cli = program(root / "bin");
    // Adding a named entry makes setfacl recompute the mask to cover it, so the write right takes
    // effect.
    ASSERT_EQ(run("setfacl -m u:nobody:rwx '" + cli.string() + "'"), 0);
    EXPECT_EQ(safety_message(check_not_writable_by_others(cli, "the CLI")),
              "Passbolt: the CLI at " + cli.string() + " can be changed by other users");
    // The mask takes the write away again.
    ASSERT_EQ(run("setfacl -m m::rx '" + cli.string() + "'"), 0);
    // The entry still reads rwx, but what counts is rwx limited by the mask r-x, which leaves r-x.
    EXPECT_TRUE(check_not_writable_by_others(cli, "the CLI").ok());
    // Removes the added entries and restores the mode, so that the next refusal can only come from
    // the folder.
    ASSERT_EQ(run("setfacl -b '" + cli.string() + "'"), 0);
    ::chmod(cli.c_str(), 0755);
    // A group entry on the folder.
    ASSERT_EQ(run("setfacl -m g:nogroup:rwx '" + (root / "bin").string() + "'"), 0);
    EXPECT_EQ(safety_message(verify_passbolt_cli(cli)),
              "Passbolt: the CLI's folder at " + (root / "bin").string() + " can be changed by other users");
    ASSERT_EQ(run("setfacl -b '" + (root / "bin").string() + "'"), 0);
    ::chmod((root / "bin").c_str(), 0755);
    // A default entry only passes to new files: it does not make the folder writable.
    ASSERT_EQ(run("setfacl -d -m u:nobody:rwx '" + (root / "bin").string() + "'"), 0);
    EXPECT_TRUE(check_not_writable_by_others(root / "bin", "the CLI's folder").ok());
}

TEST_F(CliFiles, AnEntryForTheUserItselfIsNoOtherWriter) {
    fs::path cli = program(root / "bin");
    // The number serves setfacl as well as a name would, and works for an account without a name.
    const std::string me = std::to_string(::geteuid());
    ASSERT_EQ(run("setfacl -m u:" + me + ":rwx '" + cli.string() + "'"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(cli.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWGRP);  // the mask shows as the group bits
    // A check of the mode bits alone would refuse this file. The owning group still has only r-x,
    // and the write right belongs to the user's own entry.
    EXPECT_TRUE(check_not_writable_by_others(cli, "the CLI").ok());
}

TEST_F(CliFiles, AnotherOwnerFails) {
    if (::geteuid() != 0) QUORV_SKIP_UNLESS_CI("giving a file away needs root");
    fs::path cli = program(root / "bin");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // A group of -1 leaves the group as it is, so that only the owner changes.
    ASSERT_EQ(::chown(cli.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(safety_message(verify_passbolt_cli(cli)),
              "Passbolt: the CLI at " + cli.string() + " belongs to another user");
    // Root runs this part, so owner 0 is the user itself again and only the folder is left to
    // object to.
    ASSERT_EQ(::chown(cli.c_str(), 0, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown((root / "bin").c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(safety_message(verify_passbolt_cli(cli)),
              "Passbolt: the CLI's folder at " + (root / "bin").string() + " belongs to another user");
}

TEST_F(CliFiles, ALinkedProgramVetsTheTargetItsFolderAndTheLinksFolder) {
    fs::path target = program(root / "real");
    fs::create_directories(root / "links");
    ::chmod((root / "links").c_str(), 0755);
    fs::path link = root / "links" / "passbolt";
    fs::create_symlink(target, link);
    auto located = verify_passbolt_cli(link);
    ASSERT_TRUE(located.ok()) << located.message();
    EXPECT_EQ(*located, link);  // the link is what runs
    ::chmod((root / "real").c_str(), 0777);
    // The message names the folder of the target, not that of the link the caller passed in.
    EXPECT_EQ(safety_message(verify_passbolt_cli(link)),
              "Passbolt: the CLI's folder at " + (root / "real").string() + " can be changed by other users");
    ::chmod((root / "real").c_str(), 0755);
    ::chmod(target.c_str(), 0777);
    // On Linux a link's own mode always reads 0777, so the check has to look at the file behind
    // it.
    EXPECT_EQ(safety_message(verify_passbolt_cli(link)),
              "Passbolt: the CLI at " + target.string() + " can be changed by other users");
    ::chmod(target.c_str(), 0755);
    ::chmod((root / "links").c_str(), 0777);
    // Whoever can write in the link's folder can point the link at another program, however well
    // the target is protected.
    EXPECT_EQ(
        safety_message(verify_passbolt_cli(link)),
        "Passbolt: the CLI's folder at " + (root / "links").string() + " can be changed by other users");
    // A link named passbolt to a program of another name is vetted by the link's name.
    ::chmod((root / "links").c_str(), 0755);
    // The name gopass is refused when given directly, so acceptance through the link shows that
    // the target's name is not what is compared.
    fs::path other = program(root / "real", "gopass");
    fs::path link2 = root / "links2" / "passbolt";
    fs::create_directories(link2.parent_path());
    ::chmod(link2.parent_path().c_str(), 0755);
    fs::create_symlink(other, link2);
    EXPECT_TRUE(verify_passbolt_cli(link2).ok());
}

TEST_F(CliFiles, MissingFoldersAndUnreadablePaths) {
    const std::string hint = std::string(install_hint());
    // The name is an accepted one, so the refusal rests on this being a folder.
    fs::path folder = root / "passbolt.exe";
    fs::create_directories(folder);
    EXPECT_EQ(safety_message(verify_passbolt_cli(folder)),
              "Passbolt: no CLI at " + folder.string() + ". " + hint);
    EXPECT_EQ(safety_message(verify_passbolt_cli(root / "nothing" / "passbolt")),
              "Passbolt: no CLI at " + (root / "nothing" / "passbolt").string() + ". " + hint);
    // No such file exists here, yet the message is about the name: the name is checked before the
    // file is looked for.
    EXPECT_EQ(safety_message(verify_passbolt_cli(root / "gopass")),
              "Passbolt: the CLI must be the passbolt program itself (a file named passbolt or "
              "passbolt.exe), not 'gopass'");
    EXPECT_EQ(safety_message(verify_passbolt_cli("bin/passbolt")), "Passbolt: the CLI path must be absolute");
    // This path starts with a slash, so the test for absolute paths would let it through; the
    // double slash gets its own refusal.
    EXPECT_EQ(safety_message(verify_passbolt_cli("//host/share/passbolt")),
              "Passbolt: the CLI must be on this computer, not on a network share");
}

TEST_F(CliFiles, SearchPathFindsTheFirstProgramAndVetsIt) {
    const std::string hint = std::string(install_hint());
    fs::path first = program(root / "a");
    program(root / "b");
    fs::create_directories(root / "empty");
    // The first entry holds no program and has to be passed over; the other two both hold one, so
    // their order decides.
    const std::string path =
        (root / "empty").string() + ":" + (root / "a").string() + ":" + (root / "b").string();
    // The last argument is the folder that relative entries start from. It plays no part here, as
    // the entries are absolute.
    auto located = locate_passbolt_cli_in(std::nullopt, path, "/");
    ASSERT_TRUE(located.ok()) << located.message();
    EXPECT_EQ(*located, first);
    // A blank configured path is no configured path; a configured one wins over PATH.
    EXPECT_EQ(*locate_passbolt_cli_in(std::string("  "), path, "/"), first);
    // This folder is not in the search path, so the result can only come from the configured
    // value, with its surrounding blanks removed.
    fs::path configured = program(root / "c");
    EXPECT_EQ(*locate_passbolt_cli_in(" " + configured.string() + " ", path, "/"), configured);
    // The first match is vetted, and the search does not go on past it.
    ::chmod((root / "a").c_str(), 0777);
    // Folder b still holds an acceptable program, so a search that fell through to it would
    // succeed here.
    EXPECT_EQ(safety_message(locate_passbolt_cli_in(std::nullopt, path, "/")),
              "Passbolt: the CLI's folder at " + (root / "a").string() + " can be changed by other users");
    // Relative entries are taken from the current folder.
    EXPECT_EQ(*locate_passbolt_cli_in(std::nullopt, std::string("b"), root), root / "b" / "passbolt");
    // Nothing found.
    EXPECT_EQ(safety_message(locate_passbolt_cli_in(std::nullopt, (root / "empty").string(), "/")),
              "Passbolt: the passbolt CLI was not found. " + hint);
    // No PATH at all gives the same answer as a PATH without the program.
    EXPECT_EQ(safety_message(locate_passbolt_cli_in(std::nullopt, std::nullopt, "/")),
              "Passbolt: the passbolt CLI was not found. " + hint);
    // A file that cannot be run is no match.
    ::chmod((root / "b" / "passbolt").c_str(), 0644);
    // Mode 0644 has no execute bit for anyone, so this holds for root as well.
    EXPECT_FALSE(locate_passbolt_cli_in(std::nullopt, (root / "b").string(), "/").ok());
}

}  // namespace
}  // namespace quorv::pwmanager
