// A provider library opened and initialised once per path while any load of that path holds it,
// and the state of one load: a session per usable token, each behind its own lock.
#pragma once

#include <p11-kit/pkcs11.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/pkcs11/pkcs11.hpp"

namespace quorv::ssh::pkcs11 {

// A PKCS#11 result as the logs and sentences show it: "{function}: CKR_NAME".
std::string ck_error(std::string_view function, CK_RV rv);
// The CKR_ name of a result ("CKR_PIN_INCORRECT"), or its hexadecimal value.
std::string ck_name(CK_RV rv);

// The handles of every object matching `query` on `session`; the error names the failing call.
Result<std::vector<CK_OBJECT_HANDLE>> find_objects(CK_FUNCTION_LIST& f, CK_SESSION_HANDLE session,
                                                   std::span<CK_ATTRIBUTE> query);

class Library {
  public:
    Library(std::string path, void* handle, CK_FUNCTION_LIST* functions, bool initialised_here);
    // Finalises the library once (when this load initialised it) and closes the handle.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    CK_FUNCTION_LIST& functions() const { return *functions_; }

  private:
    std::string path_;
    void* handle_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;  // absent once released
    bool initialised_here_ = false;
};

struct TokenSession {
    TokenState state;
    CK_SLOT_ID slot = 0;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    std::mutex mutex;  // held for every whole operation on `session`
};

struct Provider::Impl {
    std::shared_ptr<Library> library;
    std::string path;
    bool interactive = false;
    std::vector<std::unique_ptr<TokenSession>> tokens;

    ~Impl();
};

}  // namespace quorv::ssh::pkcs11
