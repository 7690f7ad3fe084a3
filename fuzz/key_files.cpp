// libFuzzer target: the readers of private-key files over arbitrary text, as a key file's text
// reaches them (normalised first): the look at its format, whether it is passphrase-protected,
// the OpenSSH container's cipher and public key, and a PuTTY key file's public part and its
// decoding, without a passphrase and with the one the seeds were written with. A PuTTY key that
// decodes is the key its file names in the clear. The passphrase is given only when the file asks
// for little work to derive the key from it (a file may ask for 256 MiB and 64 passes, which is
// allowed and takes seconds, not what a fuzzer's input should cost).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/openssh_container.hpp"
#include "ssh/keys/ppk.hpp"
#include "ssh/keys/private_key.hpp"

using namespace quorv;
using namespace quorv::ssh::keys;

namespace {

// True when every Argon2 memory and pass count the text names is small.
bool cheap_derivation(std::string_view text) {
    for (const std::string_view name : {"Argon2-Memory: ", "Argon2-Passes: "}) {
        for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
            std::string_view value = text.substr(at + name.size());
            value = value.substr(0, value.find('\n'));
            if (value.size() > (name == "Argon2-Memory: " ? 3U : 1U)) return false;
        }
    }
    return true;
}

void check_ppk(const std::string& text, const char* passphrase) {
    auto key = decode_ppk(text, passphrase);
    if (!key.ok()) {
        if (key.message().empty()) __builtin_trap();
        return;
    }
    const auto listed = read_ppk_public(text);
    const auto blob = public_key_blob(key->get());
    if (!listed || !blob || std::string(blob->begin(), blob->end()) != listed->blob ||
        key->comment() != listed->comment)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string text = normalize_key_text(raw);
    if (!text.ends_with('\n')) __builtin_trap();
    (void)sniff_private_key_format(text);
    (void)is_key_encrypted(text);
    if (const auto container = read_openssh_container(text)) {
        if (container->cipher.empty() || container->public_blob.empty()) __builtin_trap();
        if (container->cipher != "none" && container->comment) __builtin_trap();
    }
    (void)read_ppk_public(text);
    check_ppk(text, nullptr);
    if (cheap_derivation(text)) check_ppk(text, "secret1");
    return 0;
}
