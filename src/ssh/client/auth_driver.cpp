// The first login driver: "none" first (some servers let in without more, and only then does
// the server list its methods), then the session's own key, the local agent, a password and
// keyboard-interactive. Questions go through the prompter. A later login driver that follows
// the OpenSSH configuration's method list replaces this one.
#include <cstdlib>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "logging/log.hpp"
#include "prompts/prompter.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/host_key_read.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/load_failure.hpp"

namespace quorv::ssh::client {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// Frees the key on every way out of the login, early co_returns included. It cannot be copied,
// since two holders would free the same key twice.
struct KeyHolder {
    ssh_key key = nullptr;
    KeyHolder() = default;
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    ~KeyHolder() {
        if (key) ssh_key_free(key);
    }
};

// One input of a login question; echo tells whether the typed text may be shown.
struct Field {
    std::string text;
    bool echo = false;
};

// Builds the question the prompter shows. Answers are matched to fields by position, so the order
// of the list matters.
json::object auth_question(const ClientSettings& s, std::string_view kind, std::string title,
                           std::string instructions, const std::vector<Field>& fields) {
    json::array list;
    for (const auto& f : fields) list.push_back(json::object{{"text", f.text}, {"echo", f.echo}});
    return json::object{{"host", s.host},
                        {"port", s.port},
                        {"kind", kind},
                        {"title", std::move(title)},
                        {"instructions", std::move(instructions)},
                        {"fields", std::move(list)}};
}

std::vector<Field> hidden_field(std::string text) {
    return {Field{std::move(text), false}};
}

// Loads the session's own key; `passphrase` may be null.
int load_key(SessionCore& core, const KeySource& source, const char* passphrase, ssh_key* key) {
    return core.call([&] {
        // No passphrase callback is given to libssh: asking is left to load_own_key. Any source
        // that is not a file is taken as text, and std::get throws for an empty source, so run()
        // checks for that first.
        if (const auto* file = std::get_if<KeyFromFile>(&source))
            return ssh_pki_import_privkey_file(keys::expand_tilde(file->path).c_str(), passphrase, nullptr,
                                               nullptr, key);
        const auto& text = std::get<KeyFromText>(source).text;
        return ssh_pki_import_privkey_base64(text.c_str(), passphrase, nullptr, nullptr, key);
    });
}

// Tells whether a failed load is worth a passphrase question. Text that is not recognised as a
// private key gives unknown, which load_own_key does not ask about.
keys::Encrypted encryption_of(const KeySource& source) {
    if (const auto* file = std::get_if<KeyFromFile>(&source))
        return keys::key_file_encryption_state(keys::expand_tilde(file->path));
    auto sniff = keys::sniff_private_key_format(std::get<KeyFromText>(source).text);
    if (sniff.kind != keys::KeyFileKind::private_key) return keys::Encrypted::unknown;
    return sniff.encrypted ? keys::Encrypted::yes : keys::Encrypted::no;
}

// libssh returns SSH_EOF when the file is missing or unreadable; any other failure, a wrong
// passphrase included, gets the second sentence.
std::string loader_error(int rc) {
    return rc == SSH_EOF ? "the key file cannot be read" : "the key could not be decoded";
}

}  // namespace

// Runs one login from start to end. Each step is tried only if methods_ still offers it, and a
// step that does not get in updates that mask before the next one. The client, the login and the
// prompter are held by reference or pointer, so they must outlive run().
class AuthDriver {
  public:
    AuthDriver(Client& client, const SshLogin& login, prompts::Prompter* prompter)
        : client_(client), core_(*client.core_), login_(login), prompter_(prompter) {}

