// libFuzzer target: the updater's reading of the release feed over arbitrary text, as the running
// version and the platform of this build read it. A feed read offers only a newer version, with
// the file's address and its signature; the signature text is then read as the updater reads it
// before it downloads anything. A refusal is a sentence.
// The running version the CMake build gives the update library; a fixed one in the fuzz build.
#ifndef QUORV_VERSION
#define QUORV_VERSION "0.0.0"
#endif

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/encoding.hpp"
#include "update/minisign.hpp"
#include "update/update_check.hpp"
#include "update/updater.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kRunning = "1.4.2";
    auto offer = update::read_release_feed(feed, kRunning);
    if (!offer.ok()) {
        if (offer.message().empty()) __builtin_trap();
        return 0;
    }
    if (!*offer) return 0;
    const update::ReleaseOffer& release = **offer;
    const auto offered = update::parse_version(release.version);
    const auto running = update::parse_version(kRunning);
    if (!offered || !running || update::compare_versions(*offered, *running) <= 0) __builtin_trap();
    if (release.raw_json != feed) __builtin_trap();
    if (auto bytes = crypto::base64_decode(release.signature)) {
        const std::string text(bytes->begin(), bytes->end());
        auto signature = update::read_signature(text);
        if (!signature.ok() && signature.message().empty()) __builtin_trap();
    }
    return 0;
}
