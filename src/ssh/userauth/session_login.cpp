/*
 * Runs one login through up to three steps that share a single `outcome`, ending at the first one
 * the server accepts. A refusal moves on to the next step, and so does an agent that cannot be
 * used; a key that cannot be loaded, a library error or a lost connection ends the attempt with an
 * error sentence. When every step is refused the result is still a value, not an error: `via` is
 * as `AuthOutcome` initialises it, and `refused_key` names the session's own key if one was tried.
 */
#include "ssh/userauth/session_login.hpp"

#include <algorithm>

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "ssh/agent/agent_login.hpp"
#include "ssh/base/error.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/load_failure.hpp"
#include "ssh/keys/private_key.hpp"
#include "ssh/userauth/kbd_password.hpp"
#include "ssh/userauth/key_algorithm.hpp"
#include "ssh/userauth/key_text.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;
using Via = client::AuthOutcome::Via;

namespace {

constexpr std::string_view T = driver_log_target;

// The hash choice for an RSA key as the log shows it.
std::string hash_choice_text(std::optional<std::uint8_t> choice) {
    // Without a SHA-256 match any value reads as Sha512, which is enough because `best_rsa_hash`
    // lets only those two through.
    if (!choice) return "None";
    if (*choice == static_cast<std::uint8_t>(RsaHash::sha256)) return "Some(Sha256)";
    return "Some(Sha512)";
}

// The server's best RSA hash; none when it announced neither SHA-2 hash (or cannot be told).
std::optional<std::uint8_t> best_rsa_hash(client::SessionCore& core) {
    // The preference can also be a legacy or unknown value; both become "no choice" here, and
    // `algorithms_for` then offers the two SHA-2 names.
    const std::uint8_t pref = server_rsa_preference(core);
    if (pref == static_cast<std::uint8_t>(RsaHash::sha512) ||
        pref == static_cast<std::uint8_t>(RsaHash::sha256))
        return pref;
    return std::nullopt;
}

// `choice` matters for RSA only: an Ed25519 key gives "ssh-ed25519" whatever it holds. An RSA key
// with no choice gives both SHA-2 names, so plain "ssh-rsa" is not offered even to a server whose
// preference came back as legacy.
std::string algorithms_for(ssh_key key, std::optional<std::uint8_t> choice) {
    if (!is_rsa(key)) return key_type_name(key);
    if (!choice) return "rsa-sha2-512,rsa-sha2-256";
    return std::string(rsa_algorithm_name(*choice));
}

std::string key_label(const client::KeySource& source) {
    if (const auto* file = std::get_if<client::KeyFromFile>(&source))
        return keys::key_source_name(file->path);
    return keys::key_source_name(std::nullopt);
}

// The sentence that ends the connection attempt, in the connect layer's error form.
Error sentence(std::string text) {
    return SshError::connection_failed(std::move(text)).to_error();
}

}  // namespace

