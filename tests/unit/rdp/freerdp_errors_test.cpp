// What a failed CredSSP step says, by FreeRDP's last error.
#include <gtest/gtest.h>

#include <freerdp/error.h>

#include "rdp/freerdp_errors.hpp"

namespace quorv::rdp {
namespace {

// Five codes, the failed transport among them, share one sentence. A locked account and an expired
// password keep the text of error_description, since typing the password again would not help
// there.
TEST(CredsspErrorDescription, RefusedCredentialsSayTheyWereNotAccepted) {
    struct Case {
        std::uint32_t code;
        bool not_accepted;
    };
    for (const Case& c :
         {Case{FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, true}, Case{FREERDP_ERROR_AUTHENTICATION_FAILED, true},
          Case{FREERDP_ERROR_CONNECT_LOGON_FAILURE, true}, Case{FREERDP_ERROR_CONNECT_WRONG_PASSWORD, true},
          Case{FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS, true},
          Case{FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT, false},
          Case{FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED, false}}) {
        // Names the code in a failure message, as several rows expect the same text.
        SCOPED_TRACE(c.code);
        const std::string text = credssp_error_description(c.code);
        if (c.not_accepted)
            EXPECT_EQ(text, "the user name or password was not accepted");
        else
            EXPECT_EQ(text, error_description(c.code));
    }
}

}  // namespace
}  // namespace quorv::rdp
