/*
 * Checks the texts of a RemoteApp launch and returns the first problem found as an error, or an ok
 * status. The launch check runs the single-text check over the program, the working folder and the
 * arguments in turn, and a refusal leaves the later texts unexamined.
 */
#include "records/remote_app_text.hpp"

#include <string>

#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace quorv::records {

Status check_remote_app_text(std::string_view what, std::string_view text, std::size_t limit, bool required) {
    const std::string name(what);
    if (!text::is_valid_utf8(text))
        return make_error(Errc::invalid_argument, "RAIL client request: " + name + " is not UTF-8");
    // Measured only once the UTF-8 is known to be valid. A character beyond U+FFFF counts as two
    // units.
    const std::size_t units = text::utf16_length(text);
    if (required && units == 0)
        return make_error(Errc::invalid_argument, "RAIL client request: " + name + " is empty");
    // The limit itself is allowed: with 260, a text of 260 units passes and one of 261 fails.
    if (units > limit)
        return make_error(Errc::invalid_argument, "RAIL client request: " + name + " is longer than " +
                                                      std::to_string(limit) + " characters");
    return ok_status();
}

Status check_remote_app_launch(std::string_view program, std::string_view working_dir,
                               std::string_view arguments) {
    if (Status s = check_remote_app_text("the program", program, kRemoteAppPathUnits, true); !s) return s;
    if (Status s = check_remote_app_text("the working folder", working_dir, kRemoteAppPathUnits, false); !s)
        return s;
    return check_remote_app_text("the argument text", arguments, kRemoteAppArgumentUnits, false);
}

}  // namespace quorv::records
