// Questions to the user as connection code asks them. A protocol core gets a Prompter and
// never the front-end emitter: it asks and waits for the answer; the prompter opens the
// question in the process's prompt tables under a fresh prompt id, announces it to the front
// end, and announces its end ("...-prompt-closed") however it ends: answered, cancelled, or
// given up because the asking task was cancelled (a connection attempt that failed or timed out).
//
// Every question is a record whose first member is "promptId" (prompts/questions.hpp): the asker
// fills the others, the prompter the id. The application state holds the one TablePrompter of the
// process; tests use their own tables and announcer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "prompts/prompts.hpp"
#include "prompts/questions.hpp"
#include "records/event.hpp"

namespace quorv::prompts {

class Prompter {
  public:
    virtual ~Prompter() = default;

    // "ssh-hostkey-prompt", answered by ssh_hostkey_response. True: the user accepts the key;
    // none: the question closed without an answer.
    virtual boost::asio::awaitable<std::optional<bool>> ask_host_key(HostKeyQuestion question) = 0;
    // "ssh-auth-prompt", answered by ssh_auth_prompt_response; none when cancelled.
    virtual boost::asio::awaitable<AuthAnswers> ask_auth(AuthQuestion question) = 0;
    // "pwmanager-passphrase-prompt", answered by pwmanager_passphrase_response: the sealed
    // passphrase; none when declined or closed; "no window" when it could not be shown.
    virtual boost::asio::awaitable<PassphraseAnswer> ask_passphrase(PassphraseQuestion question) = 0;
    // "mcp-confirm-request" to the window "main", answered by mcp_confirm_response; false when
    // refused, closed, or when that window is not there.
    virtual boost::asio::awaitable<bool> confirm_mcp(McpConfirmQuestion question) = 0;
};

// Sends one event: `window` empty means every window. Fails when it cannot be delivered
// (for a single window: when that window is not open).
using Announcer =
    std::function<Status(std::string_view window, std::string_view event, std::string payload_json)>;

class TablePrompter final : public Prompter {
  public:
    using IdSource = std::function<std::string()>;

    // `tables` must outlive the prompter. Fresh prompt ids are random UUIDs unless `ids` is given.
    explicit TablePrompter(Prompts& tables, IdSource ids = {});

    // Where questions are announced; until it is set, every question closes unanswered at once.
    void set_announcer(Announcer announcer);

    Prompts& tables() { return tables_; }

    boost::asio::awaitable<std::optional<bool>> ask_host_key(HostKeyQuestion question) override;
    boost::asio::awaitable<AuthAnswers> ask_auth(AuthQuestion question) override;
    boost::asio::awaitable<PassphraseAnswer> ask_passphrase(PassphraseQuestion question) override;
    boost::asio::awaitable<bool> confirm_mcp(McpConfirmQuestion question) override;

  private:
    template <class Question>
    struct Kind;
    template <class Answer>
    struct Asked {
        bool shown = false;
        std::optional<Answer> answer;
    };
    template <class Answer, class Question>
    boost::asio::awaitable<Asked<Answer>> ask(PromptTable<Answer>& table, const Kind<Question>& kind,
                                              Question question);
    template <class P>
    Status announce(std::string_view window, const records::Event<P>& event, const P& payload);

    Prompts& tables_;
    IdSource ids_;
    std::mutex mutex_;
    Announcer announcer_;
};

}  // namespace quorv::prompts
