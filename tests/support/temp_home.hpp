// Test support: a private temporary folder per test, with HOME and the XDG folders
// pointed into it, so no test ever touches the real user's files.
#pragma once

#include <filesystem>
#include <string>

namespace quorv::test {

class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // $XDG_DATA_HOME/com.quorv.app
    std::filesystem::path data_dir() const;

  private:
    std::filesystem::path root_;
};

// Reads a whole file (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// Writes a whole file, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace quorv::test
