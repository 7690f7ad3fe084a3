// The password manager's key passphrase in "ask" mode: asked for when a Passbolt operation needs
// it, handed to the client, then remembered in memory, sealed, for the configured time.
//
// One user operation (a connect, a listing, a test) owns an UnlockScope and passes it down to
// every lookup it makes: the lookups share one reason text, one prompter, one passphrase already
// unlocked in the operation and one count of rejected passphrases. Lookups of the same account
// that run at the same time share one question (the flights of the prompt tables). A lookup
// without a scope can use a remembered passphrase but never asks.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "prompts/prompter.hpp"
#include "prompts/prompts.hpp"
#include "pwmanager/config_records.hpp"

namespace quorv::pwmanager {

using prompts::SharedPassphrase;

inline constexpr std::string_view kUnlockLogTarget = "quorv_lib::pwmanager::unlock";
// Rejected passphrases allowed in one operation.
inline constexpr std::uint32_t kMaxAttempts = 3;

// Why the passphrase is asked for; the text goes into the question.
struct PromptReason {
    enum class Kind { connect, list, test, other };
    Kind kind = Kind::other;
    // For a connect: the display name of what is being connected to.
    std::string target;

    static PromptReason connect(std::string target) { return {Kind::connect, std::move(target)}; }
    static PromptReason list() { return {Kind::list, {}}; }
    static PromptReason test() { return {Kind::test, {}}; }
    static PromptReason other() { return {Kind::other, {}}; }
    std::string_view text() const;
};

// The sentence of a failure to get a passphrase: "Passbolt: cancelled",
// "Passbolt: passphrase not entered", "Passbolt: the passphrase is needed, but there is no window
// to ask in".
std::string unlock_failure_text(prompts::UnlockFailure failure);

// Where the unlock machinery keeps its state, and its time limits (tests shorten them).
struct UnlockEnv {
    prompts::Prompts* prompts = nullptr;
    // How long a question waits for its answer.
    std::chrono::steady_clock::duration prompt_timeout = std::chrono::seconds(180);
    // The longest pause of the expiry watch between two checks of a remembered passphrase, so
    // that an expiry by the wall clock (after a suspend) takes effect within it.
    std::chrono::steady_clock::duration expiry_poll = std::chrono::seconds(30);
};

// The process's prompt tables with the standard limits.
UnlockEnv process_unlock_env();

// One user operation's shared unlock state. Shared by the lookups of the operation.
class UnlockScope {
  public:
    // `prompter` null: the operation cannot ask.
    UnlockScope(PromptReason reason, std::shared_ptr<prompts::Prompter> prompter)
        : reason_(std::move(reason)), prompter_(std::move(prompter)) {}

    static std::shared_ptr<UnlockScope> create(PromptReason reason,
                                               std::shared_ptr<prompts::Prompter> prompter) {
        return std::make_shared<UnlockScope>(std::move(reason), std::move(prompter));
    }

    PromptReason reason() const;
    void set_reason(PromptReason reason);
    const std::shared_ptr<prompts::Prompter>& prompter() const { return prompter_; }

    // The passphrase unlocked in this operation for `fingerprint`, when it was unlocked under
    // `generation`; a passphrase of an older generation is dropped.
    SharedPassphrase cached(std::uint64_t fingerprint, std::uint64_t generation);
    void keep(std::uint64_t fingerprint, std::uint64_t generation, SharedPassphrase passphrase);
    // Drops the cached passphrase when it has this serial.
    void drop(std::uint64_t serial);
    // One more rejected passphrase; returns the count so far.
    std::uint32_t count_rejection() { return attempts_.fetch_add(1) + 1; }
    std::uint32_t attempts() const { return attempts_.load(); }

