// The one sentence a user sees for a MySQL/MariaDB (or PostgreSQL) driver error, and the longer
// advice for a server that asks for a login method the driver cannot perform.
#pragma once

#include <string>
#include <string_view>

namespace quorv::db {

enum class DriverErrorKind {
    server,           // the database server answered with an error
    acquire_timeout,  // the pool had no connection within its acquire time-out
    other,            // the driver's own failure (I/O, a missing plugin, a bad answer)
};

struct DriverError {
    DriverErrorKind kind = DriverErrorKind::other;
    // The driver's display text of the error.
    std::string display;
    // The server's own message, without code or prefix (kind server only).
    std::string server_message;
};

// The sentence for `error`. A login method the driver lacks or refuses ("unknown authentication
// plugin: X", or Connector/C's "Plugin X could not be loaded: ..." and "Authentication plugin 'X'
// couldn't be found in restricted_auth plugin list.") names the method and what to do about it;
// a server error is the server's message alone; a pool time-out is "Timed out connecting to the
// server"; anything else is the display text unchanged.
std::string auth_error_text(const DriverError& error);

// The plugin name that a driver's error text reports as unusable, or empty when it reports none.
std::string unusable_plugin_name(std::string_view display);

}  // namespace quorv::db
