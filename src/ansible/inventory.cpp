#include "ansible/inventory.hpp"

#include <algorithm>
#include <map>
#include <string_view>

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

// A host line's value as Ansible's INI reader reads it back: the line is split like a shell's
// words (a '#' outside quotes starts a comment), so a value holding a blank, a quote, '#' or '\\'
// goes in double quotes with '"' and '\\' escaped.
std::string host_value(std::string_view value) {
    if (value.find_first_of(" \t\"'#\\") == std::string_view::npos) return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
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
                out += value;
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
        for (const auto& [name, value] : host.variables)
            if (splits_word(name)) return word_fault("variable names", owner);
    }
    for (const AnsibleInventoryGroup& group : groups) {
        const std::string owner = "group " + group.name;
        if (splits_word(group.name)) return word_fault("group names", "a group");
        for (const std::string& child : group.children)
            if (splits_word(child)) return word_fault("group names", owner);
        for (const auto& [name, value] : group.variables)
            if (splits_word(name)) return word_fault("variable names", owner);
    }
    return std::nullopt;
}

}  // namespace quorv::ansible
