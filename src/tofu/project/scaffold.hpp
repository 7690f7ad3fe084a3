// The directory of a new project and its starter main.tf.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::tofu {

// The starter main.tf of a project called `name`: a comment naming it and a terraform block
// requiring OpenTofu ">= 1.6.0".
std::string scaffold_text(std::string_view name);

// Creates `path` with its missing parents ("Failed to create directory: {}") and writes main.tf
// there unless something of that name exists ("Failed to write main.tf: {}").
Status write_tofu_scaffold(const std::string& path, std::string_view name);

}  // namespace quorv::tofu
