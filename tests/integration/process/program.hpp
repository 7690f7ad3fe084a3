// The real program as a child process for tests: `quorv --headless` with a chosen environment,
// its page address read from its standard output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorv::test {

class Program {
  public:
    // Variables mapped to nothing are removed from the child's environment.
    using Environment = std::map<std::string, std::optional<std::string>>;

    Program(const Environment& env, const std::vector<std::string>& args,
            const std::filesystem::path& stderr_file);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The page address once it was printed, or nothing when the program ended first or the
    // limit passed.
    std::optional<std::string> wait_for_address(std::chrono::milliseconds limit);
    // The wait status once it ended within the limit.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    bool running();
    // Everything it wrote on its standard output until it closed it, or what came within the limit.
    std::string output_until_closed(std::chrono::milliseconds limit);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<int> status_;
};

}  // namespace quorv::test