  private:
    mutable std::mutex reason_mutex_;
    PromptReason reason_;
    std::mutex cache_mutex_;
    SharedPassphrase cached_;
    std::uint64_t cached_fingerprint_ = 0;
    std::uint64_t cached_generation_ = 0;
    std::shared_ptr<prompts::Prompter> prompter_;
    std::atomic<std::uint32_t> attempts_{0};
};

// What a lookup needs to know about the account.
struct UnlockContext {
    // The Passbolt server's host name for the question; none with the client's own configuration.
    std::optional<std::string> server;
    std::uint64_t fingerprint = 0;
    // How long the answer is remembered (at most kMaxRememberSecs).
    std::uint32_t remember_secs = 0;
};

// The fields of the Passbolt settings that identify the account a passphrase unlocks.
struct FingerprintInput {
    std::optional<std::string_view> cli_path;
    std::uint8_t credentials = 0;
    std::string_view server_address;
    std::uint8_t mfa_mode = 0;
    std::optional<std::span<const std::uint8_t>> private_key;
};

// SipHash-1-3 (64-bit output, read little-endian) of `data` under `key`.
std::uint64_t siphash13(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t> data);

// SipHash-1-3 of those fields under a key drawn once per process; never stored. The path and the
// address are taken trimmed of white space.
std::uint64_t settings_fingerprint(const FingerprintInput& input);

// Asks the scope's prompter for the passphrase: one "pwmanager-passphrase-prompt" question.
boost::asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::Prompter& prompter,
                                                                 PromptReason reason, bool retry,
                                                                 std::optional<std::string> error,
                                                                 std::uint32_t remember_secs,
                                                                 std::optional<std::string> server);

// Finds the passphrase (scope, then memory) or asks for it, sharing the question with concurrent
// lookups of the account. `previous_error`: the rejection message of the last attempt (the
// question then says "retry").
boost::asio::awaitable<Result<SharedPassphrase>> unlock_passphrase(UnlockEnv env,
                                                                   std::shared_ptr<UnlockScope> scope,
                                                                   UnlockContext context,
                                                                   std::optional<std::string> previous_error);

// Forgets the passphrase with this serial (memory and scope) and counts the rejection. Returns
// whether another attempt may follow.
bool reject_passphrase(UnlockEnv env, UnlockScope& scope, const SharedPassphrase& passphrase);

// The client's answer to one run with a passphrase.
template <class T>
struct CliAttempt {
    enum class Kind { output, key_unlock_failed, failed };
    Kind kind = Kind::failed;
    std::optional<T> value;
    std::string message;

    static CliAttempt output(T v) { return {Kind::output, std::move(v), {}}; }
    static CliAttempt key_unlock_failed(std::string m) {
        return {Kind::key_unlock_failed, std::nullopt, std::move(m)};
    }
    static CliAttempt failed(std::string m) { return {Kind::failed, std::nullopt, std::move(m)}; }
};

template <class T>
using UnlockedRun = std::function<boost::asio::awaitable<CliAttempt<T>>(SharedPassphrase)>;

// Runs `operation` with the passphrase: without one when `needs_passphrase` is false; otherwise
// the passphrase is found or asked for, and asked for again after a rejection, up to three
// rejections in the scope's operation. `scope` null: a scope of its own that cannot ask.
template <class T>
boost::asio::awaitable<Result<T>> with_unlock(UnlockEnv env, std::shared_ptr<UnlockScope> scope,
                                              bool needs_passphrase, UnlockContext context,
                                              UnlockedRun<T> operation) {
    if (!needs_passphrase) {
        CliAttempt<T> attempt = co_await operation(nullptr);
        if (attempt.kind == CliAttempt<T>::Kind::output) co_return std::move(*attempt.value);
        co_return make_error(std::move(attempt.message));
    }
    if (!scope) scope = UnlockScope::create(PromptReason::other(), nullptr);
    std::optional<std::string> previous;
    for (;;) {
        Result<SharedPassphrase> unlocked = co_await unlock_passphrase(env, scope, context, previous);
        if (!unlocked) co_return std::move(unlocked).error();
        SharedPassphrase passphrase = std::move(*unlocked);
        CliAttempt<T> attempt = co_await operation(passphrase);
        if (attempt.kind == CliAttempt<T>::Kind::output) co_return std::move(*attempt.value);
        if (attempt.kind == CliAttempt<T>::Kind::failed) co_return make_error(std::move(attempt.message));
        if (!reject_passphrase(env, *scope, passphrase)) co_return make_error(std::move(attempt.message));
        previous = std::move(attempt.message);
    }
}

}  // namespace quorv::pwmanager
