// A small PKCS#11 module for the provider tests (see fake_module_control.hpp).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_module_control.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
using Object = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

struct State {
    std::mutex mutex;
    std::map<std::string, long> knobs;
    std::map<std::string, long> records;
    std::vector<Object> objects;
    std::string last_pin;
    std::string events;
    // Find state per session (one session per slot is enough here).
    std::vector<CK_OBJECT_HANDLE> found;
    std::size_t found_next = 0;
    bool logged_in = false;
    bool initialised = false;

    long knob(const std::string& name, long fallback = 0) {
        const auto it = knobs.find(name);
        return it == knobs.end() ? fallback : it->second;
    }
};

State& state() {
    static State s;
    return s;
}

constexpr CK_SLOT_ID kFirstSlot = 7;

bool matches(const Object& object, CK_ATTRIBUTE_PTR query, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto it = object.find(query[i].type);
        if (it == object.end()) return false;
        const auto* value = static_cast<const unsigned char*>(query[i].pValue);
        if (it->second.size() != query[i].ulValueLen) return false;
        if (!std::equal(it->second.begin(), it->second.end(), value)) return false;
    }
    return true;
}

CK_RV initialize(CK_VOID_PTR) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    ++s.records["initialize_calls"];
    if (const auto rv = static_cast<CK_RV>(s.knob("initialize_rv")); rv != CKR_OK) return rv;
    if (s.initialised) {
        ++s.records["initialize_while_initialised"];
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    s.initialised = true;
    return CKR_OK;
}

CK_RV finalize(CK_VOID_PTR) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    ++s.records["finalize_calls"];
    if (const auto rv = static_cast<CK_RV>(s.knob("finalize_rv")); rv != CKR_OK) return rv;
    if (!s.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
    s.initialised = false;
    return CKR_OK;
}

CK_RV get_slot_list(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    const auto slots = static_cast<CK_ULONG>(s.knob("slots", 1));
    if (list == nullptr) {
        *count = slots;
        return CKR_OK;
    }
    if (*count < slots) return CKR_BUFFER_TOO_SMALL;
    for (CK_ULONG i = 0; i < slots; ++i) list[i] = kFirstSlot + i;
    *count = slots;
    return CKR_OK;
}

CK_RV get_token_info(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    std::memset(info, ' ', sizeof(*info));
    const std::string label = "fake token " + std::to_string(slot - kFirstSlot);
    std::memcpy(info->label, label.data(), label.size());
    info->flags = static_cast<CK_FLAGS>(s.knob("token_flags", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED));
    if (slot == kFirstSlot && s.knob("uninitialised_slot") != 0) info->flags &= ~CKF_TOKEN_INITIALIZED;
    return CKR_OK;
}

CK_RV open_session(CK_SLOT_ID slot, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
    *session = 100 + slot;
    return CKR_OK;
}

CK_RV close_session(CK_SESSION_HANDLE) {
    return CKR_OK;
}

CK_RV get_session_info(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    std::memset(info, 0, sizeof(*info));
    info->state =
        (s.logged_in || s.knob("session_logged_in") != 0) ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
    return CKR_OK;
}

CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    ++s.records["login_calls"];
    s.records["login_user"] = static_cast<long>(user);
    s.records["login_pin_null"] = pin == nullptr ? 1 : 0;
    s.last_pin = pin == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(pin), length);
    s.events += "Login(" + std::to_string(user) + ") ";
    const auto rv = static_cast<CK_RV>(s.knob("login_rv"));
    if (rv == CKR_OK) s.logged_in = true;
    return rv;
}

CK_RV find_objects_init(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR query, CK_ULONG count) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    s.found.clear();
    s.found_next = 0;
    if (s.knob("objects_need_login") != 0 && !s.logged_in) return CKR_OK;
    for (std::size_t i = 0; i < s.objects.size(); ++i) {
        if (matches(s.objects[i], query, count)) s.found.push_back(i + 1);
    }
    return CKR_OK;
}

