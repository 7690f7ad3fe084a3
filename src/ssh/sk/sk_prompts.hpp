// The connection's prompter and notices as a security-key signature's `SkPrompts`: the touch notice
// goes out as "ssh-auth-notice", the PIN as a hidden "ssh-auth-prompt" question. The signature runs
// on the in-process agent's thread, so the question is asked on the connection's executor and the
// signing thread waits for its answer.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <string>

#include "prompts/prompter.hpp"
#include "records/event.hpp"
#include "ssh/sk/sk_signer.hpp"

namespace quorv::ssh::sk {

struct SkPromptContext {
    prompts::Prompter* prompter = nullptr;  // none: nobody to ask
    records::EventSink events;              // empty: no notices
    std::string host;
    std::uint16_t port = 22;
    boost::asio::any_io_executor executor;  // where questions are asked
};

// Never call the result's `ask_pin` on `executor`'s own thread (it waits for that executor).
SkPrompts sk_prompts_for(SkPromptContext context);

}  // namespace quorv::ssh::sk
