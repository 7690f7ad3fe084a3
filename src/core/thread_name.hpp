// Thread names: the system-visible name (truncated to what the kernel keeps) and the full
// name kept per thread for log records and fault reports.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quorv {

namespace detail {
inline constexpr std::size_t kThreadNameCapacity = 128;
// A plain array, so the name can be read from a signal handler without allocating.
inline thread_local char thread_name_buffer[kThreadNameCapacity] = {};
}  // namespace detail

// Names the calling thread for log records and fault reports only: the system-visible name stays.
// For the process's first thread, whose system-visible name is the process's own ("quorv", what
// ps, top and pgrep show and find).
inline void set_thread_log_name(std::string_view name) {
    std::size_t n = name.size() < detail::kThreadNameCapacity ? name.size() : detail::kThreadNameCapacity - 1;
    std::memcpy(detail::thread_name_buffer, name.data(), n);
    detail::thread_name_buffer[n] = '\0';
}

// Names the calling thread. The kernel keeps 15 bytes; the full name (up to 127 bytes)
// stays available through current_thread_name().
inline void set_thread_name(std::string_view name) {
    set_thread_log_name(name);
    char kernel_name[16] = {};
    std::memcpy(kernel_name, name.data(), name.size() < 15 ? name.size() : 15);
    ::pthread_setname_np(::pthread_self(), kernel_name);
}

// The name given with set_thread_name on this thread, or empty when it was never named.
inline std::string_view current_thread_name() noexcept {
    return detail::thread_name_buffer;
}

}  // namespace quorv