CK_RV find_objects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR out, CK_ULONG max, CK_ULONG_PTR count) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    *count = 0;
    while (*count < max && s.found_next < s.found.size()) out[(*count)++] = s.found[s.found_next++];
    return CKR_OK;
}

CK_RV find_objects_final(CK_SESSION_HANDLE) {
    return CKR_OK;
}

CK_RV get_attribute_value(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR query,
                          CK_ULONG count) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    if (handle == 0 || handle > s.objects.size()) return CKR_OBJECT_HANDLE_INVALID;
    const Object& object = s.objects[handle - 1];
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto it = object.find(query[i].type);
        if (it == object.end()) {
            query[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
            continue;
        }
        if (query[i].pValue != nullptr) {
            if (query[i].ulValueLen < it->second.size()) {
                query[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
                rv = CKR_BUFFER_TOO_SMALL;
                continue;
            }
            std::memcpy(query[i].pValue, it->second.data(), it->second.size());
        }
        query[i].ulValueLen = it->second.size();
    }
    return rv;
}

CK_RV sign_init(CK_SESSION_HANDLE, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    s.records["sign_mechanism"] = static_cast<long>(mechanism->mechanism);
    s.events += "SignInit ";
    return CKR_OK;
}

CK_RV sign(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR signature, CK_ULONG_PTR length) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    ++s.records["sign_calls"];
    s.records["sign_capacity"] = signature == nullptr ? -1 : static_cast<long>(*length);
    s.events += "Sign ";
    if (const auto rv = static_cast<CK_RV>(s.knob("sign_rv")); rv != CKR_OK) return rv;
    const long wanted = s.knob("sign_length", -1);
    const CK_ULONG written = wanted < 0 ? *length : static_cast<CK_ULONG>(wanted);
    if (signature != nullptr) {
        for (CK_ULONG i = 0; i < std::min(written, *length); ++i)
            signature[i] = static_cast<CK_BYTE>(0x81 + i);
    }
    *length = written;
    return CKR_OK;
}

CK_FUNCTION_LIST functions() {
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = initialize;
    list.C_Finalize = finalize;
    list.C_GetSlotList = get_slot_list;
    list.C_GetTokenInfo = get_token_info;
    list.C_OpenSession = open_session;
    list.C_CloseSession = close_session;
    list.C_GetSessionInfo = get_session_info;
    list.C_Login = login;
    list.C_FindObjectsInit = find_objects_init;
    list.C_FindObjects = find_objects;
    list.C_FindObjectsFinal = find_objects_final;
    list.C_GetAttributeValue = get_attribute_value;
    list.C_SignInit = sign_init;
    list.C_Sign = sign;
    return list;
}

CK_FUNCTION_LIST g_list;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR out) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    g_list = functions();
    if (s.knob("null_sign") != 0) g_list.C_Sign = nullptr;
    if (s.knob("no_finalize") != 0) g_list.C_Finalize = nullptr;
    *out = &g_list;
    return CKR_OK;
}

__attribute__((visibility("default"))) void fake_p11_reset() {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    s.knobs.clear();
    s.records.clear();
    s.objects.clear();
    s.last_pin.clear();
    s.events.clear();
    s.logged_in = false;
    s.initialised = false;
}

__attribute__((visibility("default"))) void fake_p11_set(const char* knob, long value) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    s.knobs[knob] = value;
}

__attribute__((visibility("default"))) long fake_p11_get(const char* record) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    return s.records[record];
}

__attribute__((visibility("default"))) const char* fake_p11_last_pin() {
    return state().last_pin.c_str();
}

__attribute__((visibility("default"))) const char* fake_p11_events() {
    return state().events.c_str();
}

__attribute__((visibility("default"))) void fake_p11_add_object(const CK_ATTRIBUTE* attributes,
                                                                unsigned long count) {
    auto& s = state();
    const std::lock_guard lock(s.mutex);
    Object object;
    for (unsigned long i = 0; i < count; ++i) {
        const auto* value = static_cast<const unsigned char*>(attributes[i].pValue);
        object[attributes[i].type] = Bytes(value, value + attributes[i].ulValueLen);
    }
    s.objects.push_back(std::move(object));
}
}
