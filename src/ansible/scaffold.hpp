// The starter files of a new Ansible project: "site.yml" (one play that pings every host) and
// "inventory.ini" (an empty "[all]" group with a commented example), each written only when nothing
// of that name is there; nothing is ever overwritten.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::ansible {

// The "site.yml" text, the project's name in its first comment as given.
std::string site_yml_text(std::string_view name);
// The "inventory.ini" text (119 bytes).
std::string_view inventory_ini_text();

// Makes the folder (and its parents), then writes the missing starter files: "Failed to create
// directory: {}", "Failed to write site.yml: {}", "Failed to write inventory.ini: {}".
Status write_ansible_scaffold(const std::string& path, std::string_view name);

}  // namespace quorv::ansible
