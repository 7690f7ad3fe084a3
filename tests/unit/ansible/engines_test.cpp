/*
 * Checks how raw command output becomes an engine status: available with a version, or unavailable
 * with a reason. Output is passed in as text, so neither WSL nor a remote host is needed. The
 * version expected in a status is the trimmed first line that is not blank, the same rule that
 * first_output_line is tested for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansible/engines.hpp"

namespace quorv::ansible {
namespace {

TEST(AnsibleEngines, FirstOutputLine) {
    struct Case {
        std::string text;
        std::optional<std::string> line;
    };
    // Text with nothing but blanks gives no line, not an empty one. Trimming covers Unicode blanks
    // too: the last row wraps "wide" in ideographic spaces, three bytes each.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {" \n\t\n", std::nullopt},
        {"\n\n  ansible [core 2.16.3]  \nconfig file = None\n", "ansible [core 2.16.3]"},
        {"one", "one"},
        {"\xE3\x80\x80wide\xE3\x80\x80\r\n", "wide"},
    };
    for (const Case& c : cases) EXPECT_EQ(first_output_line(c.text), c.line) << c.text;
}

TEST(AnsibleEngines, WslRecords) {
    // The list is UTF-16 with the low byte first. Its length is given because the text holds NUL
    // bytes and would otherwise end after "U".
    const std::string utf16_ubuntu("U\0b\0u\0n\0t\0u\0\r\0\n\0", 16);
    const AnsibleEngineStatus listed = wsl_engine_status(0, utf16_ubuntu, std::nullopt);
    EXPECT_EQ(listed.detail, "Ubuntu");
    EXPECT_FALSE(listed.available);
    EXPECT_EQ(listed.reason, std::string(kWslNoAnsible));
    EXPECT_TRUE(listed.unofficial);
    const AnsibleEngineStatus failed = wsl_engine_status(1, "", std::nullopt);
    EXPECT_EQ(failed.reason, std::string(kWslNotInstalled));
    EXPECT_FALSE(failed.detail);
    // A successful call with a blank list has its own reason, distinct from the failed call above.
    EXPECT_EQ(wsl_engine_status(0, std::string(" \0\n\0", 4), std::nullopt).reason,
              std::string(kWslNoDistribution));
    const AnsibleEngineStatus ready =
        wsl_engine_status(0, utf16_ubuntu, std::string("\n\n  ansible [core 2.16.3] \n"));
    EXPECT_TRUE(ready.available);
    EXPECT_EQ(ready.version, "ansible [core 2.16.3]");
    EXPECT_FALSE(ready.reason);
}

TEST(AnsibleEngines, RemoteRecords) {
    const AnsibleEngineStatus missing = remote_engine_status("admin@web1", std::string(""));
    EXPECT_EQ(missing.kind, AnsibleEngineKind::remote);
    EXPECT_FALSE(missing.available);
    EXPECT_EQ(missing.detail, "admin@web1");
    EXPECT_EQ(missing.reason, "Ansible is not installed on admin@web1.");
    // No output at all and empty output count alike as not installed.
    EXPECT_EQ(remote_engine_status("a@b", std::nullopt).reason, "Ansible is not installed on a@b.");
    const AnsibleEngineStatus there = remote_engine_status("a@b", std::string("ansible [core 2.14.18]\n"));
    EXPECT_TRUE(there.available);
    EXPECT_EQ(there.version, "ansible [core 2.14.18]");
    EXPECT_FALSE(there.reason);
    EXPECT_FALSE(there.unofficial);
}

TEST(AnsibleEngines, TheImageIsTaggedLatest) {
    EXPECT_TRUE(execution_environment_image().ends_with(":latest"));
}

}  // namespace
}  // namespace quorv::ansible
