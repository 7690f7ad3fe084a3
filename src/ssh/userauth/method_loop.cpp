/*
 * Runs a login as a repeated choice: take the first preferred method that the server lists and
 * that is not used up, make one attempt, and read from the resulting step whether to stop or
 * choose again. A none request comes first, since it brings the server's first list. Each attempt
 * that neither ends the run nor marks its method as tried must use something up, a counted try or
 * one identity, or the loop would not end. The password given with the login is shared by the
 * password and keyboard-interactive methods and is sent once at most.
 */
#include "ssh/userauth/method_loop.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "ssh/base/error.hpp"
#include "ssh/userauth/add_to_agent.hpp"
#include "ssh/userauth/kbd_password.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;
using Via = client::AuthOutcome::Via;

namespace {

// A value outside the listed cases becomes Method::none, which dispatch marks as tried without
// sending anything.
Method method_of(sshconf::AuthMethod m) {
    switch (m) {
        case sshconf::AuthMethod::password:
            return Method::password;
        case sshconf::AuthMethod::publickey:
            return Method::publickey;
        case sshconf::AuthMethod::hostbased:
            return Method::hostbased;
        case sshconf::AuthMethod::keyboard_interactive:
            return Method::keyboard_interactive;
        case sshconf::AuthMethod::gssapi_with_mic:
            return Method::gssapi_with_mic;
        case sshconf::AuthMethod::gssapi_keyex:
            return Method::gssapi_keyex;
    }
    return Method::none;
}

bool contains(const std::vector<Method>& list, Method m) {
    return std::find(list.begin(), list.end(), m) != list.end();
}

// The sentence that ends the run, in the connect layer's error form.
Error auth_error(const std::string& text) {
    return SshError::connection_failed("Auth error: " + text).to_error();
}

// The state of one login run. The plan must be present, as the constructor dereferences it
// unchecked, and the core and the context must outlive the object, which keeps references to them.
class LoopRun {
  public:
    LoopRun(client::SessionCore& core, const LoginContext& context, LoopServices services)
        : core_(core), ctx_(context), plan_(*context.plan), services_(std::move(services)) {
        // This copy is emptied when it is sent. The original in the credentials stays set, and the
        // attempt limit and the wording of the questions are worked out from that one.
        supplied_password_ = ctx_.credentials.password;
        for (auto m : plan_.preferred_methods) order_.push_back(method_of(m));
        questions_ = QuestionPlace{ctx_.prompter, ctx_.host, ctx_.port};
    }
    ~LoopRun() {
        // Reached with a value only when no method has sent the password; the methods that do send
        // it reset the optional.
        if (supplied_password_) wipe(*supplied_password_);
    }

    asio::awaitable<Result<client::AuthOutcome>> run() {
        // This request can log the user in by itself, when the server asks for no credential.
        Reply probe = co_await request_none(core_, ctx_.user);
        if (probe.kind == Reply::Kind::success) {
            outcome_.via = Via::none_method;
            co_return outcome_;
        }
        if (probe.kind == Reply::Kind::error) co_return auth_error(probe.error);
        server_methods_ = probe.methods;

        for (;;) {
            std::optional<Method> selected;
            // The scan starts from the front each time, so the user's order wins over the
            // server's. With the order publickey, password and a server that lists password,
            // publickey, the keys are offered until they run out and only then is the password
            // method chosen.
            for (Method m : order_) {
                if (contains(server_methods_, m) && !contains(tried_, m)) {
                    selected = m;
                    break;
                }
            }
            // Running out of methods is a normal outcome and not an error; it carries the names of
            // the methods recorded as refused.
            if (!selected) {
                for (Method m : refused_) outcome_.refused_methods.emplace_back(method_name(m));
                co_return outcome_;
            }
            Step step = co_await dispatch(*selected);
            if (step.error) co_return std::move(*step.error);
            if (step.done) co_return outcome_;
            // A step without a reply sent nothing that changes the server's view, so the last list
            // stays in force for the next choice.
            if (step.reply) {
                if (step.reply->partial)
                    QLOG_INFO(log_target, "SSH: partial success; the server wants another method");
                server_methods_ = std::move(step.reply->methods);
            }
        }
    }

  private:
    // What one attempt tells the loop. With no member set it means "choose again from the same
    // list", which is how a skipped method or key is reported.
    struct Step {
        bool done = false;           // logged in
        std::optional<Error> error;  // the run ends with it
        std::optional<Reply> reply;  // a failure reply: new server list
    };

