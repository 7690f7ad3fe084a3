/*
 * Puts a login question to the user and, when the place names a session, races it against the end
 * of that session's transport. The passphrase form builds a single-field request and goes through
 * the general one, so both end the same way when nobody can be asked or the connection drops.
 */
#include "ssh/userauth/questions.hpp"

#include "runtime/deadline.hpp"

namespace quorv::ssh::userauth {

boost::asio::awaitable<prompts::AuthAnswers> ask_user(QuestionPlace place, prompt::AuthPromptKind kind,
                                                      std::string title, std::string instructions,
                                                      std::vector<prompt::AuthPromptField> fields) {
    if (place.prompter == nullptr) co_return std::nullopt;
    prompt::AuthPromptRequest request;
    request.host = place.host;
    request.port = place.port;
    request.kind = kind;
    request.title = std::move(title);
    request.instructions = std::move(instructions);
    request.fields = std::move(fields);
    auto asking = prompt::ask_auth_prompt(place.prompter, std::move(request));
    // With no session to watch, the answer is awaited alone and `*dropped` is never touched.
    if (place.core == nullptr) co_return co_await std::move(asking);
    // The question is withdrawn (its closing event sent) when the server drops the login first.
    auto dropped = place.core->until_transport_ended();
    auto first = co_await runtime::first_of(std::move(asking), std::move(dropped));
    if (first.index() == 0) co_return std::move(std::get<0>(first));
    // The transport watch finished first: a true result records the drop for the caller and shuts
    // the session, while a false one just leaves the question unanswered.
    if (std::get<1>(first)) {
        if (place.dropped != nullptr) *place.dropped = true;
        place.core->shut_down();
    }
    co_return std::nullopt;
}

boost::asio::awaitable<prompts::AuthAnswers> ask_secret(QuestionPlace place, std::string text) {
    std::vector<prompt::AuthPromptField> fields{{text, false}};
    auto asking = ask_user(std::move(place), prompt::AuthPromptKind::passphrase, text, "", std::move(fields));
    co_return co_await std::move(asking);
}

}  // namespace quorv::ssh::userauth
