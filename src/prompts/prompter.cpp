#include "prompts/prompter.hpp"

#include <exception>
#include <utility>

#include "crypto/random.hpp"
#include "prompts/events.hpp"
#include "runtime/notify.hpp"

namespace quorv::prompts {

template <class Question>
struct TablePrompter::Kind {
    const records::Event<Question>* event;
    const records::Event<std::string>* closed_event;  // null: the question has no closing event
    std::string_view window;                          // empty: every window
};

namespace {

// Where the answer meets the waiting task: the table's waiter fills it on the answering thread.
template <class Answer>
struct Slot {
    std::mutex mutex;
    bool done = false;
    std::optional<Answer> answer;
    runtime::Notify ready;

    void put(std::optional<Answer> value) {
        {
            std::lock_guard lock(mutex);
            answer = std::move(value);
            done = true;
        }
        ready.notify_one();
    }
    bool is_done() {
        std::lock_guard lock(mutex);
        return done;
    }
    std::optional<Answer> take() {
        std::lock_guard lock(mutex);
        return std::move(answer);
    }
};

}  // namespace

TablePrompter::TablePrompter(Prompts& tables, IdSource ids) : tables_(tables), ids_(std::move(ids)) {
    if (!ids_) ids_ = [] { return crypto::random_uuid_v4(); };
}

void TablePrompter::set_announcer(Announcer announcer) {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
}

template <class P>
Status TablePrompter::announce(std::string_view window, const records::Event<P>& event, const P& payload) {
    Announcer announcer;
    {
        std::lock_guard lock(mutex_);
        announcer = announcer_;
    }
    if (!announcer) return make_error("No window can show the question.");
    return records::EventSink(std::move(announcer)).send_to(window, event, payload);
}

template <class Answer, class Question>
boost::asio::awaitable<TablePrompter::Asked<Answer>> TablePrompter::ask(PromptTable<Answer>& table,
                                                                        const Kind<Question>& kind,
                                                                        Question question) {
    const std::string id = ids_();
    auto slot = std::make_shared<Slot<Answer>>();
    table.open(id, [slot](std::optional<Answer> answer) { slot->put(std::move(answer)); });

    question.prompt_id = id;

    auto close = [&] {
        table.withdraw(id);  // gone already when it was answered or cancelled
        if (kind.closed_event) (void)announce({}, *kind.closed_event, id);
    };
    if (!announce(kind.window, *kind.event, question)) {
        close();
        co_return Asked<Answer>{false, std::nullopt};
    }
    try {
        while (!slot->is_done()) co_await slot->ready.notified();
    } catch (...) {
        // The asking task gave up (cancelled or timed out): the question ends here.
        close();
        throw;
    }
    close();
    co_return Asked<Answer>{true, slot->take()};
}

boost::asio::awaitable<std::optional<bool>> TablePrompter::ask_host_key(HostKeyQuestion question) {
    static constexpr Kind<HostKeyQuestion> kind{&events::kHostKeyPrompt, &events::kHostKeyPromptClosed, {}};
    auto asked = co_await ask(tables_.host_keys, kind, std::move(question));
    co_return asked.answer;
}

boost::asio::awaitable<AuthAnswers> TablePrompter::ask_auth(AuthQuestion question) {
    static constexpr Kind<AuthQuestion> kind{&events::kAuthPrompt, &events::kAuthPromptClosed, {}};
    auto asked = co_await ask(tables_.auth, kind, std::move(question));
    if (!asked.answer) co_return std::nullopt;
    co_return std::move(*asked.answer);
}

boost::asio::awaitable<PassphraseAnswer> TablePrompter::ask_passphrase(PassphraseQuestion question) {
    static constexpr Kind<PassphraseQuestion> kind{
        &events::kPassphrasePrompt, &events::kPassphrasePromptClosed, {}};
    auto asked = co_await ask(tables_.passphrases, kind, std::move(question));
    if (!asked.shown) co_return PassphraseAnswer::no_window();
    if (!asked.answer || !*asked.answer) co_return std::nullopt;
    co_return PassphraseAnswer(std::move(*asked.answer));
}

boost::asio::awaitable<bool> TablePrompter::confirm_mcp(McpConfirmQuestion question) {
    static constexpr Kind<McpConfirmQuestion> kind{&events::kMcpConfirm, nullptr, "main"};
    auto asked = co_await ask(tables_.mcp_confirmations, kind, std::move(question));
    co_return asked.answer.value_or(false);
}

}  // namespace quorv::prompts