    Step finish(Via via) {
        outcome_.via = via;
        Step s;
        s.done = true;
        return s;
    }
    Step passed() { return {}; }
    // `method` sent a credential and `reply` is the server's answer to it.
    Step from_reply(Reply reply, Via via, Method method) {
        // Success and error replies end the run. Anything else hands the reply back, so that its
        // method list replaces the one in use.
        if (reply.kind == Reply::Kind::success) return finish(via);
        if (reply.kind == Reply::Kind::failure &&
            std::find(refused_.begin(), refused_.end(), method) == refused_.end())
            refused_.push_back(method);
        if (reply.kind == Reply::Kind::error) {
            Step s;
            s.error = auth_error(reply.error);
            return s;
        }
        Step s;
        s.reply = std::move(reply);
        return s;
    }

    // Methods that get a single chance go into the tried list before they act. Password,
    // keyboard-interactive and publickey may be chosen again and are marked when their limit,
    // their input or their identities run out.
    asio::awaitable<Step> dispatch(Method m) {
        switch (m) {
            case Method::none:
                tried_.push_back(m);
                co_return passed();
            case Method::password: {
                // The password given with the login does not use up one of the prompts. With
                // password_prompts at 3 the limit is 4 attempts with such a password and 3
                // without; a setting of 0 still allows one.
                const std::uint32_t limit =
                    std::max<std::uint32_t>(plan_.password_prompts, 1) + (ctx_.credentials.password ? 1 : 0);
                if (password_attempts_ >= limit) {
                    tried_.push_back(m);
                    co_return passed();
                }
                co_return co_await password_attempt();
            }
            case Method::keyboard_interactive:
                // Here the login's password adds nothing to the limit, and one attempt may hold
                // several rounds of questions.
                if (kbd_attempts_ >= std::max<std::uint32_t>(plan_.password_prompts, 1)) {
                    tried_.push_back(m);
                    co_return passed();
                }
                co_return co_await keyboard_attempt();
            case Method::publickey:
                co_return co_await publickey_attempt();
            case Method::hostbased:
                tried_.push_back(m);
                QLOG_INFO(log_target, "SSH: {} is not set up for this host; skipped", method_name(m));
                co_return passed();
            case Method::gssapi_with_mic: {
                // Marked before the attempt, so it runs once per login even when it ends in
                // partial success and the server lists it again.
                tried_.push_back(m);
                if (!plan_.gss_login) co_return passed();
                if (!services_.gssapi) {
                    QLOG_INFO(log_target, "SSH: {} is not available in this build yet; skipped",
                              method_name(m));
                    co_return passed();
                }
                auto attempt = services_.gssapi(core_, ctx_.host, *plan_.gss_login);
                Result<GssOutcome> gss = co_await std::move(attempt);
                if (!gss) {
                    Step s;
                    // This error is passed on as it came, without the prefix that auth_error puts
                    // before the errors of the other methods.
                    s.error = std::move(gss).error();
                    co_return s;
                }
                if (*gss == GssOutcome::accepted) co_return finish(Via::gssapi);
                if (*gss == GssOutcome::skipped) co_return passed();
                // The outcome is turned back into a libssh result code, so that reply_of builds
                // the same kind of reply as for a request made through libssh directly.
                co_return from_reply(
                    reply_of(core_, *gss == GssOutcome::partial ? SSH_AUTH_PARTIAL : SSH_AUTH_DENIED),
                    Via::gssapi, Method::gssapi_with_mic);
            }
            case Method::gssapi_keyex:
                tried_.push_back(m);
                co_return passed();
        }
        co_return passed();
    }

    asio::awaitable<Step> password_attempt() {
        // Counts from 0 and includes the attempt that sends the login's password. The counter
        // moves before anything can suspend or return, so every path uses up one attempt.
        const std::uint32_t n = password_attempts_++;
        std::string password;
        // Declared after the string it refers to, so it is destroyed first, while the string still
        // exists.
        WipeOnExit wipe_password(password);
        if (supplied_password_) {
            password = std::move(*supplied_password_);
            // Moving out of an optional leaves it engaged, so without the reset a later attempt
            // would send the moved-from string instead of asking.
            supplied_password_.reset();
        } else {
            // Batch mode rules out questions only; a password given with the login has already
            // been taken by the branch above.
            if (plan_.batch_mode) {
                tried_.push_back(Method::password);
                co_return passed();
            }
            // Decides when the question turns into a denial. Without a login password, attempt 0
            // asks for the password and attempt 1 says "Permission denied". When attempt 0 sends
            // the login's password, attempt 1 is the first question and attempt 2 the first
            // denial.
            const std::uint32_t first_questions = 1 + (ctx_.credentials.password ? 1 : 0);
            std::string text = n < first_questions ? ctx_.user + "@" + ctx_.host + "'s password:"
                                                   : "Permission denied, please try again.";
            std::vector<prompt::AuthPromptField> fields{{text, false}};
            auto asking = ask_user(questions_, prompt::AuthPromptKind::password, text, "", std::move(fields));
            prompts::AuthAnswers answers = co_await std::move(asking);
            // No answer gives up this method for the rest of the run, while other methods can
            // still be chosen.
            if (!answers) {
                tried_.push_back(Method::password);
                co_return passed();
            }
            // An answer list with no entries leaves the password empty, and the request is still
            // sent.
            if (!answers->empty()) password = std::move(answers->front());
            for (auto& a : *answers) wipe(a);
        }
        QLOG_INFO(log_target, "SSH password auth: attempting as '{}' (password length: {})", ctx_.user,
                  password.size());
        auto request = request_password(core_, ctx_.user, password);
        Reply reply = co_await std::move(request);
        co_return from_reply(std::move(reply), Via::password, Method::password);
    }

