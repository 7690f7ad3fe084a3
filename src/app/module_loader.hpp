// Opening the program's modules: shared libraries that sit beside the program's own file and are
// loaded on first use (the window host, the remote-desktop driver), so that what they link (GTK and
// WebKitGTK, FreeRDP) is mapped only by a process that needs it. A module exports one function that
// returns its table of entry points. Only the program's own folder is searched (never the working
// directory or the loader's search path), and a module stays loaded for the life of the process.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quorv::app {

// The table exported by `symbol` of the module `file` in `folder`; an error naming the module
// when the file is missing, does not load (a symbol it needs is missing) or lacks the symbol.
Result<const void*> open_module_table(const std::filesystem::path& folder, std::string_view file,
                                      const char* symbol);

// The folder of the running program's file.
Result<std::filesystem::path> program_folder();

// The table of type T exported by `symbol` of the module `file` beside the program.
template <class T>
Result<const T*> open_program_module(std::string_view file, const char* symbol) {
    auto folder = program_folder();
    if (!folder) return std::move(folder).error();
    auto table = open_module_table(*folder, file, symbol);
    if (!table) return std::move(table).error();
    return static_cast<const T*>(*table);
}

}  // namespace quorv::app
