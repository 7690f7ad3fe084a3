/*
 * Gets the passphrase for one set of client settings and asks the user only when no kept one fits.
 * `unlock_passphrase` tries the scope's own slot, then the process-wide memory, then joins or
 * starts a question shared by lookups with the same fingerprint; the answer goes to both stores.
 * The fingerprint ties a passphrase to the settings it was entered for, and a changed memory
 * generation voids the scope's slot and cancels a lookup under way. After the client refuses a
 * passphrase, `reject_passphrase` has to run before the next lookup, or the same one is returned
 * again.
 */
#include "pwmanager/unlock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

namespace asio = boost::asio;
using prompts::UnlockFailure;
using prompts::UnlockOutcome;

// The views returned point at string literals, so they stay valid after the `PromptReason` is
// gone.
std::string_view PromptReason::text() const {
    switch (kind) {
        case Kind::connect:
            return "connect";
        case Kind::list:
            return "list";
        case Kind::test:
            return "test";
        case Kind::other:
            break;
    }
    return "other";
}

std::string unlock_failure_text(UnlockFailure failure) {
    switch (failure) {
        case UnlockFailure::cancelled:
            return fmt::format("{}: cancelled", kProviderName);
        case UnlockFailure::not_entered:
            return fmt::format("{}: passphrase not entered", kProviderName);
        case UnlockFailure::no_window:
            break;
    }
    return fmt::format("{}: the passphrase is needed, but there is no window to ask in", kProviderName);
}

UnlockEnv process_unlock_env() {
    UnlockEnv env;
    env.prompts = &prompts::process_prompts();
    return env;
}

// Returns a copy made under the lock, so a later `set_reason` cannot change what the caller holds.
PromptReason UnlockScope::reason() const {
    std::lock_guard lock(reason_mutex_);
    return reason_;
}

void UnlockScope::set_reason(PromptReason reason) {
    std::lock_guard lock(reason_mutex_);
    reason_ = std::move(reason);
}

// The two mismatches are treated differently. Another generation empties the slot for good;
// another fingerprint only misses, so the passphrase is still there for a lookup with the earlier
// settings. No age is checked here: a passphrase in the slot is not subject to the memory's time
// limit.
SharedPassphrase UnlockScope::cached(std::uint64_t fingerprint, std::uint64_t generation) {
    std::lock_guard lock(cache_mutex_);
    if (!cached_) return nullptr;
    if (cached_generation_ != generation) {
        cached_.reset();
        return nullptr;
    }
    return cached_fingerprint_ == fingerprint ? cached_ : nullptr;
}

// There is one slot, so keeping a passphrase for a second fingerprint replaces the first.
void UnlockScope::keep(std::uint64_t fingerprint, std::uint64_t generation, SharedPassphrase passphrase) {
    std::lock_guard lock(cache_mutex_);
    cached_ = std::move(passphrase);
    cached_fingerprint_ = fingerprint;
    cached_generation_ = generation;
}

// Matching by serial means that a late rejection of an old passphrase leaves a newer one in the
// slot alone.
void UnlockScope::drop(std::uint64_t serial) {
    std::lock_guard lock(cache_mutex_);
    if (cached_ && cached_->serial == serial) cached_.reset();
}

namespace {

// The fingerprint's key: drawn once, read-only afterwards.
const std::array<std::uint8_t, 16>& fingerprint_key() {
    // Initialisation of a function-local static is thread-safe, so concurrent first calls get the
    // same key. As the key is random, fingerprints can be compared only within one process and
    // must not be stored for a later one.
    static const std::array<std::uint8_t, 16> key = [] {
        std::array<std::uint8_t, 16> k{};
        std::vector<std::uint8_t> drawn = crypto::random_bytes(k.size());
        std::copy(drawn.begin(), drawn.end(), k.begin());
        std::fill(drawn.begin(), drawn.end(), std::uint8_t{0});
        return k;
    }();
    return key;
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t n) {
    // Least significant byte first, whatever the machine: 258 becomes 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

// The length prefix keeps neighbouring fields apart; without it "ab" followed by "c" would feed
// the same bytes as "a" followed by "bc".
void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    put_u64(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Keyed 64-bit hash with one compression and three finalisation rounds. Throws
// `std::runtime_error` when OpenSSL does not offer the algorithm or a step fails, so callers never
// receive a made-up value.
std::uint64_t siphash13(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t> data) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    if (!mac) throw std::runtime_error("SipHash is not available");
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // The context holds its own reference to the algorithm, so this one can be released at once,
    // including when creating the context failed.
    EVP_MAC_free(mac);
    if (!ctx) throw std::runtime_error("SipHash is not available");
    // These override OpenSSL's defaults of a 16-byte result and 2 and 4 rounds. The parameters
    // store pointers to these variables, which therefore have to live until `EVP_MAC_init` has
    // read them.
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
                           OSSL_PARAM_construct_end()};
    std::array<std::uint8_t, 8> out{};
    std::size_t written = 0;
    const bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &written, out.size()) == 1 && written == 8;
    // The result is held in `ok` so that the context is freed before a failure throws.
    EVP_MAC_CTX_free(ctx);
    if (!ok) throw std::runtime_error("SipHash failed");
    std::uint64_t value = 0;
    // Reads the result as little-endian: starting at byte 7 leaves `out[0]` in the lowest eight
    // bits.
    for (int i = 7; i >= 0; --i) value = (value << 8) | out[static_cast<std::size_t>(i)];
    return value;
}

