// The records of an OpenTofu run: the request the page sends, where it runs, and the lines of its
// output as the page receives them on "tofu-output-<run id>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/run_output.hpp"
#include "records/traits.hpp"

namespace quorv::tofu {

enum class TofuCommand {
    init,
    plan,
    apply,
    destroy,
    validate,
    test,
    output,
    show,
    providersSchema,
    stateList,
    stateShow,
    stateRm,
    stateMv,
    import_,
    fmt,
    fmtCheck,
    workspaceList,
    workspaceNew,
    workspaceSelect,
    workspaceDelete
};
BOOST_DESCRIBE_ENUM(TofuCommand, init, plan, apply, destroy, validate, test, output, show, providersSchema,
                    stateList, stateShow, stateRm, stateMv, import_, fmt, fmtCheck, workspaceList,
                    workspaceNew, workspaceSelect, workspaceDelete)

namespace target {
struct Local {
    bool operator==(const Local&) const = default;
};
BOOST_DESCRIBE_STRUCT(Local, (), ())
struct Ssh {
    std::string connection_id;
    bool operator==(const Ssh&) const = default;
};
BOOST_DESCRIBE_STRUCT(Ssh, (), (connection_id))
}  // namespace target

// Where the tool runs: this machine, or the host of a live SSH connection.
struct TofuExecutionTarget : records::variant_of<target::Local, target::Ssh> {
    using variant_of::variant_of;
    bool is_local() const { return index() == 0; }
};

struct TofuCommandRequest {
    std::string projectId;
    TofuCommand command = TofuCommand::init;
    TofuExecutionTarget target;
    bool autoApprove = false;
    std::optional<std::string> varFile;
    std::vector<std::string> extraArgs;
    bool operator==(const TofuCommandRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(TofuCommandRequest, (), (projectId, command, target, autoApprove, varFile, extraArgs))

// The lines of a run, shared with the other runs that stream to the page.
using records::RunOutput;
using records::RunOutputLine;

}  // namespace quorv::tofu

template <>
struct quorv::records::record_traits<quorv::tofu::TofuCommand> {
    static constexpr std::string_view names[] = {
        "init",      "plan",          "apply",        "destroy",         "validate",
        "test",      "output",        "show",         "providersSchema", "stateList",
        "stateShow", "stateRm",       "stateMv",      "import",          "fmt",
        "fmtCheck",  "workspaceList", "workspaceNew", "workspaceSelect", "workspaceDelete"};
};

template <>
struct quorv::records::record_traits<quorv::tofu::TofuExecutionTarget> {
    static constexpr std::string_view name = "TofuExecutionTarget";
    static constexpr tagging form = tagging::internal;
    static constexpr std::string_view tag = "type";
    static constexpr std::string_view names[] = {"local", "ssh"};
    static constexpr std::string_view variant_names[] = {"Local", "Ssh"};
};

template <>
struct quorv::records::record_traits<quorv::tofu::TofuCommandRequest> {
    static constexpr std::string_view name = "TofuCommandRequest";
};