    // Makes one attempt, which may take several rounds: each request either brings questions or
    // ends the dialogue, and the answers set in one round are sent by the request of the next. The
    // counter goes up once, however many rounds follow.
    asio::awaitable<Step> keyboard_attempt() {
        ++kbd_attempts_;
        const std::string user = ctx_.user;
        const std::string devices = plan_.kbd_interactive_devices.value_or("");
        // Null when no devices are configured, which differs from a configured empty text. The
        // pointer leads into the local string, which has to live through all rounds.
        const char* submethods = plan_.kbd_interactive_devices ? devices.c_str() : nullptr;
        for (;;) {
            int rc = co_await core_.retry(
                [&] { return ssh_userauth_kbdint(core_.session(), user.c_str(), submethods); },
                SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
            // Any code but a request for information closes the dialogue. A success here is
            // reported as a password login, the same as for the password method.
            if (rc != SSH_AUTH_INFO)
                co_return from_reply(reply_of(core_, rc), Via::password, Method::keyboard_interactive);
            const int count = core_.call([&] { return ssh_userauth_kbdint_getnprompts(core_.session()); });
            // The texts belong to the libssh session and may go with the next request, so they are
            // copied at once; a null becomes an empty text.
            std::string name = core_.call([&] {
                const char* t = ssh_userauth_kbdint_getname(core_.session());
                return std::string(t ? t : "");
            });
            std::string instructions = core_.call([&] {
                const char* t = ssh_userauth_kbdint_getinstruction(core_.session());
                return std::string(t ? t : "");
            });
            std::vector<prompt::AuthPromptField> fields;
            for (int i = 0; i < count; ++i) {
                // Filled in by the same call that returns the prompt; 0 means the typed answer is
                // to be hidden.
                char echo = 0;
                std::string text = core_.call([&] {
                    const char* t =
                        ssh_userauth_kbdint_getprompt(core_.session(), static_cast<unsigned>(i), &echo);
                    return std::string(t ? t : "");
                });
                fields.push_back({std::move(text), echo != 0});
            }
            std::vector<std::string> answers;
            if (count == 0) {
                // answered at once with an empty response
            } else if (count == 1 && !fields[0].echo && supplied_password_ &&
                       prompt_mentions_password(fields[0].text)) {
                // The login's password answers a round only when there is a single hidden prompt
                // that mentions a password. A round with two prompts, or with one that echoes,
                // does not get it, so it is not given as the answer to some other question.
                answers.push_back(std::move(*supplied_password_));
                supplied_password_.reset();
            } else if (plan_.batch_mode) {
                // Questions that nobody may be asked end the method, even in the middle of a
                // dialogue.
                tried_.push_back(Method::keyboard_interactive);
                co_return passed();
            } else {
                std::string title = name.empty() ? ctx_.user + "@" + ctx_.host : name;
                auto asking = ask_user(questions_, prompt::AuthPromptKind::keyboard, std::move(title),
                                       std::move(instructions), std::move(fields));
                prompts::AuthAnswers reply = co_await std::move(asking);
                if (!reply) {
                    tried_.push_back(Method::keyboard_interactive);
                    co_return passed();
                }
                // The number of answers is not checked here; the loop below follows the server's
                // count.
                answers = std::move(*reply);
            }
            for (int i = 0; i < count; ++i) {
                // Every prompt gets an answer: with two prompts and one answer, the second is set
                // to an empty text.
                const std::string& answer =
                    static_cast<std::size_t>(i) < answers.size() ? answers[i] : std::string();
                core_.call([&] {
                    return ssh_userauth_kbdint_setanswer(core_.session(), static_cast<unsigned>(i),
                                                         answer.c_str());
                });
            }
            // libssh has taken its own copies by now, so these can be wiped before the next
            // request sends the answers.
            for (auto& a : answers) wipe(a);
        }
    }

    // Offers one identity per call and then returns to the main loop, so a changed server list or
    // a partial success takes effect before the next key is offered.
    asio::awaitable<Step> publickey_attempt() {
        // Gathered on the first call only. The list and the cursor outlive the call, so when
        // publickey is chosen again, also after partial success, the offers go on with the next
        // identity and no key is repeated from the start.
        if (!identities_) {
            GatherInput in;
            in.own_key = ctx_.credentials.key_source;
            in.own_passphrase = ctx_.credentials.key_passphrase;
            in.settings = &plan_;
            if (services_.agent) {
                auto listing = services_.agent->identities();
                in.agent_entries = co_await std::move(listing);
            }
            if (services_.gather_external) {
                auto gathering = services_.gather_external();
                in.external_keys = co_await std::move(gathering);
            }
            const char* home = std::getenv("HOME");
            in.home = home ? home : "";
            identities_ = gather_publickey_identities(std::move(in));
            cursor_ = 0;
        }
        // Also true at once for an empty list; this is the point where publickey counts as tried.
        if (cursor_ >= identities_->size()) {
            tried_.push_back(Method::publickey);
            co_return passed();
        }
        // The cursor moves before the attempt, so a skipped or failing key is not offered again.
        // The reference stays valid across the awaits because the list does not change once it is
        // gathered.
        const PublicKeyIdentity& identity = (*identities_)[cursor_++];
        AttemptContext context;
        context.user = ctx_.user;
        context.policy.accepted = ctx_.accepted_algorithms;
        context.policy.required_rsa_size = plan_.required_rsa_size;
        context.signer = SignerContext{&plan_, questions_, ctx_.keychain};
        context.agent = services_.agent;
        context.events = ctx_.events;
        auto attempt = offer_identity(core_, identity, context);
        AttemptResult result = co_await std::move(attempt);
        switch (result.kind) {
            case AttemptResult::Kind::skipped:
                co_return passed();
            // The key could not be used on this side, so nothing is recorded as refused by the
            // server and the next identity gets its turn.
            case AttemptResult::Kind::not_used:
                QLOG_INFO(log_target, "SSH publickey: {} not used: {}", identity.description, result.reason);
                co_return passed();
            case AttemptResult::Kind::reply:
                break;
        }
        const bool agent_key = std::holds_alternative<AgentKeySource>(identity.source);
        if (result.reply.kind == Reply::Kind::success) {
            // Only a key unlocked during this login is handed to the agent, and only after the
            // server has accepted it. Keys from the agent are already there, and token and
            // security keys come back with nothing loaded. The result of adding is not looked at,
            // so it cannot undo the login.
            if (!agent_key && result.loaded) {
                AddKeyRequest add{plan_.add_keys_to_agent, plan_.add_keys_lifetime_seconds, services_.agent,
                                  questions_};
                auto adding =
                    add_key_to_agent(std::move(add), std::move(result.loaded), std::move(result.loaded_text));
                co_await std::move(adding);
            }
            co_return finish(agent_key ? Via::agent : Via::own_key);
        }
        // Only a plain refusal of the session's own key is reported. After partial success the
        // server did accept the key, so it is left out.
        if (result.reply.kind == Reply::Kind::failure && !result.reply.partial &&
            std::holds_alternative<SessionKeySource>(identity.source) && identity.public_key)
            outcome_.refused_key = fingerprint_of(identity.public_key.get());
        co_return from_reply(std::move(result.reply), Via::own_key, Method::publickey);
    }

    client::SessionCore& core_;
    // The plan reference below leads into this context, so both depend on the caller's object.
    const LoginContext& ctx_;
    const sshconf::AuthOptions& plan_;
    LoopServices services_;
    QuestionPlace questions_;
    std::vector<Method> order_;
    std::vector<Method> server_methods_;
    // Methods that are finished for this run; entries are not removed, whatever the server lists
    // later.
    std::vector<Method> tried_;
    // The methods whose credential the server refused, each once, in order.
    std::vector<Method> refused_;
    std::uint32_t password_attempts_ = 0;
    std::uint32_t kbd_attempts_ = 0;
    std::optional<std::string> supplied_password_;
    // Unset means not gathered yet, while an empty list means gathered with nothing found.
    std::optional<std::vector<PublicKeyIdentity>> identities_;
    std::size_t cursor_ = 0;
    client::AuthOutcome outcome_;
};

}  // namespace

asio::awaitable<Result<client::AuthOutcome>> userauth_methods(client::SessionCore& core,
                                                              const LoginContext& context,
                                                              LoopServices services) {
    // The run keeps its state in this frame, and its coroutine works on that object, so it has to
    // be awaited here and not handed back to the caller.
    LoopRun run(core, context, std::move(services));
    co_return co_await run.run();
}

}  // namespace quorv::ssh::userauth
