// One signature through an OpenSSH security-key provider library (interface version 0x000a): the
// library is loaded for the call and unloaded again on every path.
#include "ssh/sk/provider_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "core/wipe.hpp"
#include "logging/log.hpp"
#include "ssh/sk/sk_signer.hpp"
#include "ssh/sshconf/default_keys.hpp"

namespace quorv::ssh::sk {

namespace {

constexpr std::string_view kMiddlewareLog = "quorv_lib::ssh::sk::middleware";
constexpr std::uint32_t kSupportedMajor = 0x000a0000;
constexpr std::uint32_t kMajorMask = 0xffff0000;
constexpr int kPinRequired = -3;

// The provider's sign response as the interface lays it out; it and its buffers belong to the C
// runtime heap.
struct ProviderSignResponse {
    std::uint8_t flags;
    std::uint32_t counter;
    std::uint8_t* sig_r;
    std::size_t sig_r_len;
    std::uint8_t* sig_s;
    std::size_t sig_s_len;
};

using ApiVersionFn = std::uint32_t (*)();
using SignFn = int (*)(std::uint32_t alg, const std::uint8_t* data, std::size_t data_len,
                       const char* application, const std::uint8_t* key_handle, std::size_t key_handle_len,
                       std::uint8_t flags, const char* pin, void* options, ProviderSignResponse** response);

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct ResponseFree {
    void operator()(ProviderSignResponse* response) const {
        std::free(response->sig_r);
        std::free(response->sig_s);
        std::free(response);
    }
};
using Response = std::unique_ptr<ProviderSignResponse, ResponseFree>;

}  // namespace

std::vector<std::uint8_t> copy_optional_bytes(const std::uint8_t* data, std::size_t length) {
    if (!data) return {};
    return std::vector<std::uint8_t>(data, data + length);
}

std::string sk_dlsym_error(std::string_view path, std::string_view symbol) {
    return fmt::format("Provider \"{}\" dlsym({}) failed", path, symbol);
}

std::string sk_version_text(std::uint32_t version) {
    return fmt::format("0x{:08x}", version);
}

SkSignOutcome sk_sign_with_provider(const std::string& path, std::uint32_t algorithm,
                                    std::span<const std::uint8_t> data, std::string_view application,
                                    std::span<const std::uint8_t> key_handle, std::uint8_t flags,
                                    std::optional<std::string_view> pin) {
    if (application.find('\0') != std::string_view::npos) return SkSignOutcome::failed("bad application");
    if (pin && pin->find('\0') != std::string_view::npos) return SkSignOutcome::failed("bad PIN");
    const std::string application_text(application);
    std::string pin_text(pin.value_or(""));
    WipeOnExit wipe_pin(pin_text);

    dlerror();
    Library library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        const char* why = dlerror();
        return SkSignOutcome::failed(
            fmt::format("Provider \"{}\" dlopen failed: {}", path, why ? why : "unknown error"));
    }
    auto api_version = reinterpret_cast<ApiVersionFn>(dlsym(library.get(), "sk_api_version"));
    if (!api_version)
        return SkSignOutcome::failed(fmt::format("provider {} is not an OpenSSH FIDO library", path));
    const std::uint32_t version = api_version();
    QLOG_INFO(kMiddlewareLog, "SecurityKeyProvider {} implements version {}", path, sk_version_text(version));
    if ((version & kMajorMask) != kSupportedMajor)
        return SkSignOutcome::failed(
            fmt::format("Provider \"{}\" implements unsupported version {} (supported: {})", path,
                        sk_version_text(version), sk_version_text(kSupportedMajor)));
    for (const char* symbol : {"sk_enroll", "sk_load_resident_keys"}) {
        if (!dlsym(library.get(), symbol)) return SkSignOutcome::failed(sk_dlsym_error(path, symbol));
    }
    auto sign = reinterpret_cast<SignFn>(dlsym(library.get(), "sk_sign"));
    if (!sign) return SkSignOutcome::failed(sk_dlsym_error(path));

    ProviderSignResponse* raw = nullptr;
    const int code = sign(algorithm, data.data(), data.size(), application_text.c_str(), key_handle.data(),
                          key_handle.size(), flags, pin ? pin_text.c_str() : nullptr, nullptr, &raw);
    Response response(raw);
    if (code != 0) {
        QLOG_INFO(kMiddlewareLog, "SecurityKeyProvider: sk_sign failed with code {}", code);
        if (code == kPinRequired) return SkSignOutcome::pin();
        return SkSignOutcome::failed(*sshconf::sk_provider_error_text(path, code));
    }
    if (!response) return SkSignOutcome::failed("sk_sign response invalid");
    identity::SkSignature signature;
    signature.flags = response->flags;
    signature.counter = response->counter;
    signature.r = copy_optional_bytes(response->sig_r, response->sig_r_len);
    signature.s = copy_optional_bytes(response->sig_s, response->sig_s_len);
    return SkSignOutcome::ok(std::move(signature));
}

}  // namespace quorv::ssh::sk
