// The pure pieces of the Platform API client: the group choice, the texts for unexpected statuses,
// and the path segments built from the user's texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorv::vault::turso_api {

// The group a new database goes into, and whether it must be created first.
struct GroupChoice {
    std::string name;
    bool create = false;
    bool operator==(const GroupChoice&) const = default;
};

// The wanted group when the list holds it (case counts); for "default", the first listed group;
// otherwise the wanted group, to be created.
GroupChoice pick_group(const std::vector<std::string>& names, std::string_view wanted);

// "401 Unauthorized"; "599 <unknown status code>" for a code without a standard reason phrase.
std::string status_text(long status);

// The message for an unexpected status: the refused token (401, 403), the unknown organization
// (404, naming `org`), or the status and the body for any other.
std::string turso_error_message(long status, std::string_view body, std::string_view org);

// `text` as one path segment: every byte but letters, digits, "-", "_", "." and "~" is
// percent-encoded, and so are the dots of a segment made only of dots.
std::string path_segment(std::string_view text);

}  // namespace quorv::vault::turso_api
