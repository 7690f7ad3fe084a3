// Records the front end sends as command arguments and the back end only reads: the texts of the
// device verification prompt, and one remote file dragged out of the file browser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/traits.hpp"

namespace quorv::records {

// The `prompt` argument of the device-unlock commands.
struct PromptText {
    std::string title;
    std::optional<std::string> subtitle;
    std::string cancel;
    bool operator==(const PromptText&) const = default;
};
BOOST_DESCRIBE_STRUCT(PromptText, (), (title, subtitle, cancel))

template <>
struct record_traits<PromptText> {
    static constexpr std::string_view name = "PromptText";
};

// One element of the `files` argument of dragout_start.
struct DragFile {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    bool operator==(const DragFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(DragFile, (), (name, path, size))

template <>
struct record_traits<DragFile> {
    static constexpr std::string_view name = "DragFile";
};

}  // namespace quorv::records
