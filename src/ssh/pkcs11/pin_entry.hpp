// What a token login uses: the PIN the user typed, or the reader's own keypad.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>

#include "ssh/pkcs11/pkcs11.hpp"

namespace quorv::ssh::pkcs11 {

struct PinEntry {
    bool keypad = false;  // the reader asks for the PIN itself: log in without one
    std::string pin;      // the user's answer (wipe it after use)
    std::string error;    // not empty: there is nothing to log in with

    bool ok() const { return error.empty(); }
};

// Decides how the token is logged in to and asks the user for the PIN when needed (one hidden
// question "Enter PIN for '{token label}':"). Errors: "need pin entry" (with " on reader keypad"
// for a keypad reader) when the provider may not ask, "no pin specified" when nobody answered.
boost::asio::awaitable<PinEntry> obtain_pin(ProviderPtr provider, std::size_t token_index, PinPrompt prompt);

}  // namespace quorv::ssh::pkcs11
