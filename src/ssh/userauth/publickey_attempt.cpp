/*
 * Offers one public key identity to the server and reports a reply, a quiet skip, or a reason why
 * the key was not used. The signature algorithms are settled first, from the key type, the policy
 * and the server's version, and then the source of the key decides who signs: the agent, an
 * external signer, a security key, or libssh with an unlocked private key. Only the last way asks
 * the server about the key before unlocking it, and only it hands the loaded key back. The
 * accepted algorithms are an option of the session, so they are set anew for each key.
 */
#include "ssh/userauth/publickey_attempt.hpp"

#include <algorithm>

#include "logging/log.hpp"
#include "platform/security_key.hpp"
#include "ssh/agent/agent_login.hpp"
#include "ssh/sk/sk_prompts.hpp"
#include "ssh/sk/sk_signer.hpp"

#include <boost/asio/this_coro.hpp>
#include "ssh/userauth/key_text.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;

std::uint8_t server_rsa_preference(client::SessionCore& core) {
    const int version = core.call([&] { return ssh_get_openssh_version(core.session()); });
    // libssh gives 0 for a server that does not identify itself as OpenSSH, so its version says
    // nothing about the hashes it takes.
    if (version <= 0) return static_cast<std::uint8_t>(RsaHash::unannounced);
    // OpenSSH takes RSA signatures with SHA-2 from 7.2 on. That version itself counts as sha512,
    // and anything older as legacy.
    if (version >= SSH_VERSION_INT(7, 2, 0)) return static_cast<std::uint8_t>(RsaHash::sha512);
    return static_cast<std::uint8_t>(RsaHash::legacy);
}

std::string request_algorithms(ssh_key public_key, bool certificate, std::uint8_t choice,
                               const AlgorithmPolicy& policy) {
    // Other key types have no choice of hash, so a single name is enough.
    if (!is_rsa(public_key)) return algorithm_for_choice(public_key, certificate, choice);
    if (choice != static_cast<std::uint8_t>(RsaHash::unannounced)) {
        // libssh picks the hash of an RSA certificate by the plain algorithm names: list the plain
        // name too, or it falls back to SHA-1.
        std::string out = algorithm_for_choice(public_key, certificate, choice);
        if (certificate) out += "," + algorithm_for_choice(public_key, false, choice);
        return out;
    }
    // Nothing known of the server: both SHA-2 names the configuration allows, and libssh takes the
    // one the server announced.
    const std::string suffix = certificate ? std::string(kCertSuffix) : std::string();
    std::string out;
    for (std::string_view base : {"rsa-sha2-512", "rsa-sha2-256"}) {
        const std::string name = std::string(base) + suffix;
        // The name with its certificate suffix is the one checked, and the plain name follows it
        // unchecked. For a plain key with no accepted list the result is
        // "rsa-sha2-512,rsa-sha2-256"; with a list that holds only rsa-sha2-256 it is that name
        // alone.
        if (policy.accepted &&
            std::find(policy.accepted->begin(), policy.accepted->end(), name) == policy.accepted->end())
            continue;
        if (!out.empty()) out += ',';
        out += name;
        if (certificate) out += "," + std::string(base);
    }
    return out;
}

// Lets a signer outside libssh answer the server's request. The signer is held by reference, so
// the caller must keep it alive until this has been awaited.
asio::awaitable<AttemptResult> external_publickey(client::SessionCore& core, std::string user,
                                                  ExternalSigner& signer, std::string algorithms) {
    AttemptResult result;
    // The option stays on the session, so a value left by an earlier key would apply to this one
    // if it were not replaced.
    int set = core.call([&] {
        return ssh_options_set(core.session(), SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, algorithms.c_str());
    });
    if (set != SSH_OK) {
        result.reply = reply_of(core, SSH_AUTH_ERROR);
        co_return result;
    }
    auto attempt = agent::agent_publickey_attempt(core, std::move(user), signer);
    agent::AttemptResult answer = co_await std::move(attempt);
    // A failure of the signer is told apart from a refusal by the server, so that the loop does
    // not count it as refused. On a closed session the result code is reported instead, because
    // the lost connection matters more than the signer's message.
    if (answer.code != SSH_AUTH_SUCCESS && !answer.signer_error.empty() && !core.closed()) {
        result.kind = AttemptResult::Kind::not_used;
        result.reason = std::move(answer.signer_error);
        co_return result;
    }
    result.reply = reply_of(core, answer.code);
    co_return result;
}

