/*
 * Computes a raw Argon2id hash by filling libargon2's context by hand, which gives access to the
 * secret and associated-data inputs that its simple calls lack. Sizes are checked or narrowed to
 * 32 bits first, then one argon2_ctx call writes straight into a locked buffer. Errors from these
 * checks and from the library share libargon2's own message texts.
 */
#include "crypto/argon2.hpp"

#include <argon2.h>

#include <limits>

namespace quorv::crypto {

namespace {

// libargon2 takes non-const pointers for inputs it only reads (unless asked to clear them,
// which we never do).
std::uint8_t* input(std::span<const std::uint8_t> s) {
    return s.empty() ? nullptr : const_cast<std::uint8_t*>(s.data());
}

// Caps instead of wrapping: a plain cast would turn a length of 2^32 + 8 into 8.
std::uint32_t length32(std::span<const std::uint8_t> s) {
    return s.size() > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                : static_cast<std::uint32_t>(s.size());
}

}  // namespace

Result<SecretBytes> argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                             const Argon2idParams& params, std::span<const std::uint8_t> secret,
                             std::span<const std::uint8_t> associated_data) {
    // Has to look at the full size, because the value capped by length32 would pass the library's
    // own check and the rest of the password would be ignored.
    if (password.size() > ARGON2_MAX_PWD_LENGTH) return make_error(argon2_error_message(ARGON2_PWD_TOO_LONG));
    if (params.output_length < ARGON2_MIN_OUTLEN)
        return make_error(argon2_error_message(ARGON2_OUTPUT_TOO_SHORT));
    SecretBytes out(params.output_length, MemoryLock::yes);

    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = params.output_length;
    ctx.pwd = input(password);
    ctx.pwdlen = length32(password);
    ctx.salt = input(salt);
    ctx.saltlen = length32(salt);
    ctx.secret = input(secret);
    ctx.secretlen = length32(secret);
    ctx.ad = input(associated_data);
    ctx.adlen = length32(associated_data);
    ctx.t_cost = params.time_cost;
    ctx.m_cost = params.memory_cost_kib;
    // The lane count changes the hash, whereas the thread count only changes how fast it is
    // computed. The version and both cost values also enter the result, so altering one of them
    // yields a different key for the same password.
    ctx.lanes = params.parallelism;
    ctx.threads = params.parallelism;
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = nullptr;
    ctx.free_cbk = nullptr;
    // The default flags leave the password and secret buffers uncleared, which the const_cast in
    // input() depends on.
    ctx.flags = ARGON2_DEFAULT_FLAGS;

    int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc != ARGON2_OK) return make_error(argon2_error_message(rc));
    return out;
}

}  // namespace quorv::crypto
