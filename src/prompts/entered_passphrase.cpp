/*
 * Checks a typed passphrase, seals it and gives it a serial number that tells one accepted entry
 * from another, even when the texts are equal.
 */
#include "prompts/entered_passphrase.hpp"

#include <atomic>
#include <span>

#include <fmt/format.h>

#include "core/wipe.hpp"

namespace quorv::prompts {

namespace {

// The numbers handed to accepted passphrases: one counter for the process.
std::atomic<std::uint64_t> accepted_count{0};

}  // namespace

Result<EnteredPassphrase> protect_entered_passphrase(std::string& typed) {
    // Stands before the first check so that each return below wipes the text.
    WipeOnExit wipe_typed(typed);
    if (typed.empty()) return make_error(Errc::invalid_argument, "Enter the passphrase.");
    if (typed.size() > kEnteredPassphraseMax)
        return make_error(
            Errc::invalid_argument,
            fmt::format("The passphrase is too long (at most {} bytes).", kEnteredPassphraseMax));
    if (typed.find('\0') != std::string::npos)
        return make_error(Errc::invalid_argument, "The passphrase contains a NUL character.");
    crypto::Shielded sealed =
        crypto::Shielded::seal(std::span(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size()));
    // `fetch_add` returns the old count, hence the added 1: the first serial is 1. Refused texts
    // use up no number.
    return EnteredPassphrase{std::move(sealed), accepted_count.fetch_add(1) + 1};
}

}  // namespace quorv::prompts
