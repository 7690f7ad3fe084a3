// Every log line of the test process, from any thread, from the first use on. The capture is
// installed as the process's log subscriber by the first call to `get`, at that call's level.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::test {

class LogCapture {
  public:
    // `level`: the least level captured ("trace", "debug", ...); only the first call's counts.
    static LogCapture& get(std::string_view level = "debug");
    void clear();
    std::vector<std::string> lines() const;
    // Lines holding `text`.
    std::size_t count(std::string_view text) const;
    // Lines holding every one of `parts`.
    std::size_t count(std::initializer_list<std::string_view> parts) const;
    // Index of the first line holding `text` at or after `from`, or npos.
    std::size_t find(std::string_view text, std::size_t from = 0) const;
};

}  // namespace quorv::test