// Any difference in these inputs gives other bytes to hash, so a passphrase is not reused after
// such a setting changes. Blanks around the path and the address are trimmed and make no
// difference.
std::uint64_t settings_fingerprint(const FingerprintInput& input) {
    std::vector<std::uint8_t> fed;
    // The flag tells an unset path from an empty one: unset feeds a single 0, empty feeds 1 and an
    // eight-byte zero length. The private key below is treated the same way.
    fed.push_back(input.cli_path ? 1 : 0);
    if (input.cli_path) put_bytes(fed, bytes_of(text::trim_white_space(*input.cli_path)));
    fed.push_back(input.credentials);
    put_bytes(fed, bytes_of(text::trim_white_space(input.server_address)));
    fed.push_back(input.mfa_mode);
    fed.push_back(input.private_key ? 1 : 0);
    if (input.private_key) put_bytes(fed, *input.private_key);
    const std::uint64_t value = siphash13(fingerprint_key(), fed);
    std::fill(fed.begin(), fed.end(), std::uint8_t{0});
    return value;
}

asio::awaitable<prompts::PassphraseAnswer> ask_passphrase(prompts::Prompter& prompter, PromptReason reason,
                                                          bool retry, std::optional<std::string> error,
                                                          std::uint32_t remember_secs,
                                                          std::optional<std::string> server) {
    prompts::PassphraseQuestion question;
    question.provider = kProviderId;
    question.provider_name = kProviderName;
    question.reason = reason.text();
    // The target is passed on for a connection only, and the error text below only for a retry, so
    // a stray value in the other cases does not reach the question.
    if (reason.kind == PromptReason::Kind::connect) question.target = reason.target;
    question.retry = retry;
    if (retry) question.error = std::move(error);
    question.remember_secs = remember_secs;
    question.server = std::move(server);
    QLOG_INFO(kUnlockLogTarget, "pwmanager: asking for the {} passphrase ({}, retry={})", kProviderId,
              reason.text(), retry);
    co_return co_await prompter.ask_passphrase(std::move(question));
}

namespace {

// Checks a remembered passphrase until it is gone; ends with it.
asio::awaitable<void> expiry_watch(UnlockEnv env, std::uint64_t serial,
                                   std::chrono::steady_clock::time_point deadline) {
    auto& memory = env.prompts->passphrase_memory;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // A deadline already passed gives a zero wait, not a negative one. Sleeping at most
        // `expiry_poll` at a time means the memory is asked again well before a distant deadline:
        // with 90 seconds left and a poll of 60, the waits are 60 and then about 30.
        auto left = deadline - memory.clock().steady_now();
        if (left < std::chrono::steady_clock::duration::zero()) left = {};
        timer.expires_after(std::min(left, env.expiry_poll));
        co_await timer.async_wait(asio::use_awaitable);
        if (!memory.purge_expired(serial, memory.clock().steady_now(), memory.clock().system_now()))
            co_return;
    }
}

// Ends a flight however the asking lookup ends: a lookup abandoned halfway leaves its waiters
// to ask again.
class FlightGuard {
  public:
    FlightGuard(prompts::UnlockFlights& flights, std::uint64_t fingerprint,
                std::shared_ptr<prompts::UnlockFlight> flight)
        : flights_(flights), fingerprint_(fingerprint), flight_(std::move(flight)) {}
    // Also runs when the coroutine is dropped while suspended, because destroying its frame
    // destroys the guard. After a normal end the real outcome has been published already, so this
    // relies on the flight keeping the first outcome it is given.
    ~FlightGuard() {
        flight_->publish(UnlockOutcome{UnlockOutcome::State::abandoned, {}, nullptr});
        flights_.finish(fingerprint_, flight_);
    }
    FlightGuard(const FlightGuard&) = delete;
    FlightGuard& operator=(const FlightGuard&) = delete;

  private:
    prompts::UnlockFlights& flights_;
    std::uint64_t fingerprint_;
    std::shared_ptr<prompts::UnlockFlight> flight_;
};

