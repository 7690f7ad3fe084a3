// Bringing a remote copy's changes back into a project folder, with copies written here by
// libarchive as the remote tar would write them: what changed there is written, what is gone there
// is removed (with the folders it leaves empty that the copy no longer has), what was edited here
// and not there stays; names that leave the folder, tool folders, the password file and entries
// that are not files are passed over; a link on the way is never followed; a damaged or oversized
// copy is refused with a sentence.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ansible/archive.hpp"
#include "ansible/bring_back.hpp"
#include "crypto/encoding.hpp"
#include "support/temp_home.hpp"

namespace quorv::ansible {
namespace {

namespace fs = std::filesystem;

struct Item {
    std::string name;
    std::string content;  // the target of a link
    unsigned type = AE_IFREG;
    unsigned mode = 0644;
};

la_ssize_t append_copy(archive* /*unused*/, void* out, const void* buffer, size_t length) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// The copy as the remote script prints it: tar inside gzip, as base64 text with line breaks.
std::string copy_of(const std::vector<Item>& items) {
    std::string bytes;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_open(a, &bytes, nullptr, &append_copy, nullptr);
    for (const Item& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        archive_entry_set_filetype(e, item.type);
        archive_entry_set_perm(e, item.mode);
        if (item.type == AE_IFLNK) archive_entry_set_symlink(e, item.content.c_str());
        archive_entry_set_size(e, item.type == AE_IFREG ? static_cast<la_int64_t>(item.content.size()) : 0);
        archive_write_header(a, e);
        if (item.type == AE_IFREG) archive_write_data(a, item.content.data(), item.content.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    std::string text =
        crypto::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (std::size_t at = 76; at < text.size(); at += 77) text.insert(at, "\n");
    return text + "\n";
}

void put_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BringBack, WhatChangedThereIsWrittenAndWhatWentThereIsRemoved) {
    test::TempHome home;
    const fs::path project = home.root() / "project";
    put_text(project / "a.txt", "old");
    put_text(project / "site.yml", "- hosts: all\n");
    put_text(project / "keep.txt", "as sent");
    put_text(project / "gone" / "deep" / "x.txt", "x");
    put_text(project / "roles" / "demo" / "tasks" / "main.yml", "- debug: {}\n");
    auto sent = pack_project_archive(project);
    ASSERT_TRUE(sent) << sent.message();
    put_text(project / "keep.txt", "edited here meanwhile");

    auto copy = unpack_returned_copy(copy_of({
        {"./", "", AE_IFDIR, 0755},
        {"./a.txt", "new"},
        {"./keep.txt", "as sent"},
        {"./new/", "", AE_IFDIR, 0755},
        {"./new/sub/run.sh", "#!/bin/sh\n", AE_IFREG, 0755},
        {"./roles/", "", AE_IFDIR, 0755},
    }));
    ASSERT_TRUE(copy) << copy.message();
    // A vault command only rewrites: nothing gone there is removed here.
    auto rewritten = bring_back_changes(project, sent->digests, *copy, false);
    ASSERT_TRUE(rewritten) << rewritten.message();
    EXPECT_EQ(rewritten->written, 2u);
    EXPECT_EQ(rewritten->removed, 0u);
    EXPECT_EQ(read_text(project / "gone" / "deep" / "x.txt"), "x");
    // A galaxy command removes what went there, below a folder; a file at the top stays.
    auto done = bring_back_changes(project, sent->digests, *copy, true);
    ASSERT_TRUE(done) << done.message();
    EXPECT_EQ(done->written, 2u);  // the same writes again
    EXPECT_EQ(done->removed, 2u);
    EXPECT_EQ(read_text(project / "a.txt"), "new");
    EXPECT_EQ(read_text(project / "keep.txt"), "edited here meanwhile");
    EXPECT_EQ(read_text(project / "new" / "sub" / "run.sh"), "#!/bin/sh\n");
    struct stat st {};
    ASSERT_EQ(::stat((project / "new" / "sub" / "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The folders left empty go, but not one the copy still has.
    EXPECT_FALSE(fs::exists(project / "gone"));
    EXPECT_FALSE(fs::exists(project / "roles" / "demo"));
    EXPECT_TRUE(fs::is_directory(project / "roles"));
    EXPECT_EQ(read_text(project / "site.yml"), "- hosts: all\n");
    // A copy without a file is no copy of the project.
    auto empty = unpack_returned_copy(copy_of({{"./", "", AE_IFDIR, 0755}}));
    ASSERT_TRUE(empty) << empty.message();
    const auto refused = bring_back_changes(project, sent->digests, *empty, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "The returned copy holds no file of the project");
    EXPECT_EQ(read_text(project / "site.yml"), "- hosts: all\n");
    // No temporary file stays.
    for (const auto& entry : fs::recursive_directory_iterator(project))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(BringBack, NamesOutsideToolFoldersThePasswordAndOtherEntriesArePassedOver) {
    test::TempHome home;
    const fs::path project = home.root() / "project";
    fs::create_directories(project);
    auto copy = unpack_returned_copy(copy_of({
        {"../escape.txt", "x"},
        {"/abs.txt", "x"},
        {"./a/../../up.txt", "x"},
        {"./node_modules/m.js", "x"},
        {"./src/.git/config", "x"},
        {"./.vault-pass", "secret"},
        {"./evil", "/etc/passwd", AE_IFLNK},
        {"./line\nbreak.txt", "x"},
        {"./kept/.vault-pass", "a file of that name below the top is a project file"},
    }));
    ASSERT_TRUE(copy) << copy.message();
    EXPECT_EQ(copy->passed_over, 1u);
    ASSERT_EQ(copy->files.size(), 1u);
    EXPECT_EQ(copy->files[0].name, "kept/.vault-pass");
    auto done = bring_back_changes(project, {}, *copy, true);
    ASSERT_TRUE(done) << done.message();
    EXPECT_EQ(done->written, 1u);
    for (const char* outside : {"escape.txt", "up.txt", "abs.txt"})
        EXPECT_FALSE(fs::exists(home.root() / outside));
    EXPECT_FALSE(fs::exists(project / ".vault-pass"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(project / "evil")));
}

TEST(BringBack, ALinkOnTheWayIsNeverFollowed) {
    test::TempHome home;
    const fs::path project = home.root() / "project";
    const fs::path outside = home.root() / "outside";
    fs::create_directories(project);
    put_text(outside / "target.txt", "outside");
    fs::create_directory_symlink(outside, project / "roles");
    fs::create_symlink(outside / "target.txt", project / "a.txt");
    for (const char* name : {"roles/x.txt", "a.txt"}) {
        auto copy = unpack_returned_copy(copy_of({{std::string("./") + name, "through the link"}}));
        ASSERT_TRUE(copy) << copy.message();
        auto done = bring_back_changes(project, {}, *copy, true);
        ASSERT_FALSE(done) << name;
        EXPECT_TRUE(done.message().starts_with(std::string(name) + ": ")) << done.message();
    }
    EXPECT_FALSE(fs::exists(outside / "x.txt"));
    EXPECT_EQ(read_text(outside / "target.txt"), "outside");
}

TEST(BringBack, ADamagedOrOversizedCopyIsRefused) {
    const auto damaged = unpack_returned_copy("not base64 at all!");
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.message().starts_with("The returned copy is damaged: ")) << damaged.message();
    const auto cut = unpack_returned_copy(copy_of({{"./a.txt", std::string(4096, 'a')}}).substr(0, 40));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.message().starts_with("The returned copy is damaged")) << cut.message();
    const auto big = unpack_returned_copy(copy_of({{"./a.txt", std::string(4096, 'a')}}), 1024u * 1024u - 1);
    ASSERT_TRUE(big) << big.message();
    const auto over = unpack_returned_copy(copy_of({{"./a.txt", std::string(4096, 'a')}}), 4095);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.message(), "The returned copy is larger than 4095 bytes");
}

TEST(BringBack, TheCommandsThatChangeProjectFiles) {
    for (AnsibleCommand c :
         {AnsibleCommand::vaultEncrypt, AnsibleCommand::vaultDecrypt, AnsibleCommand::galaxyRoleInstall,
          AnsibleCommand::galaxyRoleRemove, AnsibleCommand::galaxyCollectionInstall})
        EXPECT_TRUE(changes_project_files(c));
    for (AnsibleCommand c : {AnsibleCommand::galaxyRoleInstall, AnsibleCommand::galaxyRoleRemove,
                             AnsibleCommand::galaxyCollectionInstall})
        EXPECT_TRUE(removes_project_files(c));
    for (AnsibleCommand c :
         {AnsibleCommand::vaultEncrypt, AnsibleCommand::vaultDecrypt, AnsibleCommand::playbook})
        EXPECT_FALSE(removes_project_files(c));
    for (AnsibleCommand c : {AnsibleCommand::playbook, AnsibleCommand::adHoc, AnsibleCommand::vaultView,
                             AnsibleCommand::galaxyRoleList, AnsibleCommand::galaxyCollectionList,
                             AnsibleCommand::inventory, AnsibleCommand::syntaxCheck})
        EXPECT_FALSE(changes_project_files(c));
}

}  // namespace
}  // namespace quorv::ansible
