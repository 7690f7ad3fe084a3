#include "ansible/scaffold.hpp"

#include <filesystem>
#include <system_error>

#include "ansible/files.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;

namespace {

// Writes `text` as the new file `name` of `dir` unless something of that name is there (a file, a
// folder or a link): created exclusively, so an existing one is never opened.
Status write_if_missing(const fs::path& dir, std::string_view name, std::string_view text) {
    const fs::path target = dir / std::string(name);
    std::error_code ec;
    (void)fs::symlink_status(target, ec);
    if (!ec) return ok_status();
    Status written = write_new_file(target, text);
    if (!written)
        return make_error(Errc::io, "Failed to write " + std::string(name) + ": " + written.error().message);
    return ok_status();
}

}  // namespace

std::string site_yml_text(std::string_view name) {
    std::string out = "---\n# Ansible project: ";
    out += name;
    out +=
        "\n# Main playbook\n\n- name: Configure all hosts\n  hosts: all\n  become: true\n  tasks:\n"
        "    - name: Ping all hosts\n      ansible.builtin.ping:\n";
    return out;
}

std::string_view inventory_ini_text() {
    return "# Ansible inventory file\n# Add your hosts and groups below\n\n[all]\n"
           "# host1 ansible_host=192.168.1.10 ansible_user=admin\n";
}

Status write_ansible_scaffold(const std::string& path, std::string_view name) {
    const fs::path dir = path.empty() ? fs::path(".") : fs::path(path);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec && !fs::is_directory(dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return make_error(Errc::io, "Failed to create directory: " + io_error_text(ec));
    QUORV_CHECK(write_if_missing(dir, "site.yml", site_yml_text(name)));
    return write_if_missing(dir, "inventory.ini", inventory_ini_text());
}

}  // namespace quorv::ansible
