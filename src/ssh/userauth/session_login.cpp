#include "ssh/userauth/session_login.hpp"

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/load_failure.hpp"
#include "ssh/keys/private_key.hpp"
#include "ssh/userauth/key_algorithm.hpp"
#include "ssh/userauth/key_text.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;
using Via = client::AuthOutcome::Via;

namespace {

constexpr std::string_view T = driver_log_target;

// The hash choice for an RSA key as the log shows it.
std::string hash_choice_text(std::optional<std::uint8_t> choice) {
    if (!choice) return "None";
    if (*choice == static_cast<std::uint8_t>(RsaHash::sha256)) return "Some(Sha256)";
    return "Some(Sha512)";
}

// The server's best RSA hash; none when it announced neither SHA-2 hash (or cannot be told).
std::optional<std::uint8_t> best_rsa_hash(client::SessionCore& core) {
    const std::uint8_t pref = server_rsa_preference(core);
    if (pref == static_cast<std::uint8_t>(RsaHash::sha512) ||
        pref == static_cast<std::uint8_t>(RsaHash::sha256))
        return pref;
    return std::nullopt;
}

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

asio::awaitable<AgentAnswer> try_agent_identities(client::SessionCore& core, AgentLink& agent,
                                                  std::string user) {
    auto listed = agent.identities();
    if (!listed) co_return AgentAnswer{"agent request_identities failed: " + listed.message()};
    if (listed->empty()) co_return AgentAnswer{std::string(kAgentHoldsNoIdentities)};
    const std::size_t count = listed->size();
    QLOG_INFO(T, "SSH agent offers {} identit{}", count, count == 1 ? "y" : "ies");
    const std::optional<std::uint8_t> best = best_rsa_hash(core);
    std::size_t number = 0;
    for (const AgentEntry& entry : *listed) {
        ++number;
        Key key = public_key_from_wire(entry.blob);
        Key plain = key && is_certificate(key.get()) ? certified_key(key.get()) : std::move(key);
        if (!plain) {
            QLOG_WARN(T, "SSH agent: identity #{} signing error: {}", number, "\"the key cannot be read\"");
            continue;
        }
        QLOG_INFO(T, "SSH agent: trying identity #{} (type: {})", number, key_type_name(plain.get()));
        AgentEntry offered{public_blob(plain.get()), entry.comment};
        auto attempt = agent.publickey(core, user, offered, algorithms_for(plain.get(), best));
        Reply reply = co_await std::move(attempt);
        if (reply.kind == Reply::Kind::success) {
            QLOG_INFO(T, "SSH agent: identity #{} accepted by server", number);
            co_return AgentAnswer{true};
        }
        if (reply.kind == Reply::Kind::failure) {
            QLOG_INFO(T, "SSH agent: identity #{} rejected by server", number);
            continue;
        }
        QLOG_WARN(T, "SSH agent: identity #{} signing error: \"{}\"", number, reply.error);
        if (core.closed()) break;
    }
    co_return AgentAnswer{false};
}

asio::awaitable<Result<client::AuthOutcome>> authenticate_session(client::SessionCore& core,
                                                                  const LoginContext& context,
                                                                  AgentOpener open_agent) {
    client::AuthOutcome outcome;
    const auto& creds = context.credentials;
    const std::string& user = context.user;

    if (!std::holds_alternative<std::monostate>(creds.key_source)) {
        std::string text;
        WipeOnExit wipe_text(text);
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
            keys::KeyLoadFailure failure{typed_path, key_label(creds.key_source),
                                         creds.key_passphrase.has_value(), keys::is_key_encrypted(text),
                                         decoded.message()};
            co_return sentence(keys::describe_key_load_failure(failure));
        }
        Key key = std::move(*decoded);
        const std::string fingerprint = fingerprint_of(key.get());
        QLOG_INFO(T, "SSH key loaded successfully, attempting publickey auth as '{}'", user);
        std::optional<std::uint8_t> choice;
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
        outcome.refused_key = fingerprint;
    }

    if (creds.use_agent) {
        AgentAnswer answer{std::string("no SSH agent running")};
        if (auto agent = open_agent
                             ? open_agent()
                             : Result<std::unique_ptr<AgentLink>>(make_error("no SSH agent running"))) {
            auto trying = try_agent_identities(core, **agent, user);
            answer = co_await std::move(trying);
        } else {
            answer = agent.message();
        }
        if (const auto* reason = std::get_if<std::string>(&answer)) {
            QLOG_INFO(T, "SSH agent fallback skipped: {}", *reason);
        } else if (std::get<bool>(answer)) {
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

    if (!creds.password) co_return outcome;
    QLOG_INFO(T, "SSH password auth: attempting as '{}' (password length: {})", user, creds.password->size());
    auto request = request_password(core, user, *creds.password);
    Reply reply = co_await std::move(request);
    if (reply.kind == Reply::Kind::error) {
        QLOG_ERROR(T, "SSH password auth error: {}", reply.error);
        co_return sentence("Auth error: " + reply.error);
    }
    QLOG_INFO(T, "SSH password auth result: {}", reply.ok() ? "true" : "false");
    if (reply.ok()) outcome.via = Via::password;
    co_return outcome;
}

}  // namespace quorv::ssh::userauth
