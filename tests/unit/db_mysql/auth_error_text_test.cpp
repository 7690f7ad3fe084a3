// The sentence for a driver error: the advice for a login method the driver lacks (by the plugin
// named in the error's text), the server's message alone, the pool's time-out, anything else as is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mysql/auth_error_text.hpp"

namespace auth_error_text_test {

using namespace quorv::db;

std::string advice(const std::string& method, const std::string& plugin) {
    const std::string gap(14, ' ');
    return "The server offered " + method + " (" + plugin +
           "), which Quorv cannot use. If this account also has a password," + gap +
           "enter it and the server will accept that instead. If it has none, connect as a user that does," +
           gap +
           "e.g. CREATE USER 'quorv'@'localhost' IDENTIFIED BY '\xe2\x80\xa6'; and GRANT it what it needs.";
}

struct Case {
    DriverErrorKind kind;
    std::string display;
    std::string server_message;
    std::string expected;
};

TEST(AuthErrorText, MakesOneSentencePerKindOfError) {
    const std::string pam = "PAM";
    const std::string system = "the server's own system accounts (unix_socket)";
    const std::vector<Case> cases{
        {DriverErrorKind::other, "unknown authentication plugin: auth_gssapi_client", "",
         advice("Windows or Kerberos sign-in (GSSAPI)", "auth_gssapi_client")},
        {DriverErrorKind::other, "unknown authentication plugin: dialog", "", advice(pam, "dialog")},
        {DriverErrorKind::other, "unknown authentication plugin: auth_pam", "", advice(pam, "auth_pam")},
        {DriverErrorKind::other, "unknown authentication plugin: auth_socket", "",
         advice(system, "auth_socket")},
        {DriverErrorKind::other, "unknown authentication plugin: unix_socket", "",
         advice(system, "unix_socket")},
        {DriverErrorKind::other, "unknown authentication plugin: client_ed25519", "",
         advice("ed25519 keys", "client_ed25519")},
        // Only the first word names the plugin; any Unicode white space ends it.
        {DriverErrorKind::other, "unknown authentication plugin: fancy_auth and more text", "",
         advice("a method Quorv does not support", "fancy_auth")},
        {DriverErrorKind::other, "unknown authentication plugin: \xe2\x80\x83 odd\xc2\xa0rest", "",
         advice("a method Quorv does not support", "odd")},
        // What follows is cut at a second occurrence; no word at all: the whole remainder.
        {DriverErrorKind::other, "x unknown authentication plugin: a unknown authentication plugin: b", "",
         advice("a method Quorv does not support", "a")},
        {DriverErrorKind::other, "unknown authentication plugin:  ", "",
         advice("a method Quorv does not support", " ")},
        // Connector/C's own text for a plugin it cannot load, which arrives with a server's code.
        {DriverErrorKind::server,
         "Plugin auth_gssapi_client could not be loaded: /usr/lib/x86_64-linux-gnu/libmariadb3/plugin/"
         "auth_gssapi_client.so: cannot open shared object file: No such file or directory",
         "", advice("Windows or Kerberos sign-in (GSSAPI)", "auth_gssapi_client")},
        {DriverErrorKind::other, "Plugin dialog could not be loaded: not allowed", "", advice(pam, "dialog")},
        // And for a method outside the connection's allowed list.
        {DriverErrorKind::other,
         "Authentication plugin 'dialog' couldn't be found in restricted_auth plugin list.", "",
         advice(pam, "dialog")},
        {DriverErrorKind::other,
         "Authentication plugin 'mysql_clear_password' couldn't be found in restricted_auth plugin list.", "",
         advice("a method Quorv does not support", "mysql_clear_password")},
        // Server errors: the message alone; the pool's time-out; the rest unchanged.
        {DriverErrorKind::server, "1045 (28000): Access denied for user 'u'@'h' (using password: YES)",
         "Access denied for user 'u'@'h' (using password: YES)",
         "Access denied for user 'u'@'h' (using password: YES)"},
        {DriverErrorKind::acquire_timeout, "pool timed out while waiting for an open connection", "",
         "Timed out connecting to the server"},
        {DriverErrorKind::other, "Unknown server host 'nowhere.invalid' (-2)", "",
         "Unknown server host 'nowhere.invalid' (-2)"},
        {DriverErrorKind::other, "Plugin loading is a phrase, not an error", "",
         "Plugin loading is a phrase, not an error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(auth_error_text({.kind = c.kind, .display = c.display, .server_message = c.server_message}),
                  c.expected);
    }
}

}  // namespace auth_error_text_test
