#include "ansible/inventory.hpp"

#include <algorithm>
#include <map>
#include <string_view>

#include "text/rules.hpp"

namespace quorv::ansible {

namespace {

bool breaks_line(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string fault(std::string_view what, std::string_view owner) {
    return "Inventory " + std::string(what) + " may not contain line breaks: " + std::string(owner);
}

// A name, host or user with a blank or "=" would be read as another variable of the line.
bool splits_word(std::string_view text) {
    return text.find_first_of(" \t=") != std::string_view::npos;
}

std::string word_fault(std::string_view what, std::string_view owner) {
    return "Inventory " + std::string(what) + " may not contain spaces or \"=\": " + std::string(owner);
}

// A word that the INI reader leaves for Ansible to type as it types every bare value: text, or a
// Python literal such as 8080, 1.5, True or None, which it reads as that value. Nothing in it is a
// blank, a quote, a comment sign, a backslash, a brace or bracket, "," (a tuple) or "+" (a complex
// number). The empty value is written as nothing after the "=", which Ansible reads as empty text.
bool bare_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./@%:=-").find(c) != std::string_view::npos;
    });
}

// A value as a Python text literal, which the INI reader's literal evaluation reads back as exactly
// that text: between apostrophes, '\\' and "'" escaped (control characters are refused before).
std::string python_text(std::string_view value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

// A `:vars` line's value: the reader takes what follows the first "=", trimmed, and evaluates it.
std::string vars_value(std::string_view value) {
    return bare_value(value) ? std::string(value) : python_text(value);
}

// A host line's value: the line is split like a shell's words first ('#' outside quotes starting a
// comment), so the literal goes in double quotes with '"' and '\\' escaped.
std::string host_value(std::string_view value) {
    if (bare_value(value)) return std::string(value);
    std::string quoted = "\"";
    for (const char c : python_text(value)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// A variable name as Ansible takes one: ASCII letters, digits and "_", not starting with a digit.
bool variable_name(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// What Ansible's INI reader takes as one host name: no blank, no "=" (checked above), no section
// or range brackets, no comment sign, no quote or backslash (the line is split like shell words),
// and nothing that breaks or colours a line.
bool one_host_name(std::string_view name) {
    return !name.empty() && name.find_first_of("[]#;\"'\\") == std::string_view::npos &&
           !text::breaks_one_line(name);
}

// A group name as Ansible reads one: letters, digits, "_", "-" and "." (Ansible warns about the
// last two but keeps them, and the page makes them from session folders), not starting with "-"
// or ".". Anything else is read as another section (":children", ":vars"), cut at "]", or taken as
// a pattern operator ("," "&" "!" "*") where the group is named.
bool group_name(std::string_view name) {
    if (name.empty() || name.front() == '-' || name.front() == '.' || text::breaks_one_line(name))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
    });
}

std::string quoted_name(std::string_view name) {
    return "\"" + text::shown_in_message(name) + "\"";
}

std::string host_name_fault(std::string_view name) {
    if (name.empty()) return "Inventory host names may not be empty";
    return "Inventory host name " + quoted_name(name) +
           " is not one name to Ansible: it may not contain [ ] # ; quotes, backslashes or control "
           "characters";
}

std::string group_name_fault(std::string_view name) {
    return "Inventory group name " + quoted_name(name) +
           " is not a group name to Ansible: use letters, digits, \"_\", \"-\" and \".\", not starting with "
           "\"-\" or "
           "\".\"";
}

std::string variable_name_fault(std::string_view name, std::string_view owner) {
    return "Inventory variable name " + quoted_name(name) + " of " + std::string(owner) +
           " is not a variable name to Ansible: use letters, digits and \"_\", not starting with a digit";
}

// The first variable name of the lists that Ansible would not take as one.
std::optional<std::string> variable_fault(const std::vector<AnsibleInventoryHost>& hosts,
                                          const std::vector<AnsibleInventoryGroup>& groups) {
    for (const AnsibleInventoryHost& host : hosts)
        for (const auto& [name, value] : host.variables)
            if (!variable_name(name))
                return variable_name_fault(name, "host " + text::shown_in_message(host.name));
    for (const AnsibleInventoryGroup& group : groups)
        for (const auto& [name, value] : group.variables)
            if (!variable_name(name))
                return variable_name_fault(name, "group " + text::shown_in_message(group.name));
    return std::nullopt;
}

std::string control_fault(std::string_view owner) {
    return "Inventory values may not contain control characters: " + std::string(owner);
}

// The names as Ansible reads them, and values without control characters.
std::optional<std::string> name_fault(const std::vector<AnsibleInventoryHost>& hosts,
                                      const std::vector<AnsibleInventoryGroup>& groups) {
    for (const AnsibleInventoryHost& host : hosts) {
        if (!one_host_name(host.name)) return host_name_fault(host.name);
        const std::string owner = "host " + host.name;
        for (const auto* value : {&host.ansibleHost, &host.ansibleUser})
            if (*value && text::breaks_one_line(**value)) return control_fault(owner);
        for (const std::string& group : host.groups)
            if (!group_name(group)) return group_name_fault(group);
        for (const auto& [name, value] : host.variables)
            if (text::breaks_one_line(name) || text::breaks_one_line(value)) return control_fault(owner);
    }
    for (const AnsibleInventoryGroup& group : groups) {
        if (!group_name(group.name)) return group_name_fault(group.name);
        for (const std::string& child : group.children)
            if (!group_name(child)) return group_name_fault(child);
        const std::string owner = "group " + group.name;
        for (const auto& [name, value] : group.variables)
            if (text::breaks_one_line(name) || text::breaks_one_line(value)) return control_fault(owner);
    }
    return std::nullopt;
}

}  // namespace

std::string format_inventory_host(const AnsibleInventoryHost& host) {
    std::string line = host.name;
    if (host.ansibleHost) line += " ansible_host=" + host_value(*host.ansibleHost);
    if (host.ansiblePort) line += " ansible_port=" + std::to_string(*host.ansiblePort);
    if (host.ansibleUser) line += " ansible_user=" + host_value(*host.ansibleUser);
    for (const auto& [name, value] : host.variables) {
        line += ' ';
        line += name;
        line += '=';
        line += host_value(value);
    }
    line += '\n';
    return line;
}

std::string generate_inventory(const std::vector<AnsibleInventoryHost>& hosts,
                               const std::vector<AnsibleInventoryGroup>& groups) {
    std::vector<const AnsibleInventoryHost*> ungrouped;
    std::map<std::string, std::vector<const AnsibleInventoryHost*>> members;
    std::vector<std::string> named;  // group names in the order hosts first name them
    for (const AnsibleInventoryHost& host : hosts) {
        if (host.groups.empty()) ungrouped.push_back(&host);
        for (const std::string& group : host.groups) {
            auto [it, made] = members.try_emplace(group);
            if (made) named.push_back(group);
            it->second.push_back(&host);
        }
    }
    auto host_lines = [&](std::string& out, const std::string& group) {
        auto found = members.find(group);
        if (found == members.end()) return;
        for (const AnsibleInventoryHost* host : found->second) out += format_inventory_host(*host);
    };
    std::string out;
    if (!ungrouped.empty()) {
        out += "[all]\n";
        for (const AnsibleInventoryHost* host : ungrouped) out += format_inventory_host(*host);
        out += '\n';
    }
    for (const AnsibleInventoryGroup& group : groups) {
        out += "[" + group.name + "]\n";
        host_lines(out, group.name);
        out += '\n';
        if (!group.variables.empty()) {
            out += "[" + group.name + ":vars]\n";
            for (const auto& [name, value] : group.variables) {
                out += name;
                out += '=';
                out += vars_value(value);
                out += '\n';
            }
            out += '\n';
        }
        if (!group.children.empty()) {
            out += "[" + group.name + ":children]\n";
            for (const std::string& child : group.children) out += child + "\n";
            out += '\n';
        }
    }
    for (const std::string& name : named) {
        const bool declared = std::any_of(groups.begin(), groups.end(),
                                          [&](const AnsibleInventoryGroup& g) { return g.name == name; });
        if (declared) continue;
        out += "[" + name + "]\n";
        host_lines(out, name);
        out += '\n';
    }
    return out;
}

std::optional<std::string> inventory_line_break_fault(const std::vector<AnsibleInventoryHost>& hosts,
                                                      const std::vector<AnsibleInventoryGroup>& groups) {
    if (auto fault = variable_fault(hosts, groups)) return fault;
    for (const AnsibleInventoryHost& host : hosts) {
        const std::string owner = "host " + host.name;
        if (breaks_line(host.name)) return fault("host names", "a host");
        for (const auto* value : {&host.ansibleHost, &host.ansibleUser})
            if (*value && breaks_line(**value)) return fault("values", owner);
        for (const std::string& group : host.groups)
            if (breaks_line(group)) return fault("group names", owner);
        for (const auto& [name, value] : host.variables)
            if (breaks_line(name) || breaks_line(value)) return fault("variables", owner);
    }
    for (const AnsibleInventoryGroup& group : groups) {
        const std::string owner = "group " + group.name;
        if (breaks_line(group.name)) return fault("group names", "a group");
        for (const std::string& child : group.children)
            if (breaks_line(child)) return fault("group names", owner);
        for (const auto& [name, value] : group.variables)
            if (breaks_line(name) || breaks_line(value)) return fault("variables", owner);
    }
    for (const AnsibleInventoryHost& host : hosts) {
        const std::string owner = "host " + host.name;
        if (splits_word(host.name)) return word_fault("host names", "a host");
        for (const auto* value : {&host.ansibleHost, &host.ansibleUser})
            if (*value && splits_word(**value)) return word_fault("hosts and users", owner);
        for (const std::string& group : host.groups)
            if (splits_word(group)) return word_fault("group names", owner);
    }
    for (const AnsibleInventoryGroup& group : groups) {
        const std::string owner = "group " + group.name;
        if (splits_word(group.name)) return word_fault("group names", "a group");
        for (const std::string& child : group.children)
            if (splits_word(child)) return word_fault("group names", owner);
    }
    return name_fault(hosts, groups);
}

}  // namespace quorv::ansible