    asio::awaitable<Status> run() {
        int rc = co_await core_.retry([&] { return ssh_userauth_none(core_.session(), nullptr); },
                                      SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
        note_banner();
        if (rc == SSH_AUTH_SUCCESS) co_return succeed(AuthOutcome::Via::own_key);
        if (rc == SSH_AUTH_ERROR) co_return lost();
        methods_ = core_.call([&] { return ssh_userauth_list(core_.session(), nullptr); });

        if (!std::holds_alternative<std::monostate>(login_.key_source) &&
            (methods_ & SSH_AUTH_METHOD_PUBLICKEY)) {
            KeyHolder key;
            // A key that cannot be loaded ends the login here; the agent and the password are not
            // tried after it.
            if (auto st = co_await load_own_key(key); !st) co_return st;
            auto described = core_.call([&] { return describe_public_key(key.key); });
            rc = co_await core_.retry(
                [&] { return ssh_userauth_publickey(core_.session(), nullptr, key.key); }, SSH_AUTH_AGAIN,
                SSH_AUTH_ERROR);
            if (rc == SSH_AUTH_SUCCESS) co_return succeed(AuthOutcome::Via::own_key);
            if (rc == SSH_AUTH_ERROR) co_return lost();
            // Only a plain denial marks the key as refused. A partial success means the server
            // took the key and wants a further method, so it must not be reported as a refusal
            // later.
            if (rc == SSH_AUTH_DENIED)
                refused_key_ = "SHA256:" + (described ? described->fingerprint : std::string("?"));
            refresh_methods();
        }

        const char* agent = std::getenv("SSH_AUTH_SOCK");
        // An unset and an empty SSH_AUTH_SOCK both mean there is no agent to ask.
        if (login_.use_agent && agent && *agent && (methods_ & SSH_AUTH_METHOD_PUBLICKEY)) {
            rc = co_await core_.retry([&] { return ssh_userauth_agent(core_.session(), nullptr); },
                                      SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
            if (rc == SSH_AUTH_SUCCESS) co_return succeed(AuthOutcome::Via::agent);
            // Unlike in the other steps, an error here may come from the agent itself, so it ends
            // the login only when the connection is really gone.
            if (rc == SSH_AUTH_ERROR && core_.closed()) co_return lost();
            refresh_methods();
        }

        // Keeps a stored password from being sent twice. If the server does not offer the password
        // method this stays false, and keyboard-interactive may then use the stored password.
        bool password_tried = false;
        if (login_.password && (methods_ & SSH_AUTH_METHOD_PASSWORD)) {
            password_tried = true;
            rc = co_await core_.retry(
                [&] { return ssh_userauth_password(core_.session(), nullptr, login_.password->c_str()); },
                SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
            if (rc == SSH_AUTH_SUCCESS) co_return succeed(AuthOutcome::Via::password);
            if (rc == SSH_AUTH_ERROR) co_return lost();
            refresh_methods();
        }

        // Worth starting only if someone can answer: a stored password not yet sent, or a
        // prompter.
        if ((methods_ & SSH_AUTH_METHOD_INTERACTIVE) && ((login_.password && !password_tried) || prompter_)) {
            auto outcome = co_await keyboard_interactive(!password_tried);
            // This tests the optional, not the Status inside it: a lost connection is an outcome
            // too and is returned as an error.
            if (outcome) co_return *outcome;
            refresh_methods();
        }

        // Asks for a password only when none is stored and the server does not list
        // keyboard-interactive, where the user would already have been asked. With both methods
        // listed, this step is skipped.
        if (!login_.password && prompter_ && (methods_ & SSH_AUTH_METHOD_PASSWORD) &&
            !(methods_ & SSH_AUTH_METHOD_INTERACTIVE)) {
            std::string text = client_.settings_.user + "@" + client_.settings_.host + "'s password:";
            auto question = auth_question(client_.settings_, "password", text, "", hidden_field(text));
            auto answers = co_await prompter_->ask_auth(std::move(question));
            // A dismissed question sends nothing and falls through to the rejection below.
            if (answers && !answers->empty()) {
                std::string password = (*answers)[0];
                rc = co_await core_.retry(
                    [&] { return ssh_userauth_password(core_.session(), nullptr, password.c_str()); },
                    SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
                if (rc == SSH_AUTH_SUCCESS) co_return succeed(AuthOutcome::Via::password);
                if (rc == SSH_AUTH_ERROR) co_return lost();
            }
        }

        // The refused key takes precedence: if the key was denied and then the password as well,
        // the user is told about the key.
        if (refused_key_) co_return SshError::key_refused(*refused_key_).to_error();
        co_return SshError::auth_rejected().to_error();
    }

  private:
    // Looks for the banner once more, as the server may send it at any time before it accepts the
    // login. The outcome also carries refused_key_, so a login that got in by password still shows
    // that the key was turned down.
    Status succeed(AuthOutcome::Via via) {
        note_banner();
        client_.auth_outcome_ = AuthOutcome{via, refused_key_};
        core_.log(LogLevel::info,
                  "SSH login accepted for " + client_.settings_.user + "@" + client_.settings_.host);
        return ok_status();
    }

    // The error text belongs to the session, so it is copied into a string inside the call, before
    // anything else can change it.
    Status lost() {
        return SshError::connection_failed("the connection ended during login: " + core_.call([&] {
                   return std::string(ssh_get_error(core_.session()));
               }))
            .to_error();
    }

    void refresh_methods() {
        int m = core_.call([&] { return ssh_userauth_list(core_.session(), nullptr); });
        // An empty mask keeps the previous one; otherwise a reply without a list would switch off
        // all the steps that follow.
        if (m != 0) methods_ = m;
    }

    void note_banner() {
        // The first banner found is kept and logged once, though this runs after "none" and again
        // on success.
        if (client_.banner_) return;
        char* banner = core_.call([&] { return ssh_get_issue_banner(core_.session()); });
        if (banner == nullptr) return;
        client_.banner_ = std::string(banner);
        // libssh hands out an allocated copy, which must be released with its own function once
        // the text has been stored.
        ssh_string_free_char(banner);
        // The banner as received, line breaks included, as one record of the connection's log
        // sink, which filters its secrets before the process log sees it.
        core_.log(LogLevel::warn, *client_.banner_);
    }

    // Tries the stored passphrase, or none, and then asks the user at most once. On success the
    // key belongs to the caller's holder; on failure the Status carries the sentence describing
    // what went wrong.
    asio::awaitable<Status> load_own_key(KeyHolder& key) {
        const auto& source = login_.key_source;
        std::optional<std::string> path;
        if (const auto* file = std::get_if<KeyFromFile>(&source))
            path = keys::expand_tilde(file->path).string();
        std::optional<std::string> passphrase = login_.key_passphrase;
        // An empty passphrase counts as none, so the question below can still be asked.
        if (passphrase && passphrase->empty()) passphrase.reset();
        int rc = load_key(core_, source, passphrase ? passphrase->c_str() : nullptr, &key.key);
        if (rc == SSH_OK) co_return ok_status();
        keys::Encrypted encrypted = encryption_of(source);
        // Asks only for a key known to be encrypted, and only when no passphrase was stored: a
        // stored one that is wrong leads straight to the failure.
        if (!passphrase && prompter_ && encrypted == keys::Encrypted::yes && rc != SSH_EOF) {
            std::string name = keys::key_source_name(path);
            auto question = auth_question(client_.settings_, "passphrase", "Key passphrase",
                                          "Enter the passphrase for " + name, hidden_field("Passphrase:"));
            auto answers = co_await prompter_->ask_auth(std::move(question));
            if (answers && !answers->empty()) {
                passphrase = (*answers)[0];
                rc = load_key(core_, source, passphrase->c_str(), &key.key);
                if (rc == SSH_OK) co_return ok_status();
            }
        }
        // has_value() is also true for a passphrase just typed in, so the description can tell a
        // wrong passphrase from a missing one.
        keys::KeyLoadFailure failure{path, keys::key_source_name(path), passphrase.has_value(), encrypted,
                                     loader_error(rc)};
        co_return SshError::connection_failed(keys::describe_key_load_failure(failure)).to_error();
    }

    // Some outcome when the login ended here (accepted, or the connection lost); none to go on.
    asio::awaitable<std::optional<Status>> keyboard_interactive(bool may_use_password) {
        bool password_used = false;
        // Each round's call sends the answers set in the round before and fetches the next
        // questions. The limit of 16 ends the exchange with a server that never stops asking.
        for (int round = 0; round < 16; ++round) {
            int rc =
                co_await core_.retry([&] { return ssh_userauth_kbdint(core_.session(), nullptr, nullptr); },
                                     SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
            if (rc == SSH_AUTH_SUCCESS) co_return succeed(AuthOutcome::Via::keyboard_interactive);
            if (rc == SSH_AUTH_ERROR) co_return lost();
            // Denied or partly accepted: the caller refreshes the methods and goes on.
            if (rc != SSH_AUTH_INFO) co_return std::nullopt;
            int count = core_.call([&] { return ssh_userauth_kbdint_getnprompts(core_.session()); });
            std::string name =
                core_.call([&] { return std::string(ssh_userauth_kbdint_getname(core_.session())); });
            std::string instruction =
                core_.call([&] { return std::string(ssh_userauth_kbdint_getinstruction(core_.session())); });
            std::vector<Field> fields;
            // A round may carry no prompts at all; then nobody is asked, and the next call simply
            // continues the exchange.
            for (int i = 0; i < count; ++i) {
                char echo = 0;
                const char* text = core_.call([&] {
                    return ssh_userauth_kbdint_getprompt(core_.session(), static_cast<unsigned>(i), &echo);
                });
                fields.push_back({text ? text : "", echo != 0});
            }
            std::vector<std::string> answers;
            // The stored password answers only a lone hidden prompt, and only once. If "Password:"
            // is followed by a hidden "Code:", the first gets the password and the second goes to
            // the prompter, as does any round with two prompts or a visible one.
            if (count == 1 && !fields[0].echo && may_use_password && login_.password && !password_used) {
                answers.push_back(*login_.password);
                password_used = true;
            } else if (count > 0) {
                if (!prompter_) co_return std::nullopt;
                std::string title =
                    name.empty() ? client_.settings_.user + "@" + client_.settings_.host : name;
                auto question = auth_question(client_.settings_, "keyboard", title, instruction, fields);
                auto reply = co_await prompter_->ask_auth(std::move(question));
                // Answers are set by prompt index, so a dismissed question or a wrong number of
                // answers gives up on this method.
                if (!reply || reply->size() != fields.size()) co_return std::nullopt;
                answers = std::move(*reply);
            }
            for (std::size_t i = 0; i < answers.size(); ++i) {
                core_.call([&] {
                    return ssh_userauth_kbdint_setanswer(core_.session(), static_cast<unsigned>(i),
                                                         answers[i].c_str());
                });
            }
        }
        co_return std::nullopt;
    }

    Client& client_;
    SessionCore& core_;
    const SshLogin& login_;
    prompts::Prompter* prompter_;
    // Bit mask of SSH_AUTH_METHOD_ values, as last listed by the server.
    int methods_ = 0;
    // Fingerprint of the session's own key, set only once the server has denied it.
    std::optional<std::string> refused_key_;
};

asio::awaitable<Status> Client::authenticate_on_strand(SshLogin login, prompts::Prompter* prompter) {
    // The driver keeps a reference to login, which is taken by value so that it lives in this
    // coroutine's frame while run() is suspended.
    AuthDriver driver(*this, login, prompter);
    co_return co_await driver.run();
}

}  // namespace quorv::ssh::client
