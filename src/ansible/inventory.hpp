// The INI inventory written from a project's hosts and groups: "[all]" for the hosts without a
// group, then each declared group (its hosts, its ":vars" and its ":children" sections), then the
// groups that only hosts name, in the order they are first named. Every line ends with a line
// feed and every section with an empty line. A value that is one plain word (letters, digits and
// "_ . / @ % : = -") is written bare, for Ansible to type as it types bare INI values (8080 is a
// number); every other value is written as a Python text literal, which Ansible's INI reader reads
// back as exactly that text (on a host line inside double quotes, since the line is split like
// shell words first). Host and group variables come in name order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ansible/records.hpp"

namespace quorv::ansible {

// "name[ ansible_host=..][ ansible_port=..][ ansible_user=..][ key=value...]\n"
std::string format_inventory_host(const AnsibleInventoryHost& host);

// The whole inventory text; empty for no hosts and no groups.
std::string generate_inventory(const std::vector<AnsibleInventoryHost>& hosts,
                               const std::vector<AnsibleInventoryGroup>& groups);

// Why the lists may not be stored: a variable name that is not Ansible's (ASCII letters, digits
// and "_", not starting with a digit), a name or value holding a carriage return or a line feed would
// make lines of its own in the inventory text, and a name, host or user holding a blank or "="
// would add variables to its line. Host names are held to what Ansible's INI reader takes as one
// name (no "[ ] # ;", quote, backslash or control character), group names (of hosts, groups and
// children) to what Ansible reads as a group (letters, digits, "_", "-" and ".", not starting with
// "-" or "."), and values
// may hold no control character. The sentence names the name. None when they may.
std::optional<std::string> inventory_line_break_fault(const std::vector<AnsibleInventoryHost>& hosts,
                                                      const std::vector<AnsibleInventoryGroup>& groups);

}  // namespace quorv::ansible
