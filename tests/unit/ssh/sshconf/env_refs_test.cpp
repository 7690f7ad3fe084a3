// "${NAME}" expansion of forward arguments and the check of agent socket arguments.
#include "ssh/sshconf/env_refs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorv::ssh::sshconf {
namespace {

// EMPTY is set but has no text and REF holds text that looks like a reference, so the cases can
// tell empty from unset and one pass from repeated expansion.
const std::map<std::string, std::string> variables = {
    {"HOME", "/home/u"}, {"PORT", "8080"}, {"EMPTY", ""}, {"REF", "${HOME}"}};

// The empty optional means "not set" and differs from an empty value: "${EMPTY}x" expands to "x",
// while "${NOPE}" is an error.
std::optional<std::string> lookup(const std::string& name) {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
}

TEST(ExpandEnvRefsTest, ValuesAndMessages) {
    struct Case {
        const char* text;
        const char* expanded;  // null: `message`
        const char* message = "";
    };
    // A reference starts only where "$" is directly followed by "{", so "$HOME" and "$}{HOME}"
    // stay as they are. One bad reference fails the whole text: in "${HOME}${NOPE}" the first part
    // has a value, yet the result is only the message.
    const Case cases[] = {
        {"a${HOME}b", "a/home/ub"},
        {"${PORT}:db:${PORT}", "8080:db:8080"},
        {"${EMPTY}x", "x"},
        {"${REF}", "${HOME}"},  // values are not scanned again
        {"%h:$HOME:${}x", nullptr, "zero-length environment variable"},
        {"plain %h $HOME", "plain %h $HOME"},
        {"${}", nullptr, "zero-length environment variable"},
        {"${HOME", nullptr, "environment variable 'HOME' missing closing '}'"},
        {"x${", nullptr, "environment variable '' missing closing '}'"},
        {"${HOME}${NOPE}", nullptr, "env var ${NOPE} has no value"},
        {"$}{HOME}", "$}{HOME}"},
    };
    for (const auto& c : cases) {
        const Result<std::string> got = expand_env_refs(c.text, lookup);
        if (c.expanded) {
            // A failed result holds no string, so the test has to stop here before the value is
            // read on the next line.
            ASSERT_TRUE(got) << c.text << ": " << got.message();
            EXPECT_EQ(*got, c.expanded);
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.message(), c.message) << c.text;
        }
    }
}

TEST(CheckAgentSocketArgTest, ExpansionsAndNames) {
    struct Case {
        const char* argument;
        const char* message;  // null: accepted
    };
    // The form of the argument picks the check. With "$" and no brace after it, the whole rest is
    // taken as one variable name, so "$A-B${HOME}" is reported as a bad name and its braces are
    // not looked at. Once "${" is used, percent tokens are checked too: "%u" passes, while "%z"
    // and a lone "%" at the end fail.
    const Case cases[] = {
        {"$SSH_AUTH_SOCK", nullptr},
        {"/run/agent.sock", nullptr},
        {"${UNSET}/agent", nullptr},  // a missing variable counts as empty here
        {"${XDG_RUNTIME_DIR}/%u/agent", nullptr},
        {"~/.ssh/agent-%C", nullptr},  // without "${" tokens are not looked at here
        {"$", "Invalid environment name $."},
        {"$A-B", "Invalid environment name $A-B."},
        {"$BAD-NAME", "Invalid environment name $BAD-NAME."},
        {"${}", "Invalid environment expansion ${}."},
        {"${HOME", "Invalid environment expansion ${HOME."},
        {"${HOME}/%z", "Invalid environment expansion ${HOME}/%z."},
        {"${HOME}/%", "Invalid environment expansion ${HOME}/%."},
        {"$A-B${HOME}", "Invalid environment name $A-B${HOME}."},
    };
    for (const auto& c : cases) {
        const Status got = check_agent_socket_arg(c.argument);
        // A null message stands for success, so it is tested before it could be compared with the
        // text of an error.
        if (!c.message) {
            EXPECT_TRUE(got) << c.argument << ": " << got.message();
        } else {
            ASSERT_FALSE(got) << c.argument;
            EXPECT_EQ(got.message(), c.message);
        }
    }
}

}  // namespace
}  // namespace quorv::ssh::sshconf
