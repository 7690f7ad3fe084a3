#include "records/archive_records.hpp"

#include <array>

#include "text/utf8.hpp"

namespace quorv::records {

bool is_measurable_tool(std::string_view tool) noexcept {
    static constexpr std::array<std::string_view, 8> kMeasurable = {"7z",     "7za", "7zz",   "tar",
                                                                    "bsdtar", "zip", "unzip", "python3"};
    for (auto t : kMeasurable)
        if (t == tool) return true;
    return false;
}

ArchiveProgress make_archive_progress(std::string operation_id, std::uint64_t total, std::string tool,
                                      std::string_view produced) {
    const bool measurable = is_measurable_tool(tool);
    return ArchiveProgress{std::move(operation_id),
                           total,
                           std::move(tool),
                           measurable,
                           text::decode_utf8_lossy(produced),
                           std::vector<std::uint8_t>(produced.begin(), produced.end())};
}

ArchiveResult make_archive_result(std::string tool, std::string_view produced) {
    return ArchiveResult{std::move(tool), text::decode_utf8_lossy(produced),
                         std::vector<std::uint8_t>(produced.begin(), produced.end())};
}

}  // namespace quorv::records
