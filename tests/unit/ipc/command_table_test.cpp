/*
 * Checks the command table against the catalogue, and the name lookup against both real and
 * near-miss names. The table is walked row by row and compared with the catalogue in name, mode
 * and handler; its names then go back through find_command, which must return the entry of that
 * name. The set of inline commands and the lookup cases are written out by hand, so a changed mode
 * or a looser match fails here even when table and catalogue agree.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ipc/catalog.hpp"
#include "ipc/command_table.hpp"

namespace quorv::ipc {
namespace {

TEST(CommandTable, HoldsEveryCataloguedNameOnceInItsMode) {
    auto table = command_table();
    std::map<std::string_view, Mode> catalogued;
    // emplace reports false for a name already present, so a name catalogued twice fails here and
    // is shown.
    for (const CatalogName& c : kCatalog) EXPECT_TRUE(catalogued.emplace(c.name, c.mode).second) << c.name;
    // Equal sizes, no repeats and each table name found in the catalogue together mean that both
    // hold the same names; none of the three checks is enough alone.
    ASSERT_EQ(table.size(), catalogued.size());
    std::set<std::string_view> names;
    for (const auto& e : table) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        const auto c = catalogued.find(e.name);
        // This has to stop the test, since the next line dereferences c.
        ASSERT_NE(c, catalogued.end()) << e.name;
        EXPECT_EQ(e.mode, c->second) << e.name;
        EXPECT_GE(e.name.size(), kMinNameLength) << e.name;
        EXPECT_LE(e.name.size(), kMaxNameLength) << e.name;
        // Exactly the handler that matches the mode.
        EXPECT_EQ(e.mode == Mode::Inline, e.inline_handler != nullptr) << e.name;
        // Comparing two truth values checks both directions: the handler is set in its own mode
        // and null in the other.
        EXPECT_EQ(e.mode == Mode::Task, e.task_handler != nullptr) << e.name;
        // This c is a character and hides the iterator of the same name. The allowed set has no
        // colon or bar, so a name such as plugin:dialog|message cannot enter the table.
        for (char c : e.name)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << e.name;
    }
}

TEST(CommandTable, EveryNameIsFoundAsItself) {
    for (const auto& e : command_table()) {
        // The name is copied into a new string, so the lookup must match by content and cannot
        // pass by comparing addresses.
        const CommandEntry* found = find_command(std::string(e.name));
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->name, e.name);
    }
}

TEST(CommandTable, TheInlineCommandsAreTheTwentyFourLocalOnes) {
    const std::set<std::string_view> expected = {"ctr_podman_socket_suggestion",
                                                 "ctr_shell_command",
                                                 "db_analyze",
                                                 "db_preview_design",
                                                 "editor_quit_reply",
                                                 "get_close_to_tray",
                                                 "inspect_key_file",
                                                 "k8s_contexts",
                                                 "mcp_confirm_response",
                                                 "page_clipboard_offer",
                                                 "play_notification_sound",
                                                 "pwmanager_forget_passphrase",
                                                 "pwmanager_passphrase_response",
                                                 "quit_app",
                                                 "report_reveal",
                                                 "session_log_default_dir",
                                                 "set_close_to_tray",
                                                 "snippet_scan",
                                                 "ssh_auth_prompt_response",
                                                 "ssh_hostkey_response",
                                                 "ui_settings_get",
                                                 "ui_settings_set",
                                                 "x11server_cancel",
                                                 "x11server_status"};
    std::set<std::string_view> actual;
    for (const auto& e : command_table())
        if (e.mode == Mode::Inline) actual.insert(e.name);
    // Whole sets are compared, so an extra inline command fails as well as a lost one; moving a
    // command between modes means editing the list above.
    EXPECT_EQ(actual, expected);
}

struct LookupCase {
    // A std::string rather than a character pointer, because one case ends in a zero byte that a
    // pointer would lose.
    std::string name;
    bool found;
};

// The quotes make the empty name and leading or trailing spaces visible.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class CommandLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CommandLookup, MatchesOnlyExactNames) {
    const auto& c = GetParam();
    EXPECT_EQ(find_command(c.name) != nullptr, c.found) << '"' << c.name << '"';
}

// credential_verify_master_password has 33 bytes, so its neighbours try 32 and 34, and ai_cha sits
// one below the 7 of ai_chat. The last case gives the length 8 explicitly to keep the zero byte
// after ai_chat; a comparison that stopped at the zero would wrongly match.
INSTANTIATE_TEST_SUITE_P(
    Names, CommandLookup,
    ::testing::Values(
        // Length bounds: 6, 7, 32, 33, 34 bytes and the empty name.
        LookupCase{"", false}, LookupCase{"ai_cha", false}, LookupCase{"ai_chat", true},
        LookupCase{"db_kill", true}, LookupCase{std::string(32, 'a'), false},
        LookupCase{"credential_verify_master_passwor_", false},  // 33 bytes, not a name
        LookupCase{"credential_verify_master_password", true},
        LookupCase{"credential_verify_master_passwor", false},    // one byte shorter
        LookupCase{"credential_verify_master_passwordx", false},  // one byte longer
        LookupCase{std::string(34, 'a'), false},
        // A name that begins another is a command of its own; a mere beginning is nothing.
        LookupCase{"vault_lock", true}, LookupCase{"vault_lock_vault", true}, LookupCase{"vault_loc", false},
        LookupCase{"settings_get", true}, LookupCase{"settings_get_all", true}, LookupCase{"db_cancel", true},
        LookupCase{"db_cancel_job", true}, LookupCase{"ctr_log_files", true},
        LookupCase{"ctr_logs_files", true}, LookupCase{"k8s_log_files", true},
        LookupCase{"k8s_logs_files", true},
        // No case folding, trimming or normalisation.
        LookupCase{"Get_close_to_tray", false}, LookupCase{"get_close_to_tray ", false},
        LookupCase{" get_close_to_tray", false}, LookupCase{"GET_CLOSE_TO_TRAY", false},
        LookupCase{"get_close_to_tray", true},
        // Shell plug-in commands are not application commands.
        LookupCase{"plugin:dialog|message", false}, LookupCase{"plugin:opener|open_url", false},
        // Same length as a real name, one byte different.
        LookupCase{"session_lisu", false}, LookupCase{std::string("ai_chat\0", 8), false}));

}  // namespace
}  // namespace quorv::ipc
