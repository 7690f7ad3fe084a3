#include "app/memory_settings.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/software_gl.hpp"

namespace quorv::app {

namespace {

void set_unless_present(std::string_view variable, std::string_view value) {
    const std::string name(variable);
    const std::string text(value);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): called at the start of the process, before any thread
    (void)::setenv(name.c_str(), text.c_str(), 0);
}

}  // namespace

void apply_memory_settings(bool software_gl) {
    (void)::mallopt(M_ARENA_MAX, kMallocArenas);
    set_unless_present(kWebHeapVariable, kWebHeapBytes);
    for (const auto& [name, value] : kWebCollectorSettings) set_unless_present(name, value);
    if (software_gl) set_unless_present(kWebRendererVariable, kWebRendererValue);
}

void apply_memory_settings() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): called at the start of the process, before any thread
    const char* always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    apply_memory_settings(desktop::gl_is_software("/dev/dri", always_software ? always_software : ""));
}

}  // namespace quorv::app