asio::awaitable<UnlockOutcome> ask_in_flight(UnlockEnv env, std::shared_ptr<UnlockScope> scope,
                                             UnlockContext context,
                                             std::optional<std::string> previous_error) {
    const std::shared_ptr<prompts::Prompter>& prompter = scope->prompter();
    if (!prompter) co_return UnlockOutcome{UnlockOutcome::State::failed, UnlockFailure::no_window, nullptr};
    // Has to be read before `previous_error` is moved into the question below.
    const bool retry = previous_error.has_value();
    asio::awaitable<prompts::PassphraseAnswer> asking =
        ask_passphrase(*prompter, scope->reason(), retry, std::move(previous_error), context.remember_secs,
                       std::move(context.server));
    std::optional<prompts::PassphraseAnswer> answer =
        co_await runtime::with_deadline(env.prompt_timeout, std::move(asking));
    // No answer at all means the time limit ran out. Whether the question was shown is tested
    // before whether it was answered, so a missing window is not reported as a cancellation by the
    // user.
    if (!answer) co_return UnlockOutcome{UnlockOutcome::State::failed, UnlockFailure::not_entered, nullptr};
    if (!answer->shown())
        co_return UnlockOutcome{UnlockOutcome::State::failed, UnlockFailure::no_window, nullptr};
    if (!answer->answered())
        co_return UnlockOutcome{UnlockOutcome::State::failed, UnlockFailure::cancelled, nullptr};
    co_return UnlockOutcome{UnlockOutcome::State::unlocked, {}, answer->passphrase()};
}

}  // namespace

asio::awaitable<Result<SharedPassphrase>> unlock_passphrase(UnlockEnv env, std::shared_ptr<UnlockScope> scope,
                                                            UnlockContext context,
                                                            std::optional<std::string> previous_error) {
    prompts::PassphraseMemory& memory = env.prompts->passphrase_memory;
    const std::uint64_t fingerprint = context.fingerprint;
    // Read before either store is consulted, so that a forget at any later point shows up as a
    // difference in the check after the question.
    const std::uint64_t generation = memory.generation();
    if (SharedPassphrase hit = scope->cached(fingerprint, generation)) co_return hit;
    if (SharedPassphrase kept = memory.recall(fingerprint)) {
        // Copied into the scope so that its later lookups still find it once the memory has let it
        // go.
        scope->keep(fingerprint, generation, kept);
        co_return kept;
    }

    UnlockOutcome outcome;
    for (;;) {
        auto [flight, asks] = env.prompts->unlocks_in_flight.join_or_start(fingerprint);
        // Someone else is already asking for the same fingerprint. Their outcome is shared, a
        // cancellation included; only an abandoned flight sends this lookup round again, and it
        // may then become the one that asks.
        if (!asks) {
            outcome = co_await flight->settled();
            if (outcome.state == UnlockOutcome::State::abandoned) continue;
            break;
        }
        FlightGuard guard(env.prompts->unlocks_in_flight, fingerprint, flight);
        outcome = co_await ask_in_flight(env, scope, context, previous_error);
        // Publishing must precede leaving this block, where the guard would otherwise announce the
        // flight as abandoned and make the waiters ask again.
        flight->publish(outcome);
        break;
    }
    if (outcome.state != UnlockOutcome::State::unlocked || !outcome.passphrase)
        co_return make_error(Errc::cancelled, unlock_failure_text(outcome.failure));

    // A forget while the question was open wins over its answer.
    if (memory.generation() != generation)
        co_return make_error(Errc::cancelled, unlock_failure_text(UnlockFailure::cancelled));
    SharedPassphrase passphrase = std::move(outcome.passphrase);
    const auto remember = std::chrono::seconds(std::min(context.remember_secs, kMaxRememberSecs));
    // A deadline comes back only when the memory took the passphrase, and then a detached watch
    // outlives this lookup to remove it.
    if (auto deadline = memory.keep(fingerprint, passphrase, generation, remember)) {
        auto executor = co_await asio::this_coro::executor;
        runtime::spawn_detached(executor, expiry_watch(env, passphrase->serial, *deadline));
    }
    // Done whether or not the memory kept it, so the scope does not ask twice even when nothing is
    // to be remembered.
    scope->keep(fingerprint, generation, passphrase);
    co_return passphrase;
}

// Returns true while another attempt is allowed. A null passphrase still counts as a rejection:
// with a limit of 3, the first two calls return true and the third false.
bool reject_passphrase(UnlockEnv env, UnlockScope& scope, const SharedPassphrase& passphrase) {
    if (passphrase) {
        scope.drop(passphrase->serial);
        env.prompts->passphrase_memory.forget_serial(passphrase->serial);
    }
    const std::uint32_t n = scope.count_rejection();
    QLOG_INFO(kUnlockLogTarget, "pwmanager: {} rejected the passphrase ({} of {})", kProviderId, n,
              kMaxAttempts);
    return n < kMaxAttempts;
}

}  // namespace quorv::pwmanager
