// Every log line of the test process, from any thread, from the first use on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::ssh::flow::test {

class LogCapture {
  public:
    static LogCapture& get();
    void clear();
    std::vector<std::string> lines() const;
    // Lines holding `text`.
    std::size_t count(std::string_view text) const;
};

}  // namespace quorv::ssh::flow::test