namespace {

// A security key in a key file or the session's own key: libssh cannot read its private key, so
// our own reader unlocks it (asking for a passphrase as for any key) and the authenticator signs
// through the in-process agent.
asio::awaitable<AttemptResult> security_key_attempt(client::SessionCore& core,
                                                    const PublicKeyIdentity& identity,
                                                    const AttemptContext& context, std::string algorithms) {
    AttemptResult result;
    std::optional<sk::SkKey> key;
    ssh_key plain = identity.public_key.get();
    // The unlocking code expects a libssh key, which cannot be had here. The decoder therefore
    // puts the real key into the outer variable and returns a copy of the public key to signal
    // success.
    auto decode = [&key, plain](std::string_view text,
                                const std::optional<std::string>& passphrase) -> Result<Key> {
        std::optional<std::string_view> given;
        // An empty passphrase is passed on as none.
        if (passphrase && !passphrase->empty()) given = *passphrase;
        auto read = sk::read_sk_private_key(text, given);
        if (!read) return std::move(read).error();
        key = std::move(*read);
        // The returned wrapper owns its key, so it gets a duplicate; the original stays with the
        // identity.
        return Key(ssh_key_dup(plain));
    };
    IdentitySigner unlocking(identity, context.signer);
    auto unlock = unlocking.unlock(decode);
    Result<ssh_key> unlocked = co_await std::move(unlock);
    // Both are checked because success alone does not prove that the decoder above has filled in
    // the key.
    if (!unlocked || !key) {
        result.kind = AttemptResult::Kind::not_used;
        result.reason = unlocked ? std::string("not a security key") : unlocked.message();
        co_return result;
    }
    // Static, because the reference below may be bound to it and is used across suspensions.
    static const sshconf::AuthOptions defaults;
    const sshconf::AuthOptions& settings = context.signer.settings ? *context.signer.settings : defaults;
    sk::SkSignSettings sign;
    sign.provider = sk::provider_choice_of(settings.security_key_provider);
    // The device is set for the built-in provider only; with another choice it keeps its default.
    if (sign.provider.kind == sk::SkProviderChoice::Kind::built_in)
        sign.device = platform::fido2_security_keys();
    sign.batch_mode = settings.batch_mode;
    sign.description = identity.description;
    sk::SkPromptContext prompts;
    prompts.prompter = context.signer.questions.prompter;
    prompts.events = context.events;
    prompts.host = context.signer.questions.host;
    prompts.port = context.signer.questions.port;
    prompts.executor = co_await asio::this_coro::executor;
    sign.prompts = sk::sk_prompts_for(std::move(prompts));
    std::vector<std::uint8_t> certificate;
    if (identity.certificate) certificate = public_blob(identity.certificate.get());
    // An empty blob means there is no certificate, and the signer is then built from the key
    // alone.
    auto signer = certificate.empty() ? std::make_unique<sk::SkSigner>(std::move(*key), std::move(sign))
                                      : std::make_unique<sk::SkSigner>(std::move(*key), std::move(sign),
                                                                       std::move(certificate));
    // The signer stays owned by this frame while the attempt uses it by reference.
    auto attempt = external_publickey(core, context.user, *signer, std::move(algorithms));
    co_return co_await std::move(attempt);
}

}  // namespace

