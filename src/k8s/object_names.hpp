// What may stand as the name of one object or of a namespace in a request path. The API server
// decodes a path and drops slashes at its ends before it routes, so a name holding "/" or "%", or
// "." or "..", reaches another object, the level above or the whole collection (where a DELETE
// removes every object). Only names that the server itself could have given an object pass.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "k8s/kinds.hpp"

namespace quorv::k8s {

// A name of one object of `api`'s kind: not empty, not "." or "..", no "/", "%", blank or control
// character (the server's rule for a path segment), and within the kind's naming rule: a DNS
// label for a Namespace, a DNS subdomain for every other kind. Each refusal names the value and
// begins "Nothing was sent.".
Status check_object_name(const KindApi& api, std::string_view name);

// A namespace: a DNS label (lower-case letters, digits and "-", at most 63 characters, a letter
// or digit at both ends).
Status check_namespace(std::string_view ns);

bool is_dns_label(std::string_view text);
bool is_dns_subdomain(std::string_view text);

}  // namespace quorv::k8s
