// The questions the prompter puts to the user, as the page receives them: one record per kind of
// question, "promptId" first. The asker fills every member but the prompt id, which the prompter
// gives when it opens the question.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::prompts {

// "ssh-hostkey-prompt": whether to trust a server's key that is unknown or differs from the one
// on record.
struct HostKeyQuestion {
    std::string prompt_id;
    std::string host;  // as the connection holds it
    std::uint16_t port = 22;
    std::string fingerprint;  // exactly as the asker gives it
    std::string key_type;     // "ssh-ed25519", ...; "x509 certificate" for a remote desktop server
    bool changed = false;     // a different key is on record for this host
    std::optional<std::string> old_fingerprint;  // written as null when absent
    std::optional<std::string> randomart;        // left out when absent
    std::optional<bool> dns_match;               // left out when absent
    std::optional<std::string> note;             // why the key is asked about; left out when absent
    bool operator==(const HostKeyQuestion&) const = default;
};
BOOST_DESCRIBE_STRUCT(HostKeyQuestion, (),
                      (prompt_id, host, port, fingerprint, key_type, changed, old_fingerprint, randomart,
                       dns_match, note))

// What a login question asks for.
enum class AuthKind { password, passphrase, keyboard, confirm };
BOOST_DESCRIBE_ENUM(AuthKind, password, passphrase, keyboard, confirm)

// One input line of a login dialog: its label, and whether the typed answer may be shown.
struct AuthField {
    std::string text;
    bool echo = false;
    bool operator==(const AuthField&) const = default;
};
BOOST_DESCRIBE_STRUCT(AuthField, (), (text, echo))

// "ssh-auth-prompt": a password, a key passphrase, the answers of a keyboard-interactive exchange,
// or a yes/no confirmation.
struct AuthQuestion {
    std::string prompt_id;
    std::string host;  // of the connection the question belongs to
    std::uint16_t port = 22;
    AuthKind kind = AuthKind::password;
    std::string title;              // one line, the dialog's title
    std::string instructions;       // empty when there is none
    std::vector<AuthField> fields;  // empty for a confirmation
    bool operator==(const AuthQuestion&) const = default;
};
BOOST_DESCRIBE_STRUCT(AuthQuestion, (), (prompt_id, host, port, kind, title, instructions, fields))

// "pwmanager-passphrase-prompt": the password manager's passphrase. Absent texts are null.
struct PassphraseQuestion {
    std::string prompt_id;
    std::string provider;
    std::string provider_name;
    std::string reason;
    std::optional<std::string> target;  // the connection it unlocks for
    bool retry = false;
    std::optional<std::string> error;  // why the last answer failed (only on a retry)
    std::uint32_t remember_secs = 0;
    std::optional<std::string> server;  // the server's host name
    bool operator==(const PassphraseQuestion&) const = default;
};
BOOST_DESCRIBE_STRUCT(PassphraseQuestion, (),
                      (prompt_id, provider, provider_name, reason, target, retry, error, remember_secs,
                       server))

// "mcp-confirm-request": whether an agent may run one command. Absent texts are null.
struct McpConfirmQuestion {
    std::string prompt_id;
    std::string session_id;
    std::string host;
    std::string command;
    std::string rationale;
    std::vector<std::string> references;
    std::optional<std::string> rollback;
    std::string agent_name;
    std::string danger;
    std::optional<std::string> danger_reason;
    bool operator==(const McpConfirmQuestion&) const = default;
};
BOOST_DESCRIBE_STRUCT(McpConfirmQuestion, (),
                      (prompt_id, session_id, host, command, rationale, references, rollback, agent_name,
                       danger, danger_reason))

}  // namespace quorv::prompts

template <>
struct quorv::records::record_traits<quorv::prompts::HostKeyQuestion> {
    static constexpr std::string_view name = "HostKeyQuestion";
    static constexpr std::string_view omit_empty[] = {"randomart", "dns_match", "note"};
    static constexpr records::rename keys[] = {{"prompt_id", "promptId"},
                                               {"key_type", "keyType"},
                                               {"old_fingerprint", "oldFingerprint"},
                                               {"dns_match", "dnsMatch"}};
};

template <>
struct quorv::records::record_traits<quorv::prompts::AuthKind> {
    static constexpr std::string_view name = "AuthKind";
};

template <>
struct quorv::records::record_traits<quorv::prompts::AuthField> {
    static constexpr std::string_view name = "AuthField";
};

template <>
struct quorv::records::record_traits<quorv::prompts::AuthQuestion> {
    static constexpr std::string_view name = "AuthQuestion";
    static constexpr records::rename keys[] = {{"prompt_id", "promptId"}};
};

template <>
struct quorv::records::record_traits<quorv::prompts::PassphraseQuestion> {
    static constexpr std::string_view name = "PassphraseQuestion";
    static constexpr records::rename keys[] = {
        {"prompt_id", "promptId"}, {"provider_name", "providerName"}, {"remember_secs", "rememberSecs"}};
};

template <>
struct quorv::records::record_traits<quorv::prompts::McpConfirmQuestion> {
    static constexpr std::string_view name = "McpConfirmQuestion";
    static constexpr records::rename keys[] = {{"prompt_id", "promptId"},
                                               {"session_id", "sessionId"},
                                               {"agent_name", "agentName"},
                                               {"danger_reason", "dangerReason"}};
};
