// What the Ansible command tests share: the project areas' fixture with the Ansible switch on, and
// file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "peers/process.hpp"
#include "project_commands.hpp"

namespace quorv::ansible_test {

inline constexpr const char* kSwitchOff =
    "Ansible is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

// The whole file, and a new file with its folders.
using testpeers::read_file;
inline void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using sessions::testing::quoted;

class AnsibleCommands : public sessions::testing::ProjectCommands {
  public:
    AnsibleCommands() : ProjectCommands("ansible") {}

    void switch_ansible(bool on) { switch_area(on); }
    static std::string pid(const std::string& id) { return R"({"projectId":)" + quoted(id); }
};

}  // namespace quorv::ansible_test
