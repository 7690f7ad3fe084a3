// The SSH encoding of a security-key signature, and one signature by the built-in device layer.
#include "identity/errors.hpp"
#include "ssh/knownhosts/wire.hpp"
#include "ssh/sk/sk_signer.hpp"

namespace quorv::ssh::sk {

Result<Bytes> encode_sk_signature(std::string_view algorithm, bool ed25519,
                                  const identity::SkSignature& signature) {
    using knownhosts::put_ssh_mpint;
    using knownhosts::put_ssh_string;
    if (signature.r.empty() || (!ed25519 && signature.s.empty()))
        return make_error("sk_sign response invalid");
    Bytes blob;
    put_ssh_string(blob, algorithm);
    if (ed25519) {
        put_ssh_string(blob, knownhosts::ByteView(signature.r));
    } else {
        Bytes inner;
        put_ssh_mpint(inner, signature.r);
        put_ssh_mpint(inner, signature.s);
        put_ssh_string(blob, knownhosts::ByteView(inner));
    }
    blob.push_back(signature.flags);
    knownhosts::put_u32(blob, signature.counter);
    return blob;
}

SkSignOutcome sk_sign_with_device(platform::SecurityKeyDevice& device, const SkKey& key,
                                  std::span<const std::uint8_t> data, std::optional<std::string_view> pin) {
    auto signed_ = identity::sk_sign(device, key.ed25519() ? identity::kSkEd25519 : 0, data, key.key_handle,
                                     key.application, key.flags, pin.value_or(""));
    if (signed_) return SkSignOutcome::ok(std::move(*signed_));
    if (identity::errors::is(signed_.error(), identity::errors::IdentityCode::sk_pin_required))
        return SkSignOutcome::pin();
    return SkSignOutcome::failed(signed_.error().message);
}

}  // namespace quorv::ssh::sk
