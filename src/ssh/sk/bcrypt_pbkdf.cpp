// Blowfish's initial state is the fractional part of pi in hexadecimal; it is computed once
// (Machin's formula in fixed point) rather than kept as a table of 1042 constants.
#include "ssh/sk/bcrypt_pbkdf.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace quorv::ssh::sk {

namespace {

constexpr int kRounds = 16;
constexpr std::size_t kStateWords = 18 + 4 * 256;
constexpr std::size_t kHashSize = 32;

struct Blowfish {
    std::array<std::uint32_t, 18> p;
    std::array<std::array<std::uint32_t, 256>, 4> s;

    std::uint32_t f(std::uint32_t x) const {
        return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
    }
    void encipher(std::uint32_t& left, std::uint32_t& right) const {
        std::uint32_t l = left ^ p[0];
        std::uint32_t r = right;
        for (int i = 1; i <= kRounds; i += 2) {
            r ^= f(l) ^ p[i];
            l ^= f(r) ^ p[i + 1];
        }
        left = r ^ p[17];
        right = l;
    }
};

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// atan(1/x) scaled by 2^bits.
Bn scaled_arctan_inverse(unsigned x, int bits) {
    Bn sum(BN_new());
    Bn term(BN_new());
    Bn part(BN_new());
    BN_one(term.get());
    BN_lshift(term.get(), term.get(), bits);
    BN_div_word(term.get(), x);
    BN_copy(sum.get(), term.get());
    const BN_ULONG x2 = static_cast<BN_ULONG>(x) * x;
    for (BN_ULONG k = 1; !BN_is_zero(term.get()); ++k) {
        BN_div_word(term.get(), x2);
        BN_copy(part.get(), term.get());
        BN_div_word(part.get(), 2 * k + 1);
        if (k % 2)
            BN_sub(sum.get(), sum.get(), part.get());
        else
            BN_add(sum.get(), sum.get(), part.get());
    }
    return sum;
}

Blowfish compute_initial_state() {
    constexpr int kBits = static_cast<int>(kStateWords * 32);
    constexpr int kGuard = 64;
    Bn a = scaled_arctan_inverse(5, kBits + kGuard);
    Bn b = scaled_arctan_inverse(239, kBits + kGuard);
    Bn pi(BN_new());
    BN_mul_word(a.get(), 16);
    BN_mul_word(b.get(), 4);
    BN_sub(pi.get(), a.get(), b.get());
    BN_mask_bits(pi.get(), kBits + kGuard);  // drop the integer part 3
    BN_rshift(pi.get(), pi.get(), kGuard);
    std::vector<unsigned char> bytes(kStateWords * 4);
    BN_bn2binpad(pi.get(), bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::uint32_t> words(kStateWords);
    for (std::size_t i = 0; i < kStateWords; ++i) {
        words[i] = (std::uint32_t{bytes[4 * i]} << 24) | (std::uint32_t{bytes[4 * i + 1]} << 16) |
                   (std::uint32_t{bytes[4 * i + 2]} << 8) | std::uint32_t{bytes[4 * i + 3]};
    }
    Blowfish state{};
    std::copy_n(words.begin(), 18, state.p.begin());
    for (std::size_t box = 0; box < 4; ++box)
        std::copy_n(words.begin() + 18 + static_cast<std::ptrdiff_t>(box * 256), 256, state.s[box].begin());
    return state;
}

const Blowfish& initial_state() {
    static const Blowfish state = compute_initial_state();
    return state;
}

std::uint32_t stream_to_word(std::span<const std::uint8_t> data, std::size_t& pos) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= data.size()) pos = 0;
        word = (word << 8) | data[pos++];
    }
    return word;
}

