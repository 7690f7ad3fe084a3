/*
 * Checks what build_session_options fills in from little or no input, and that the algorithm lists
 * made from its result suit the installed libssh. With no input, or approvals alone, the optional
 * parts stay empty; option lines bring in the host-key, channel and forwarding parts, and the
 * jump-host flag removes the last two. The result then goes through engine_lists, whose names are
 * tested one by one and finally set on a real libssh session.
 */
#include "ssh/sshconf/session_options.hpp"

#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <memory>

#include "ssh/sshconf/transport_config.hpp"

namespace quorv::ssh::sshconf {
namespace {

TEST(SessionOptionsTest, OnlyOptionsWithLinesOrAnImportedConfigurationReadTheConfiguration) {
    // Approvals alone: nothing to read, the engine defaults only.
    SessionOptionsInput approvals_only;
    approvals_only.accepted_weakenings = {"KexAlgorithms diffie-hellman-group14-sha1"};
    const SessionOptions plain = build_session_options(&approvals_only, "h", 22, "u", false);
    EXPECT_FALSE(plain.host_keys);
    EXPECT_FALSE(plain.session_channel);
    EXPECT_FALSE(plain.forwarding);

    // Option lines: the configuration is read; a jump host or route gets no channel settings.
    SessionOptionsInput lines;
    lines.lines = {"EscapeChar none"};
    const SessionOptions with_lines = build_session_options(&lines, "h", 22, "u", false);
    EXPECT_TRUE(with_lines.host_keys);
    ASSERT_TRUE(with_lines.session_channel);
    ASSERT_TRUE(with_lines.forwarding);
    // Same lines, with the last argument marking a jump host: the host-key part remains.
    const SessionOptions hop = build_session_options(&lines, "h", 22, "u", true);
    EXPECT_TRUE(hop.host_keys);
    EXPECT_FALSE(hop.session_channel);
    EXPECT_FALSE(hop.forwarding);
    EXPECT_FALSE(hop.control_sharing);
}

TEST(SessionOptionsTest, NoOptionLinesGiveTheEngineDefaultsOnly) {
    const LibraryAlgorithms& library = LibraryAlgorithms::installed();
    const SessionOptions options = build_session_options(nullptr, "h", 22, "u", false);
    // The cast limits the comparison to the base part, which must equal an empty configuration
    // applied to the library defaults. The fields added by SessionOptions are checked one by one
    // below.
    EXPECT_EQ(static_cast<const ConnectionOptions&>(options),
              apply_transport_config(ResolvedConfig{}, default_library_config(library), {}, false, library));
    EXPECT_EQ(options.refuse_connection, std::nullopt);
    EXPECT_FALSE(options.auth);
    EXPECT_FALSE(options.host_keys);
    EXPECT_FALSE(options.session_channel);
    EXPECT_FALSE(options.control_sharing);
    EXPECT_FALSE(options.proxy_command);
    EXPECT_EQ(options.connection_attempts, 1u);
    EXPECT_EQ(options.connect_timeout, std::nullopt);

    const SessionChannelOptions channel = default_session_channel_options();
    EXPECT_EQ(channel.escape_char, '~');
    EXPECT_EQ(channel.obscure_keystroke_timing, 20u);
    EXPECT_EQ(channel.request_tty, RequestTty::automatic);
    EXPECT_TRUE(channel.env.empty());
}

TEST(SessionOptionsTest, EngineListsHoldOnlyNamesLibsshTakes) {
    const SessionOptions options = build_session_options(nullptr, "h", 22, "u", false);
    const EngineLists lists = engine_lists(options);
    for (const auto& [kind, text] :
         {std::pair{AlgorithmKind::kex, lists.kex},
          std::pair{AlgorithmKind::host_key, lists.host_key_algorithms},
          std::pair{AlgorithmKind::cipher, lists.ciphers}, std::pair{AlgorithmKind::mac, lists.macs}}) {
        ASSERT_FALSE(text.empty());
        std::string_view rest = text;
        // Walks the comma-separated names: "a,b" gives "a" and leaves "b", then finds no comma,
        // takes the rest as a name and ends.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view name = rest.substr(0, comma);
            EXPECT_TRUE(libssh_takes(kind, name)) << name;
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
    }
    EXPECT_FALSE(lists.compression);
    EXPECT_TRUE(lists.public_key_algorithms.empty());
    // Handed a list of names libssh lacks, nothing reaches it.
    ConnectionOptions odd;
    odd.client.kex = {"mlkem768x25519-sha256", "sntrup761x25519-sha512", "ext-info-s", "gss-group14-sha256-"};
    // The result depends on the libssh in use. If it takes this name, the name leads the list and
    // is found at offset 0; otherwise it must be absent.
    EXPECT_EQ(engine_lists(odd, LibraryAlgorithms::every_name()).kex.find("mlkem"),
              libssh_takes(AlgorithmKind::kex, "mlkem768x25519-sha256") ? 0u : std::string::npos);
    EXPECT_EQ(engine_lists(odd, LibraryAlgorithms::every_name()).kex.find("ext-info"), std::string::npos);
}

// Names that pass singly could still be refused as a joined list, so each list is set whole.
TEST(SessionOptionsTest, LibsshTakesTheWholeListsAsTheClientSetsThem) {
    const EngineLists lists = engine_lists(build_session_options(nullptr, "h", 22, "u", false));
    // The deleter frees the session even when a failed ASSERT returns early.
    std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> session(ssh_new(), &ssh_free);
    ASSERT_TRUE(session);
    EXPECT_EQ(ssh_options_set(session.get(), SSH_OPTIONS_KEY_EXCHANGE, lists.kex.c_str()), SSH_OK);
    EXPECT_EQ(ssh_options_set(session.get(), SSH_OPTIONS_HOSTKEYS, lists.host_key_algorithms.c_str()),
              SSH_OK);
    EXPECT_EQ(ssh_options_set(session.get(), SSH_OPTIONS_CIPHERS_C_S, lists.ciphers.c_str()), SSH_OK);
    EXPECT_EQ(ssh_options_set(session.get(), SSH_OPTIONS_HMAC_C_S, lists.macs.c_str()), SSH_OK);
}

}  // namespace
}  // namespace quorv::ssh::sshconf
