#include "ssh/userauth/identities.hpp"

#include <filesystem>

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/sshconf/default_keys.hpp"
#include "ssh/userauth/key_algorithm.hpp"
#include "ssh/userauth/key_text.hpp"

namespace quorv::ssh::userauth {

namespace fs = std::filesystem;

namespace {

// A copy of a public key or certificate (libssh's own copy drops a certificate's blob).
Key dup(ssh_key key) {
    if (!key) return nullptr;
    if (is_certificate(key)) return public_key_from_wire(public_blob(key));
    return Key(ssh_key_dup(key));
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

PublicKeyIdentity session_identity(const GatherInput& in) {
    SessionKeySource source;
    source.passphrase = in.own_passphrase;
    std::optional<std::string> expanded;
    if (const auto* file = std::get_if<client::KeyFromFile>(&in.own_key)) {
        source.path = file->path;
        expanded = keys::expand_tilde(file->path).string();
        if (auto text = read_text_file(*expanded)) source.text = std::move(*text);
    } else {
        source.text = std::get<client::KeyFromText>(in.own_key).text;
    }
    PublicKeyIdentity identity;
    identity.description = source.path ? *source.path : "the session's imported key";
    if (auto key = decode_private_key_text(source.text, source.passphrase))
        identity.public_key = public_copy(key->get());
    if (!identity.public_key && expanded) identity.public_key = public_key_of_file(*expanded);
    identity.source = std::move(source);
    return identity;
}

std::vector<std::string> identity_paths(const GatherInput& in) {
    std::vector<std::string> paths;
    for (const auto& p : in.settings->identity_files) paths.push_back(keys::expand_tilde(p).string());
    if (paths.empty() && in.settings->agent_keys_only) {
        for (const auto& p : sshconf::find_default_key_files(sshconf::default_key_file_names(), in.home))
            paths.push_back(p.string());
    }
    return paths;
}

}  // namespace

std::vector<PublicKeyIdentity> gather_publickey_identities(GatherInput in) {
    static const sshconf::AuthOptions no_settings;
    if (in.settings == nullptr) in.settings = &no_settings;
    std::vector<PublicKeyIdentity> list;

    for (auto& signer : in.external_keys) {
        PublicKeyIdentity identity;
        identity.description = signer->comment();
        identity.public_key = public_key_from_wire(signer->key_blob());
        identity.source = ExternalKeySource{signer};
        list.push_back(std::move(identity));
    }

    if (!std::holds_alternative<std::monostate>(in.own_key)) list.push_back(session_identity(in));

    for (const std::string& path : identity_paths(in)) {
        if (!is_file(path)) {
            QLOG_INFO(log_target, "IdentityFile {} does not exist; skipped, as ssh does", path);
            continue;
        }
        Key key = public_key_of_file(path);
        bool duplicate = false;
        if (key) {
            for (const auto& other : list) {
                if (other.public_key && same_public_key(other.public_key.get(), key.get())) duplicate = true;
            }
        }
        if (duplicate) continue;
        PublicKeyIdentity identity;
        identity.description = path;
        identity.source = KeyFileSource{path};
        identity.public_key = std::move(key);
        list.push_back(std::move(identity));
    }

    if (!in.settings->security_key_provider) {
        std::erase_if(list, [](const PublicKeyIdentity& identity) {
            return !keep_identity_without_sk_provider(identity.public_key.get(), identity.description);
        });
    }

    std::vector<Key> certificates;
    // A key file's certificate beside it, the session's own key file's too (as `ssh -i` reads
    // one): the own key is an identity like the IdentityFile entries.
    for (const auto& identity : list) {
        std::optional<std::string> path;
        if (const auto* file = std::get_if<KeyFileSource>(&identity.source)) path = file->path;
        if (const auto* own = std::get_if<SessionKeySource>(&identity.source); own && own->path)
            path = keys::expand_tilde(*own->path).string();
        if (!path) continue;
        if (Key cert = certificate_of_file(*path + "-cert.pub")) certificates.push_back(std::move(cert));
    }
    for (const auto& p : in.settings->certificate_files) {
        const std::string path = keys::expand_tilde(p).string();
        if (Key cert = certificate_of_file(path)) {
            certificates.push_back(std::move(cert));
        } else {
            QLOG_INFO(log_target, "CertificateFile {} could not be read", path);
        }
    }
    if (!certificates.empty()) {
        std::vector<PublicKeyIdentity> paired;
        for (auto& identity : list) {
            if (identity.public_key) {
                for (const auto& cert : certificates) {
                    Key certified = certified_key(cert.get());
                    if (!certified || !same_public_key(certified.get(), identity.public_key.get())) continue;
                    PublicKeyIdentity copy;
                    copy.description = identity.description + " (certificate)";
                    copy.certificate = dup(cert.get());
                    copy.source = identity.source;
                    copy.public_key = dup(identity.public_key.get());
                    paired.push_back(std::move(copy));
                }
            }
            paired.push_back(std::move(identity));
        }
        list = std::move(paired);
    }

    if (in.agent_entries) {
        auto& entries = *in.agent_entries;
        if (!entries) {
            QLOG_INFO(log_target, "SSH agent: {}", entries.message());
            return list;
        }
        for (auto& entry : *entries) {
            Key key = public_key_from_wire(entry.blob);
            if (!key) continue;
            const bool certificate = is_certificate(key.get());
            Key plain = certificate ? certified_key(key.get()) : dup(key.get());
            if (!plain) continue;
            bool matched = false;
            for (auto& identity : list) {
                if (identity.certificate || !identity.public_key) continue;
                if (!same_public_key(identity.public_key.get(), plain.get())) continue;
                identity.source = AgentKeySource{entry};
                matched = true;
                break;
            }
            if (matched || in.settings->identities_only) continue;
            PublicKeyIdentity identity;
            identity.description = "agent key " + entry.comment;
            if (certificate) identity.certificate = std::move(key);
            identity.public_key = std::move(plain);
            identity.source = AgentKeySource{std::move(entry)};
            list.push_back(std::move(identity));
        }
    }
    return list;
}

}  // namespace quorv::ssh::userauth