asio::awaitable<Result<client::AuthOutcome>> authenticate_session(client::SessionCore& core,
                                                                  const LoginContext& context,
                                                                  AgentOpener open_agent) {
    client::AuthOutcome outcome;
    const auto& creds = context.credentials;
    const std::string& user = context.user;

    if (!std::holds_alternative<std::monostate>(creds.key_source)) {
        std::string text;
        // Set up before `text` is filled, so every exit from this block is covered, the early
        // `co_return`s too. It is declared after `text` and therefore destroyed first, while the
        // string still exists.
        WipeOnExit wipe_text(text);
        // Stays empty for an imported key, which has no file for the failure sentence to look at.
        std::optional<std::string> typed_path;  // expanded, for the failure sentence's look at the file
        if (const auto* file = std::get_if<client::KeyFromFile>(&creds.key_source)) {
            const std::string expanded = keys::expand_tilde(file->path).string();
            typed_path = expanded;
            QLOG_INFO(T, "SSH key auth: loading key from '{}' (raw input: '{}')", expanded, file->path);
            auto read = read_text_file(expanded);
            if (!read) {
                QLOG_ERROR(T, "SSH key read failed for '{}': {}", expanded, read.message());
                keys::KeyLoadFailure failure{typed_path, key_label(creds.key_source),
                                             creds.key_passphrase.has_value(), keys::Encrypted::unknown,
                                             read.message()};
                // An unreadable key file ends the login here; the agent and the password are not
                // tried in its place. Encryption is reported as unknown because no text was read
                // to judge it by.
                co_return sentence(keys::describe_key_load_failure(failure));
            }
            text = std::move(*read);
        } else {
            QLOG_INFO(T, "SSH key auth: using an imported key from the vault");
            text = std::get<client::KeyFromText>(creds.key_source).text;
        }
        auto decoded = decode_private_key_text(text, creds.key_passphrase);
        if (!decoded) {
            QLOG_ERROR(T, "SSH key load failed for {}: {}", key_label(creds.key_source), decoded.message());
            // This time the text is at hand, so `is_key_encrypted` can tell whether it is
            // encrypted, and the sentence can set that against whether a passphrase was given.
            keys::KeyLoadFailure failure{typed_path, key_label(creds.key_source),
                                         creds.key_passphrase.has_value(), keys::is_key_encrypted(text),
                                         decoded.message()};
            co_return sentence(keys::describe_key_load_failure(failure));
        }
        Key key = std::move(*decoded);
        const std::string fingerprint = fingerprint_of(key.get());
        QLOG_INFO(T, "SSH key loaded successfully, attempting publickey auth as '{}'", user);
        std::optional<std::uint8_t> choice;
        // For other key types `choice` stays empty, and the result line below logs the hash as
        // "None".
        if (is_rsa(key.get())) choice = best_rsa_hash(core);
        auto request = request_publickey(core, user, key.get(), algorithms_for(key.get(), choice));
        Reply reply = co_await std::move(request);
        if (reply.kind == Reply::Kind::error) {
            QLOG_ERROR(T, "SSH publickey auth error: {}", reply.error);
            co_return sentence("Auth error: " + reply.error);
        }
        QLOG_INFO(T, "SSH publickey auth result for {} ({}): {}", fingerprint, hash_choice_text(choice),
                  reply.ok() ? "true" : "false");
        if (reply.ok()) {
            outcome.via = Via::own_key;
            co_return outcome;
        }
        QLOG_WARN(T, "SSH: the server refused this session's key {}", fingerprint);
        // Kept for the later steps: the agent step uses it to warn that another key did the work,
        // and the caller finds it in the outcome however the login goes on.
        outcome.refused_key = fingerprint;
    }

    if (creds.use_agent) {
        // An empty `open_agent` is treated like an opener that failed, so a caller without an
        // agent may pass none.
        auto agent = open_agent ? open_agent()
                                : Result<std::unique_ptr<AgentLink>>(make_error("no SSH agent running"));
        // `step` starts as unusable, carrying the opener's reason, and is replaced only when an
        // agent was opened. A missing agent and one that `try_agent_identities` reports as
        // unusable thus share the branch below, which logs the reason and goes on to the password.
        agent::AgentStepResult step = agent::AgentUnusable{agent ? std::string() : agent.message()};
        if (agent) {
            auto trying = agent::try_agent_identities(core, user, (*agent)->client());
            step = co_await std::move(trying);
        }
        if (const auto* unusable = std::get_if<agent::AgentUnusable>(&step)) {
            QLOG_INFO(T, "SSH agent fallback skipped: {}", unusable->reason);
        } else if (std::holds_alternative<agent::AgentLost>(step)) {
            // Unlike an unusable agent, this ends the login, since there is no connection left to
            // send a password on.
            co_return sentence("Auth error: connection closed");
        } else if (std::holds_alternative<agent::AgentAccepted>(step)) {
            if (outcome.refused_key)
                QLOG_WARN(T,
                          "SSH: logged in with a key from the SSH agent; this session's own key {} was "
                          "refused, so it "
                          "will not work where there is no agent (a phone, another computer)",
                          *outcome.refused_key);
            outcome.via = Via::agent;
            co_return outcome;
        } else {
            QLOG_INFO(T, "SSH agent: no identity accepted");
        }
    }

    // Without a password the outcome so far is returned as a value, including any `refused_key`.
    if (!creds.password) co_return outcome;
    QLOG_INFO(T, "SSH password auth: attempting as '{}' (password length: {})", user, creds.password->size());
    // The password is passed as a copy; `creds.password` must stay intact because the
    // keyboard-interactive step may need it again.
    auto request = request_password(core, user, *creds.password);
    Reply reply = co_await std::move(request);
    if (reply.kind == Reply::Kind::error) {
        QLOG_ERROR(T, "SSH password auth error: {}", reply.error);
        co_return sentence("Auth error: " + reply.error);
    }
    QLOG_INFO(T, "SSH password auth result: {}", reply.ok() ? "true" : "false");
    if (reply.ok()) {
        outcome.via = Via::password;
        co_return outcome;
    }
    // A server that takes passwords only through keyboard-interactive (PAM with
    // PasswordAuthentication off) did not look at the password at all: it gets it there, as the
    // answer to its single password prompt.
    const auto offers = [&](Method m) {
        return std::find(reply.methods.begin(), reply.methods.end(), m) != reply.methods.end();
    };
    // The second try happens only if the refusal left out password and listed
    // keyboard-interactive. A list of publickey and keyboard-interactive goes on; one that still
    // has password means the password itself was turned down, and sending it again would only cost
    // another attempt.
    if (offers(Method::password) || !offers(Method::keyboard_interactive)) co_return outcome;
    QLOG_INFO(T, "SSH keyboard-interactive auth: answering the password prompt as '{}'", user);
    auto kbd = request_kbdint_password(core, user, *creds.password);
    reply = co_await std::move(kbd);
    if (reply.kind == Reply::Kind::error) {
        QLOG_ERROR(T, "SSH keyboard-interactive auth error: {}", reply.error);
        co_return sentence("Auth error: " + reply.error);
    }
    QLOG_INFO(T, "SSH keyboard-interactive auth result: {}", reply.ok() ? "true" : "false");
    // A refusal here is the end of the steps: the outcome goes back without `via` being set.
    if (reply.ok()) outcome.via = Via::password;
    co_return outcome;
}

}  // namespace quorv::ssh::userauth
