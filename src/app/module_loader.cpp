#include "app/module_loader.hpp"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "logging/log.hpp"

namespace quorv::app {

namespace {

constexpr std::string_view kLogTarget = "quorv_lib::modules";

Error module_error(std::string_view file, std::string_view why) {
    return make_error(Errc::unavailable,
                      "The program's part " + std::string(file) + " cannot be loaded: " + std::string(why));
}

}  // namespace

Result<std::filesystem::path> program_folder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(Errc::io, "The program's own file cannot be found: " + ec.message());
    return self.parent_path();
}

Result<const void*> open_module_table(const std::filesystem::path& folder, std::string_view file,
                                      const char* symbol) {
    const auto path = folder / file;
    // Every symbol is bound now, so a module that does not fit the program fails here and not at
    // some later call; its own symbols stay out of the global scope.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return module_error(file, why ? why : "unknown error");
    }
    using TableFn = const void* (*)();
    auto* entry = reinterpret_cast<TableFn>(dlsym(handle, symbol));
    if (entry == nullptr) return module_error(file, std::string("it has no ") + symbol);
    const void* table = entry();
    if (table == nullptr) return module_error(file, "it returned no entry points");
    QLOG_DEBUG(kLogTarget, "Loaded {}", path.string());
    return table;
}

}  // namespace quorv::app
