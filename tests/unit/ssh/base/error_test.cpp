/*
 * Pins the exact sentences that SSH errors show to the user and the way their kind survives the
 * change into the general Error. The table builds an SshError through its factory functions,
 * compares its text, then converts it and asks for the kind again. The second test shows that the
 * kind travels beside the message, so callers can branch on it and the wording may change without
 * breaking them.
 */
#include "ssh/base/error.hpp"

#include <gtest/gtest.h>

namespace quorv::ssh {
namespace {

TEST(SshErrorTest, EveryKindRendersItsSentenceWithTheTextUnchanged) {
    struct Case {
        SshError error;
        std::string text;
    };
    // The key's description goes between the parentheses untrimmed: " ED25519 SHA256:abc " keeps
    // its outer spaces, and an empty one leaves "()". After a rejection, "password" decides the
    // sentence even when "keyboard-interactive" is listed before it. A list with "publickey" and
    // "password", like an empty list, gives the general sentence that names both.
    const Case cases[] = {
        {SshError::connection_failed("Connection timed out"), "Connection failed: Connection timed out"},
        {SshError::auth_rejected(),
         "Authentication rejected \u2014 server did not accept the public key (not in authorized_keys?) or "
         "password "
         "is wrong"},
        {SshError::key_refused(""),
         "Authentication rejected \u2014 the server refused this session's key (). Its public key must be in "
         "~/.ssh/authorized_keys on the server; check with ssh-keygen -lf, or import the key the server "
         "already "
         "trusts"},
        {SshError::key_refused(" ED25519 SHA256:abc "),
         "Authentication rejected \u2014 the server refused this session's key ( ED25519 SHA256:abc ). Its "
         "public key "
         "must be in ~/.ssh/authorized_keys on the server; check with ssh-keygen -lf, or import the key the "
         "server "
         "already trusts"},
        // Told by what the server refused: a login that tried no key hears nothing of keys.
        {SshError::auth_rejected_after({"password"}),
         "Authentication rejected \u2014 the server did not accept the password"},
        {SshError::auth_rejected_after({"keyboard-interactive", "password"}),
         "Authentication rejected \u2014 the server did not accept the password"},
        {SshError::auth_rejected_after({"keyboard-interactive"}),
         "Authentication rejected \u2014 the server did not accept the answers to its login questions "
         "(password or "
         "code)"},
        {SshError::auth_rejected_after({"publickey", "password"}),
         "Authentication rejected \u2014 server did not accept the public key (not in authorized_keys?) or "
         "password is wrong"},
        {SshError::auth_rejected_after({}),
         "Authentication rejected \u2014 server did not accept the public key (not in authorized_keys?) or "
         "password is wrong"},
        {SshError::channel_error("open refused"), "Channel error: open refused"},
        {SshError::connection_not_found("c-1"), "Connection not found: c-1"},
        {SshError::send_error("channel closed"), "Send error: channel closed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        // Holds for the rows that are no authentication failure too: their sentence comes back as
        // it is.
        EXPECT_EQ(describe_auth_rejection(c.error), c.text);
        const Error as_error = c.error.to_error();
        EXPECT_EQ(as_error.message, c.text);
        EXPECT_TRUE(SshError::is(as_error, c.error.kind()));
    }
}

TEST(SshErrorTest, KindsAreToldApartWithoutReadingTheSentence) {
    const Error refused = SshError::auth_rejected().to_error();
    // Code that knows only the general Error can still recognise the refusal by its code.
    EXPECT_TRUE(refused.is(Errc::refused));
    EXPECT_FALSE(SshError::is(refused, SshError::Kind::connection_failed));
    // Same code and same sentence, but built without an SshError: it has no kind. A comparison of
    // texts would wrongly accept it.
    EXPECT_FALSE(SshError::is(make_error(Errc::refused, refused.message), SshError::Kind::auth_rejected));
}

}  // namespace
}  // namespace quorv::ssh
