// The remote command lines: the light quoting of the project folder, and every argument and
// environment value as one word for the remote shell.
#include <gtest/gtest.h>

#include "tofu/cli/quoting.hpp"

namespace quorv::tofu {
namespace {

TEST(TofuQuoting, QuoteShellArg) {
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/infra", "/srv/infra"},
        {"$HOME/infra", "$HOME/infra"},
        {"~/x\ty", "~/x\ty"},
        {"my infra", "'my infra'"},
        {"it's", "'it'\\''s'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"", ""},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(quote_shell_arg(word), quoted) << word;
}

TEST(TofuQuoting, RemoteLines) {
    EXPECT_EQ(tofu_remote_env_prefix(), "TF_IN_AUTOMATION=1 TF_INPUT=0");
    EXPECT_EQ(remote_run_line("/srv/infra", {}, {"init", "-no-color"}),
              "cd /srv/infra && TF_IN_AUTOMATION=1 TF_INPUT=0 tofu init -no-color");
    EXPECT_EQ(remote_run_line("/srv/my infra", {{"TF_VAR_quorv_state_passphrase", "p w'd"}},
                              {"plan", "; rm -rf ~", "$(id)", "'", ""}),
              "cd '/srv/my infra' && TF_IN_AUTOMATION=1 TF_INPUT=0 TF_VAR_quorv_state_passphrase='p w'\\''d' "
              "tofu plan '; rm -rf ~' '$(id)' ''\\''' ''");
    EXPECT_EQ(remote_cli_line("$HOME/p", {"state", "list"}), "cd $HOME/p && tofu state list");
    EXPECT_EQ(remote_cli_line("/p", {"workspace", "new", "a b"}), "cd /p && tofu workspace new 'a b'");
}

}  // namespace
}  // namespace quorv::tofu