void expand_state(Blowfish& c, std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
    std::size_t j = 0;
    for (auto& p : c.p) p ^= stream_to_word(key, j);
    j = 0;
    std::uint32_t l = 0, r = 0;
    const bool salted = !data.empty();
    auto next = [&](std::uint32_t& left, std::uint32_t& right) {
        if (salted) {
            left ^= stream_to_word(data, j);
            right ^= stream_to_word(data, j);
        }
        c.encipher(left, right);
    };
    for (std::size_t i = 0; i < c.p.size(); i += 2) {
        next(l, r);
        c.p[i] = l;
        c.p[i + 1] = r;
    }
    for (auto& box : c.s) {
        for (std::size_t k = 0; k < box.size(); k += 2) {
            next(l, r);
            box[k] = l;
            box[k + 1] = r;
        }
    }
}

void bcrypt_hash(std::span<const std::uint8_t, 64> pass_hash, std::span<const std::uint8_t, 64> salt_hash,
                 std::span<std::uint8_t, kHashSize> out) {
    static constexpr char kText[] = "OxychromaticBlowfishSwatDynamite";
    Blowfish state = initial_state();
    expand_state(state, salt_hash, pass_hash);
    for (int i = 0; i < 64; ++i) {
        expand_state(state, {}, salt_hash);
        expand_state(state, {}, pass_hash);
    }
    std::array<std::uint32_t, kHashSize / 4> data{};
    std::size_t pos = 0;
    const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(kText), kHashSize);
    for (auto& word : data) word = stream_to_word(text, pos);
    for (int i = 0; i < 64; ++i) {
        for (std::size_t b = 0; b < data.size(); b += 2) state.encipher(data[b], data[b + 1]);
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        out[4 * i + 3] = static_cast<std::uint8_t>(data[i] >> 24);
        out[4 * i + 2] = static_cast<std::uint8_t>(data[i] >> 16);
        out[4 * i + 1] = static_cast<std::uint8_t>(data[i] >> 8);
        out[4 * i + 0] = static_cast<std::uint8_t>(data[i]);
    }
    OPENSSL_cleanse(&state, sizeof state);
}

}  // namespace

bool bcrypt_pbkdf(std::string_view passphrase, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> key) {
    if (rounds < 1 || passphrase.empty() || salt.empty() || key.empty() || key.size() > kHashSize * kHashSize)
        return false;
    const std::size_t stride = (key.size() + kHashSize - 1) / kHashSize;
    std::size_t amount = (key.size() + stride - 1) / stride;

    std::array<std::uint8_t, 64> pass_hash{};
    SHA512(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), pass_hash.data());
    std::array<std::uint8_t, 64> salt_hash{};
    std::array<std::uint8_t, kHashSize> out{};
    std::array<std::uint8_t, kHashSize> tmp{};
    std::vector<std::uint8_t> count_salt(salt.begin(), salt.end());
    count_salt.resize(salt.size() + 4);

    std::size_t remaining = key.size();
    for (std::uint32_t count = 1; remaining > 0; ++count) {
        for (int i = 0; i < 4; ++i)
            count_salt[salt.size() + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
        SHA512(count_salt.data(), count_salt.size(), salt_hash.data());
        bcrypt_hash(pass_hash, salt_hash, tmp);
        out = tmp;
        for (std::uint32_t round = 1; round < rounds; ++round) {
            SHA512(tmp.data(), tmp.size(), salt_hash.data());
            bcrypt_hash(pass_hash, salt_hash, tmp);
            for (std::size_t j = 0; j < out.size(); ++j) out[j] ^= tmp[j];
        }
        amount = std::min(amount, remaining);
        std::size_t i = 0;
        for (; i < amount; ++i) {
            const std::size_t dest = i * stride + (count - 1);
            if (dest >= key.size()) break;
            key[dest] = out[i];
        }
        remaining -= i;
    }
    OPENSSL_cleanse(pass_hash.data(), pass_hash.size());
    OPENSSL_cleanse(salt_hash.data(), salt_hash.size());
    OPENSSL_cleanse(out.data(), out.size());
    OPENSSL_cleanse(tmp.data(), tmp.size());
    return true;
}

}  // namespace quorv::ssh::sk