// The checks run from cheap to costly: public half, algorithm, then source. A key that cannot be
// used is thus dropped before the server or the user is asked anything.
asio::awaitable<AttemptResult> offer_identity(client::SessionCore& core, const PublicKeyIdentity& identity,
                                              const AttemptContext& context) {
    AttemptResult result;
    if (!identity.public_key) {
        QLOG_INFO(log_target, "{}: no public key without its passphrase; skipped", identity.description);
        result.kind = AttemptResult::Kind::skipped;
        co_return result;
    }
    const bool certificate = identity.certificate != nullptr;
    const std::uint8_t preference = server_rsa_preference(core);
    const std::uint8_t choice =
        choose_key_algorithm(identity.public_key.get(), certificate, context.policy, preference);
    // No algorithm fits both the key and the policy, so the server does not see the key.
    if (choice == kNotOffered) {
        result.kind = AttemptResult::Kind::skipped;
        co_return result;
    }
    QLOG_INFO(log_target, "SSH publickey: offering {}", identity.description);
    std::string algorithms =
        request_algorithms(identity.public_key.get(), certificate, choice, context.policy);
    // With a certificate, the certificate is what the server is asked about; the bare public key
    // is not offered separately.
    ssh_key offered = certificate ? identity.certificate.get() : identity.public_key.get();

    // An identity from an agent needs the context's agent to be set, as the pointer is used
    // without a check.
    if (const auto* agent_key = std::get_if<AgentKeySource>(&identity.source)) {
        auto attempt = context.agent->publickey(core, context.user, agent_key->entry, std::move(algorithms));
        result.reply = co_await std::move(attempt);
        co_return result;
    }
    if (const auto* external = std::get_if<ExternalKeySource>(&identity.source)) {
        auto attempt = external_publickey(core, context.user, *external->signer, std::move(algorithms));
        co_return co_await std::move(attempt);
    }

    // Tested after the agent and external sources, which do their own signing even for keys of
    // this type, so only key files and the session's own key get here.
    if (is_security_key_type(key_type_name(identity.public_key.get()))) {
        auto attempt = security_key_attempt(core, identity, context, std::move(algorithms));
        co_return co_await std::move(attempt);
    }

    // A key file or the session's own key: ask first whether the server takes the key, then unlock
    // it (asking for its passphrase only now) and let libssh sign.
    int set = core.call([&] {
        return ssh_options_set(core.session(), SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, algorithms.c_str());
    });
    if (set != SSH_OK) {
        result.reply = reply_of(core, SSH_AUTH_ERROR);
        co_return result;
    }
    // A local copy, so the pointer given to libssh stays valid each time the request is repeated.
    const std::string user = context.user;
    int rc =
        co_await core.retry([&] { return ssh_userauth_try_publickey(core.session(), user.c_str(), offered); },
                            SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
    // The user is not asked for the passphrase of a key that the server does not want.
    if (rc != SSH_AUTH_SUCCESS) {
        result.reply = reply_of(core, rc);
        co_return result;
    }
    IdentitySigner signer(identity, context.signer);
    auto unlocking = signer.unlock();
    Result<ssh_key> unlocked = co_await std::move(unlocking);
    // The connection can close while the user types a passphrase. This is checked before the
    // unlock result, so that the loss is reported as an error and not as an unusable key.
    if (core.closed()) {
        result.reply = reply_of(core, SSH_AUTH_ERROR);
        co_return result;
    }
    if (!unlocked) {
        result.kind = AttemptResult::Kind::not_used;
        result.reason = unlocked.message();
        co_return result;
    }
    // The certificate is attached to a copy, so the unlocked key that goes back to the caller
    // stays as it was loaded.
    Key signing(ssh_key_dup(*unlocked));
    if (!signing) {
        result.kind = AttemptResult::Kind::not_used;
        result.reason = "the key cannot be copied for signing";
        co_return result;
    }
    // libssh signs with the certificate only when the private key carries it, so a failure here
    // rules the key out.
    if (certificate && ssh_pki_copy_cert_to_privkey(identity.certificate.get(), signing.get()) != SSH_OK) {
        result.kind = AttemptResult::Kind::not_used;
        result.reason = "the certificate does not belong to this key";
        co_return result;
    }
    auto request = request_publickey(core, context.user, signing.get(), std::move(algorithms));
    result.reply = co_await std::move(request);
    // Handed over whatever the reply is; the caller decides by the reply whether to use them.
    result.loaded = signer.take_unlocked();
    result.loaded_text = signer.take_plain_text();
    co_return result;
}

}  // namespace quorv::ssh::userauth
