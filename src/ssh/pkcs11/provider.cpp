// Opening a provider library (once per path while it is in use), its slots and sessions.
#include <dlfcn.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "logging/log.hpp"
#include "ssh/pkcs11/module.hpp"

namespace quorv::ssh::pkcs11 {

namespace {

// The libraries open in this process, by path as configured (compared byte for byte), with the
// number of loads using each. A PKCS#11 library holds one process-wide initialisation, so two
// loads of one path must share it. The lock is held while a library is opened and initialised and
// while the last load's release finalises and closes it, so a new load never meets a library
// half finalised.
struct Registry {
    struct Entry {
        std::shared_ptr<Library> library;
        std::size_t users = 0;
    };
    std::mutex mutex;
    std::map<std::string, Entry, std::less<>> libraries;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

std::string dl_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

struct DlClose {
    void operator()(void* handle) const {
        if (handle != nullptr) dlclose(handle);
    }
};

Result<std::shared_ptr<Library>> open_library(const std::string& path) {
    std::unique_ptr<void, DlClose> handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) return make_error(fmt::format("dlopen {} failed: {}", path, dl_error()));
    dlerror();
    void* symbol = dlsym(handle.get(), "C_GetFunctionList");
    if (symbol == nullptr) return make_error(fmt::format("dlsym(C_GetFunctionList) failed: {}", dl_error()));
    CK_C_GetFunctionList get_function_list = nullptr;
    static_assert(sizeof(get_function_list) == sizeof(symbol));
    std::memcpy(&get_function_list, &symbol, sizeof(symbol));
    CK_FUNCTION_LIST* functions = nullptr;
    const CK_RV listed = get_function_list(&functions);
    if (listed != CKR_OK || functions == nullptr) {
        return make_error(fmt::format("C_GetFunctionList for provider {} failed: {}", path, listed));
    }
    if (functions->C_Sign == nullptr) return make_error("the provider has no C_Sign");
    if (functions->C_Initialize == nullptr) {
        return make_error(
            fmt::format("C_Initialize for provider {} failed: the provider has no C_Initialize", path));
    }
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV initialised = functions->C_Initialize(&args);
    if (initialised != CKR_OK && initialised != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        return make_error(fmt::format("C_Initialize for provider {} failed: {}", path,
                                      ck_error("C_Initialize", initialised)));
    }
    return std::make_shared<Library>(path, handle.release(), functions, initialised == CKR_OK);
}

std::string trimmed_label(const CK_UTF8CHAR (&label)[32]) {
    std::string text(reinterpret_cast<const char*>(label), sizeof(label));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace

std::string ck_name(CK_RV rv) {
    switch (rv) {
#define QUORV_CKR(name) \
    case name:          \
        return #name;
        QUORV_CKR(CKR_OK)
        QUORV_CKR(CKR_CANCEL)
        QUORV_CKR(CKR_HOST_MEMORY)
        QUORV_CKR(CKR_SLOT_ID_INVALID)
        QUORV_CKR(CKR_GENERAL_ERROR)
        QUORV_CKR(CKR_FUNCTION_FAILED)
        QUORV_CKR(CKR_ARGUMENTS_BAD)
        QUORV_CKR(CKR_ATTRIBUTE_SENSITIVE)
        QUORV_CKR(CKR_ATTRIBUTE_TYPE_INVALID)
        QUORV_CKR(CKR_DEVICE_ERROR)
        QUORV_CKR(CKR_DEVICE_MEMORY)
        QUORV_CKR(CKR_DEVICE_REMOVED)
        QUORV_CKR(CKR_FUNCTION_CANCELED)
        QUORV_CKR(CKR_FUNCTION_NOT_SUPPORTED)
        QUORV_CKR(CKR_KEY_HANDLE_INVALID)
        QUORV_CKR(CKR_KEY_TYPE_INCONSISTENT)
        QUORV_CKR(CKR_KEY_FUNCTION_NOT_PERMITTED)
        QUORV_CKR(CKR_MECHANISM_INVALID)
        QUORV_CKR(CKR_MECHANISM_PARAM_INVALID)
        QUORV_CKR(CKR_OBJECT_HANDLE_INVALID)
        QUORV_CKR(CKR_OPERATION_ACTIVE)
        QUORV_CKR(CKR_OPERATION_NOT_INITIALIZED)
        QUORV_CKR(CKR_PIN_INCORRECT)
        QUORV_CKR(CKR_PIN_INVALID)
        QUORV_CKR(CKR_PIN_LEN_RANGE)
        QUORV_CKR(CKR_PIN_EXPIRED)
        QUORV_CKR(CKR_PIN_LOCKED)
        QUORV_CKR(CKR_SESSION_CLOSED)
        QUORV_CKR(CKR_SESSION_COUNT)
        QUORV_CKR(CKR_SESSION_HANDLE_INVALID)
        QUORV_CKR(CKR_SESSION_READ_ONLY)
        QUORV_CKR(CKR_TOKEN_NOT_PRESENT)
        QUORV_CKR(CKR_TOKEN_NOT_RECOGNIZED)
        QUORV_CKR(CKR_USER_ALREADY_LOGGED_IN)
        QUORV_CKR(CKR_USER_NOT_LOGGED_IN)
        QUORV_CKR(CKR_USER_PIN_NOT_INITIALIZED)
        QUORV_CKR(CKR_USER_TYPE_INVALID)
        QUORV_CKR(CKR_USER_ANOTHER_ALREADY_LOGGED_IN)
        QUORV_CKR(CKR_USER_TOO_MANY_TYPES)
        QUORV_CKR(CKR_DATA_INVALID)
        QUORV_CKR(CKR_DATA_LEN_RANGE)
        QUORV_CKR(CKR_BUFFER_TOO_SMALL)
        QUORV_CKR(CKR_CRYPTOKI_NOT_INITIALIZED)
        QUORV_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED)
        QUORV_CKR(CKR_TEMPLATE_INCOMPLETE)
        QUORV_CKR(CKR_TEMPLATE_INCONSISTENT)
#undef QUORV_CKR
        default:
            return fmt::format("0x{:08x}", static_cast<unsigned long>(rv));
    }
}

std::string ck_error(std::string_view function, CK_RV rv) {
    return fmt::format("{}: {}", function, ck_name(rv));
}

Library::Library(std::string path, void* handle, CK_FUNCTION_LIST* functions, bool initialised_here)
    : path_(std::move(path)), handle_(handle), functions_(functions), initialised_here_(initialised_here) {}

Library::~Library() {
    // Take the function list out first: nothing may use it once the release has begun.
    CK_FUNCTION_LIST* functions = std::exchange(functions_, nullptr);
    // A library somebody else in this process had initialised is left initialised for them.
    if (functions != nullptr && initialised_here_) {
        if (functions->C_Finalize == nullptr) {
            QLOG_INFO(kLogTarget, "PKCS#11: C_Finalize: the provider has no C_Finalize");
        } else if (const CK_RV rv = functions->C_Finalize(nullptr); rv != CKR_OK) {
            QLOG_INFO(kLogTarget, "PKCS#11: C_Finalize: {}", ck_name(rv));
        }
    }
    if (handle_ != nullptr) dlclose(handle_);
}

Provider::Impl::~Impl() {
    if (!library) return;  // never registered: the library did not open
    for (const auto& token : tokens) {
        const std::lock_guard lock(token->mutex);
        library->functions().C_CloseSession(token->session);
    }
    tokens.clear();
    library.reset();
    // The last load of the path finalises and closes the library, under the registry's lock.
    auto& reg = registry();
    const std::lock_guard lock(reg.mutex);
    const auto found = reg.libraries.find(path);
    if (found != reg.libraries.end() && --found->second.users == 0) reg.libraries.erase(found);
}

Provider::Provider(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Provider::~Provider() = default;
const std::string& Provider::path() const {
    return impl_->path;
}
bool Provider::interactive() const {
    return impl_->interactive;
}
std::size_t Provider::token_count() const {
    return impl_->tokens.size();
}
TokenState& Provider::token(std::size_t index) {
    return impl_->tokens.at(index)->state;
}

Result<ProviderPtr> load_provider(const std::string& path, bool interactive) {
    auto impl = std::make_unique<Provider::Impl>();
    impl->path = path;
    impl->interactive = interactive;
    {
        auto& reg = registry();
        const std::lock_guard lock(reg.mutex);
        auto found = reg.libraries.find(path);
        if (found == reg.libraries.end()) {
            auto opened = open_library(path);
            if (!opened) return std::move(opened).error();
            found = reg.libraries.emplace(path, Registry::Entry{std::move(*opened), 0}).first;
        }
        // From here on the load counts as a user, also when it fails below: its release undoes it.
        impl->library = found->second.library;
        ++found->second.users;
    }
    CK_FUNCTION_LIST& f = impl->library->functions();

    CK_ULONG count = 0;
    CK_RV rv = f.C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots;
    if (rv == CKR_OK && count > 0) {
        slots.resize(count);
        rv = f.C_GetSlotList(CK_TRUE, slots.data(), &count);
        slots.resize(std::min<CK_ULONG>(count, slots.size()));
    }
    if (rv != CKR_OK)
        return make_error(fmt::format("C_GetSlotList failed: {}", ck_error("C_GetSlotList", rv)));
    if (slots.empty()) return make_error(fmt::format("provider {} returned no slots", path));

    for (const CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        rv = f.C_GetTokenInfo(slot, &info);
        if (rv != CKR_OK) {
            QLOG_INFO(kLogTarget, "PKCS#11: C_GetTokenInfo for slot {} failed: {}", slot,
                      ck_error("C_GetTokenInfo", rv));
            continue;
        }
        if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) {
            QLOG_INFO(kLogTarget, "PKCS#11: ignoring uninitialised token in slot {}", slot);
            continue;
        }
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        rv = f.C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
        if (rv != CKR_OK) {
            QLOG_INFO(kLogTarget, "PKCS#11: C_OpenSession failed: {}", ck_error("C_OpenSession", rv));
            continue;
        }
        auto token = std::make_unique<TokenSession>();
        token->state.label = trimmed_label(info.label);
        token->state.login_required = (info.flags & CKF_LOGIN_REQUIRED) != 0;
        token->state.protected_authentication_path = (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
        token->slot = slot;
        token->session = session;
        impl->tokens.push_back(std::move(token));
    }
    return std::make_shared<Provider>(std::move(impl));
}

}  // namespace quorv::ssh::pkcs11
