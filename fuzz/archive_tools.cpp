// libFuzzer target: the reading of which archive tools a host has, over arbitrary output of the
// probe command. Only names of the known tools come out, each once per line that names it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sftp/archive.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto tools = sftp::parse_present_tools(output);
    const std::size_t lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
    if (tools.size() > lines) __builtin_trap();
    for (const auto& tool : tools) {
        if (std::find(sftp::kArchiveTools.begin(), sftp::kArchiveTools.end(), tool) ==
                sftp::kArchiveTools.end() ||
            output.find(tool) == std::string_view::npos)
            __builtin_trap();
    }
    return 0;
}
