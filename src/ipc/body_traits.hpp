// What a command body asks for, read from its signature: the values the command layer gives it
// (the call, the application state, the locked vault), its one argument record (or none) and the
// value its Result carries. Shared by the command runner and the contract generator.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/mp11/algorithm.hpp>

#include <type_traits>

#include "core/result.hpp"
#include "dispatch/arguments.hpp"
#include "dispatch/call.hpp"
#include "identity/vault_state.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::body {

namespace mp = boost::mp11;

template <class T>
using bare = std::remove_cvref_t<T>;

template <class P>
using is_given =
    mp::mp_bool<std::is_same_v<bare<P>, dispatch::FrontendCall> || std::is_same_v<bare<P>, state::AppState> ||
                std::is_same_v<bare<P>, identity::VaultState>>;

template <class R>
struct outcome;
template <class T>
struct outcome<Result<T>> {
    using type = T;
};
template <class T>
struct outcome<boost::asio::awaitable<Result<T>>> {
    using type = T;
};

template <class F>
struct traits;
template <class R, class... P>
struct traits<R (*)(P...)> {
    using params = mp::mp_list<bare<P>...>;
    using record_list = mp::mp_remove_if<params, is_given>;
    static_assert(mp::mp_size<record_list>::value <= 1, "a command body takes at most one argument record");
    using record =
        mp::mp_eval_if_c<mp::mp_empty<record_list>::value, dispatch::NoArguments, mp::mp_front, record_list>;
    using value = typename outcome<R>::type;
    static constexpr bool needs_vault = mp::mp_contains<params, identity::VaultState>::value;
    static constexpr bool needs_state = needs_vault || mp::mp_contains<params, state::AppState>::value;
};

}  // namespace quorv::ipc::body
