// The server's own initiatives, on synthetic input: host-key announcements and the names of
// server-opened channel types.
#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include "ssh/client/event_handler.hpp"
#include "ssh/client/host_key_read.hpp"

namespace quorv::ssh::client {
namespace {

// Builds a string as SSH sends it: a four-byte length, highest byte first, then the bytes. "k1"
// becomes 00 00 00 02 followed by the two letters.
std::string ssh_string(const std::string& s) {
    std::string out{static_cast<char>(s.size() >> 24), static_cast<char>(s.size() >> 16),
                    static_cast<char>(s.size() >> 8), static_cast<char>(s.size())};
    return out + s;
}

TEST(HostKeyAnnouncements, TheRequestsKeysAreReadInOrder) {
    // The second key's length, 300, is 1 * 256 + 44, so a reader that used only the lowest length
    // byte would cut it to 44.
    auto keys = parse_hostkeys_announcement(ssh_string("first key") + ssh_string(std::string(300, 'k')));
    ASSERT_TRUE(keys) << keys.message();
    EXPECT_EQ(*keys, (std::vector<std::string>{"first key", std::string(300, 'k')}));
    // An empty payload is a valid announcement of no keys, whereas an empty key inside one is
    // refused below.
    EXPECT_TRUE(parse_hostkeys_announcement(""));
    // Two bytes are left over, too few for another length. The count 2 is given because a string
    // made from the bare literal would end at its first zero byte.
    EXPECT_FALSE(parse_hostkeys_announcement(ssh_string("key") + std::string("\0\0", 2)));
    // Six bytes hold the length 3 but only "ke" of the key.
    EXPECT_FALSE(parse_hostkeys_announcement(ssh_string("key").substr(0, 6)));
    EXPECT_FALSE(parse_hostkeys_announcement(ssh_string("")));
}

TEST(HostKeyAnnouncements, WithoutAnUpdateTheyAreDroppedElseItsAnswerHolds) {
    HostKeyAnnouncements silent;
    EXPECT_TRUE(silent.on_announcement(ssh_string("k1")));
    EXPECT_TRUE(silent.on_announcement("garbage"));  // nothing reads it

    std::vector<std::vector<std::string>> seen;
    int calls = 0;
    // What this function returns becomes the answer of on_announcement, with the message
    // unchanged; from the second call on it is a failure.
    HostKeyAnnouncements updating([&](std::vector<std::string> keys) -> Status {
        seen.push_back(keys);
        if (++calls > 1) return make_error("127.0.0.1:22: server already sent hostkeys");
        return ok_status();
    });
    EXPECT_TRUE(updating.on_announcement(ssh_string("k1") + ssh_string("k2")));
    auto second = updating.on_announcement(ssh_string("k3"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.message(), "127.0.0.1:22: server already sent hostkeys");
    // The refused announcement also reached the function, as a list of its own and not added to
    // the first.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"k1", "k2"}, {"k3"}}));
    // The length says 9 but only the five bytes of "short" follow.
    EXPECT_FALSE(updating.on_announcement(std::string("\0\0\0\x09short", 9)));
}

TEST(ServerChannels, TypeNames) {
    EXPECT_EQ(server_channel_type(SSH_CHANNEL_SESSION), "session");
    EXPECT_EQ(server_channel_type(SSH_CHANNEL_DIRECT_TCPIP), "direct-tcpip");
    EXPECT_EQ(server_channel_type(SSH_CHANNEL_FORWARDED_TCPIP), "forwarded-tcpip");
    EXPECT_EQ(server_channel_type(SSH_CHANNEL_X11), "x11");
    EXPECT_EQ(server_channel_type(SSH_CHANNEL_AUTH_AGENT), "auth-agent@openssh.com");
    EXPECT_EQ(server_channel_type(SSH_CHANNEL_UNKNOWN), "unknown");
}

// Ordinary base64 would end "f" as "Zg=="; here the padding is left off. The last case shows the
// standard alphabet with '/', and a zero byte that counts because the length is passed along.
TEST(Fingerprints, UnpaddedBase64) {
    auto enc = [](std::string s) {
        return base64_unpadded(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    EXPECT_EQ(enc(""), "");
    EXPECT_EQ(enc("f"), "Zg");
    EXPECT_EQ(enc("fo"), "Zm8");
    EXPECT_EQ(enc("foo"), "Zm9v");
    EXPECT_EQ(enc("foobar"), "Zm9vYmFy");
    EXPECT_EQ(enc(std::string("\xff\xfe\x00", 3)), "//4A");
}

}  // namespace
}  // namespace quorv::ssh::client
