// The plain outputs of the tool's one-shot commands, read into records: the state list, the output
// values of "output -json", the workspace list and the files the formatter lists.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::tofu {

struct TofuOutputValue {
    std::string name;
    boost::json::value value;
    std::string outputType;
    bool sensitive = false;
    bool operator==(const TofuOutputValue&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuOutputValue, (), (name, value, outputType, sensitive))

struct TofuWorkspaceList {
    std::vector<std::string> workspaces;
    std::string current;
    bool operator==(const TofuWorkspaceList&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuWorkspaceList, (), (workspaces, current))

struct TofuFmtResult {
    bool success = false;
    std::vector<std::string> changedFiles;
    std::optional<std::string> error;
    bool operator==(const TofuFmtResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuFmtResult, (), (success, changedFiles, error))

// The lines of `text` (LF, CR LF before it, a last line without LF), each trimmed of Unicode white
// space, empty ones left out: the state list and the formatter's file list.
std::vector<std::string> trimmed_lines(std::string_view text);

// The outputs in byte order of their names; "Failed to parse output JSON: {}" for text that is not
// one JSON value; anything but an object gives no outputs.
Result<std::vector<TofuOutputValue>> parse_output_values(std::string_view text);

// The workspaces in printed order, the one after "* " current ("default" when none is); never empty.
TofuWorkspaceList parse_workspace_list(std::string_view text);

}  // namespace quorv::tofu
