// The command layer: what every command does around its body. In order: read the argument record
// from the call's text, find the application state (only for a body that asks for it), drop the
// call when its page is gone and it changes nothing, take the vault lock (only for a body that
// asks for the vault), run the body, release the lock, write the reply. Included by the command
// table only: the templates here are instantiated once, for every entry, in that one file.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <type_traits>

#include "dispatch/arguments.hpp"
#include "dispatch/json_of.hpp"
#include "dispatch/read_arguments.hpp"
#include "identity/vault_state.hpp"
#include "ipc/body_traits.hpp"
#include "ipc/command_entry.hpp"
#include "records/json_text.hpp"
#include "records/records.hpp"
#include "runtime/async_mutex.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc {

namespace runner_detail {

using body::bare;

template <class Record>
struct Given {
    dispatch::FrontendCall& call;
    state::AppState* state;
    identity::VaultState* vault;
    Record& record;

    template <class P>
    P& get() {
        if constexpr (std::is_same_v<P, dispatch::FrontendCall>)
            return call;
        else if constexpr (std::is_same_v<P, state::AppState>)
            return *state;
        else if constexpr (std::is_same_v<P, identity::VaultState>)
            return *vault;
        else
            return record;
    }
};

template <class R, class... P, class Record>
R call_body(R (*body)(P...), Given<Record>& given) {
    return body(given.template get<bare<P>>()...);
}

// The sentence of a call whose reply holds bytes that are not UTF-8 (a value a body passed on from
// a peer unchecked): the page's socket carries only UTF-8 text, so such a reply would never arrive.
inline constexpr std::string_view kUnsendableReply =
    "The reply could not be sent: it holds text that is not valid UTF-8.";

// The reply as it can go to the page: one that is not UTF-8 becomes the sentence above, an error
// sentence that is not has each bad byte replaced by U+FFFD.
inline dispatch::CommandResult sendable(dispatch::CommandResult reply) {
    if (reply) {
        if (records::is_valid_utf8(reply->json)) return reply;
        return make_error(std::string(kUnsendableReply));
    }
    Error error = std::move(reply).error();
    if (error.reject_json) {
        if (!records::is_valid_utf8(*error.reject_json))
            error.reject_json = records::to_json(kUnsendableReply);
    } else if (!records::is_valid_utf8(error.message)) {
        std::string repaired;
        records::Writer(repaired).path(std::filesystem::path(error.message));  // U+FFFD for bad bytes
        error.reject_json = std::move(repaired);
    }
    return error;
}

template <class T>
dispatch::CommandResult write_reply_text(Result<T>&& result) {
    if (!result) return std::move(result).error();
    if constexpr (std::is_void_v<T>) {
        return dispatch::reply_null();
    } else if constexpr (std::is_same_v<T, dispatch::Reply>) {
        return std::move(result).value();
    } else if constexpr (dispatch::is_json_of<T>::value) {
        return dispatch::Reply{std::move(result->json)};
    } else if constexpr (std::is_same_v<T, boost::json::value>) {
        return dispatch::Reply{boost::json::serialize(*result)};
    } else if constexpr (std::is_same_v<T, dispatch::SecretText>) {
        return dispatch::Reply{records::to_json(result->text())};  // the text is wiped with `result`
    } else if constexpr (std::is_same_v<T, std::optional<dispatch::SecretText>>) {
        return dispatch::Reply{*result ? records::to_json((*result)->text()) : std::string("null")};
    } else {
        auto written = records::try_to_json(*result);
        if (!written) return std::move(written).error();
        return dispatch::Reply{std::move(written).value()};
    }
}

template <class T>
dispatch::CommandResult write_reply(Result<T>&& result) {
    return sendable(write_reply_text(std::move(result)));
}

// The answer of a call dropped because its page went away; no one receives it.
inline Error abandoned_call(const dispatch::FrontendCall& call) {
    return make_error("`" + call.name + "` was dropped: the page that asked for it has closed.");
}

// The parts of a task that are the same for every command, kept out of the commands' own
// coroutines. First the application state (null when the body asks for none), or why the call
// goes no further: no state is registered, or the call changes nothing and its page has closed.
inline Result<std::shared_ptr<state::AppState>> state_for(dispatch::FrontendCall& call, bool needs_state) {
    std::shared_ptr<state::AppState> state;
    if (needs_state) {
        auto found = dispatch::app_state(call);
        if (!found) return std::move(found).error();
        state = std::move(found).value();
    }
    if (call.abandoned()) return abandoned_call(call);
    return state;
}

using VaultGuard = runtime::Mutex<identity::VaultState>::Guard;

// Then the vault lock, for a body that asks for the vault; the page may have gone while the call
// waited its turn.
inline boost::asio::awaitable<Result<VaultGuard>> lock_vault(dispatch::FrontendCall& call,
                                                             state::AppState& state) {
    auto vault = co_await state.vault_lock->lock();
    if (call.abandoned()) co_return abandoned_call(call);
    co_return std::move(vault);
}

}  // namespace runner_detail

template <auto Body>
boost::asio::awaitable<dispatch::CommandResult> run_task(dispatch::FrontendCall& call) {
    using Traits = body::traits<decltype(Body)>;
    using Record = typename Traits::record;
    using Value = typename Traits::value;

    auto record = dispatch::read_arguments<Record>(call);
    if (!record) co_return std::move(record).error();
    auto state = runner_detail::state_for(call, Traits::needs_state);
    if (!state) co_return std::move(state).error();
    runner_detail::Given<Record> given{call, state->get(), nullptr, *record};
    if constexpr (Traits::needs_vault) {
        std::optional<Result<Value>> result;
        {
            auto vault = co_await runner_detail::lock_vault(call, **state);
            if (!vault) co_return std::move(vault).error();
            given.vault = &**vault;
            result.emplace(co_await runner_detail::call_body(Body, given));
        }  // the lock is free before the reply is written
        co_return runner_detail::write_reply(std::move(*result));
    } else {
        co_return runner_detail::write_reply(co_await runner_detail::call_body(Body, given));
    }
}

template <auto Body>
dispatch::CommandResult run_inline(dispatch::FrontendCall& call) {
    using Traits = body::traits<decltype(Body)>;
    using Record = typename Traits::record;
    static_assert(!Traits::needs_vault, "an inline command never waits for the vault lock");

    auto record = dispatch::read_arguments<Record>(call);
    if (!record) return std::move(record).error();
    std::shared_ptr<state::AppState> state;
    if constexpr (Traits::needs_state) {
        auto found = dispatch::app_state(call);
        if (!found) return std::move(found).error();
        state = std::move(found).value();
    }
    runner_detail::Given<Record> given{call, state.get(), nullptr, *record};
    return runner_detail::write_reply(runner_detail::call_body(Body, given));
}

}  // namespace quorv::ipc
