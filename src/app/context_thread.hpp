// Runs one piece of start-up work on a named thread with a large stack and waits for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace quorv::app {

inline constexpr std::size_t kContextStackSize = 0x800000;  // 8 MiB

// Runs `work` on a new thread named `name` with a stack of `stack_size` bytes and joins it.
// Fails with "unable to create thread with 8MiB stack" when the thread cannot be created.
Status run_on_big_stack(const std::string& name, std::function<void()> work,
                        std::size_t stack_size = kContextStackSize);

}  // namespace quorv::app
