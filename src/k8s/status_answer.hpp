// The API server's Status objects as the client reads them: the body of a failure answer, and the
// final Status a command's WebSocket carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::k8s {

inline constexpr std::string_view kApiDomain = "k8s_api";

// The error of a failure answer (status 400 to 599) from its body: "{message} ({code})" from a
// Status object, or the body and the HTTP status when the body is not one.
Error status_error(unsigned http_status, std::string_view body);

// The message of a command's final Status when it says "Failure" (empty when it has none);
// nothing for any other Status, or for text that is not a JSON object.
std::optional<std::string> exec_status_failure(std::string_view status_text);

}  // namespace quorv::k8s
