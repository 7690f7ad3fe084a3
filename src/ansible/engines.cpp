/*
 * Builds one status record per engine, either by running short version and info commands or from
 * output that the caller has already collected. Probes run with the prepared Ansible environment
 * and boil down to optional text, where none stands for every kind of failure. The native, WSL and
 * remote records count as available only when a non-blank version line was found; the container
 * record depends on its runtime answering instead. Where an engine is unavailable, a sentence for
 * the user goes into the reason.
 */
#include "ansible/engines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "ansible/child_environment.hpp"
#include "process/capture.hpp"
#include "text/utf8.hpp"
#include "toolchain/detect.hpp"

#ifndef QUORV_ANSIBLE_EE_IMAGE
// Must stay a string literal, also when the build defines it: execution_environment_image returns
// a view of it that has to outlive every caller.
#define QUORV_ANSIBLE_EE_IMAGE "ghcr.io/ansible/community-ansible-dev-tools:latest"
#endif

namespace quorv::ansible {

namespace asio = boost::asio;

namespace {

// Fills in only the kind and the unofficial mark, which WSL alone gets; the caller sets the rest.
AnsibleEngineStatus engine_of(AnsibleEngineKind kind) {
    AnsibleEngineStatus status;
    status.kind = kind;
    status.unofficial = kind == AnsibleEngineKind::wsl;
    return status;
}

// The decoded standard output of a run that ended with 0 within `kProbeLimit`, or none.
asio::awaitable<std::optional<std::string>> probe(const toolchain::ToolEnvironment& env, std::string program,
                                                  std::vector<std::string> args) {
    process::ChildSpec spec = env.child(std::move(program), std::move(args));
    prepare_ansible_environment(spec.env);
    process::CaptureResult ran = co_await process::run_captured(std::move(spec), kProbeLimit);
    // A run that did not end in Captured and one with a non-zero code both give none, so callers
    // cannot tell a missing program from a failing one.
    const auto* got = std::get_if<process::Captured>(&ran);
    if (got == nullptr || got->code != 0) co_return std::nullopt;
    co_return text::decode_utf8_lossy(got->out);
}

}  // namespace

std::string_view execution_environment_image() {
    return QUORV_ANSIBLE_EE_IMAGE;
}

std::optional<std::string> first_output_line(std::string_view text) {
    std::size_t start = 0;
    // For "\n  a \nb" the first round sees an empty line and moves start to 1, the second trims "
    // a " and returns "a". Allowing start to equal the size is harmless: substr then gives an
    // empty line and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text::trim_white_space(text.substr(start, end - start));
        if (!line.empty()) return std::string(line);
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> find_container_runtime(const toolchain::ToolEnvironment& env) {
    // Only presence on the PATH counts, so when podman is installed but stopped, docker is not
    // tried and the record speaks of podman.
    for (const char* name : {"podman", "docker"})
        if (env.find(name)) return std::string(name);
    return std::nullopt;
}

AnsibleEngineStatus wsl_engine_status(int list_code, std::string_view list_output,
                                      const std::optional<std::string>& version_output) {
    AnsibleEngineStatus status = engine_of(AnsibleEngineKind::wsl);
    // The checks go from the outside in: WSL itself, then a distribution, then Ansible. The first
    // that fails sets the reason.
    if (list_code != 0) {
        status.reason = std::string(kWslNotInstalled);
        return status;
    }
    std::string listed = text::decode_utf8_lossy(list_output);
    // The bytes 55 00 62 00 decode to U, NUL, b, NUL, because NUL is valid UTF-8; erasing the NULs
    // leaves "Ub". Without this, the name shown as detail would carry them.
    listed.erase(std::remove(listed.begin(), listed.end(), '\0'), listed.end());
    status.detail = first_output_line(listed);
    if (!status.detail) {
        status.reason = std::string(kWslNoDistribution);
        return status;
    }
    if (version_output) status.version = first_output_line(*version_output);
    status.available = status.version.has_value();
    if (!status.available) status.reason = std::string(kWslNoAnsible);
    return status;
}

AnsibleEngineStatus remote_engine_status(std::string detail, const std::optional<std::string>& probe_output) {
    AnsibleEngineStatus status = engine_of(AnsibleEngineKind::remote);
    if (probe_output) status.version = first_output_line(*probe_output);
    // A probe that succeeded but printed only blanks has no version line and counts as not
    // installed.
    status.available = status.version.has_value();
    if (!status.available) status.reason = fmt::format("Ansible is not installed on {}.", detail);
    // Moved last, because the reason above still reads it.
    status.detail = std::move(detail);
    return status;
}

asio::awaitable<AnsibleEngineStatus> probe_native_engine(toolchain::ToolEnvironment& env) {
    // Has to finish before the probe, which looks for "ansible" in this environment; this is why
    // env is not const here.
    co_await toolchain::ensure_ansible_on_path(env);
    AnsibleEngineStatus status = engine_of(AnsibleEngineKind::native);
    std::vector<std::string> args{"--version"};
    std::optional<std::string> out = co_await probe(env, "ansible", std::move(args));
    if (out) status.version = first_output_line(*out);
    status.available = status.version.has_value();
    if (!status.available) status.reason = std::string(kNativeMissing);
    co_return status;
}

asio::awaitable<AnsibleEngineStatus> probe_container_engine(const toolchain::ToolEnvironment& env) {
    AnsibleEngineStatus status = engine_of(AnsibleEngineKind::container);
    const std::optional<std::string> runtime = find_container_runtime(env);
    if (!runtime) {
        status.reason = std::string(kNoContainerRuntime);
        co_return status;
    }
    std::vector<std::string> info_args{"info", "--format", "{{.ServerVersion}}{{.Version.Version}}"};
    std::optional<std::string> info = co_await probe(env, *runtime, std::move(info_args));
    std::vector<std::string> version_args{"--version"};
    std::optional<std::string> version = co_await probe(env, *runtime, std::move(version_args));
    if (version) status.version = first_output_line(*version);
    // Only the success of "info" decides, and its text is not used. "--version" is answered by the
    // client program alone, so a stopped engine can still show a version beside its reason.
    status.available = info.has_value();
    if (!status.available)
        status.reason =
            fmt::format("{} is installed but not running. Start it and pick this engine again.", *runtime);
    status.detail = fmt::format("{} \xC2\xB7 {}", *runtime, execution_environment_image());
    co_return status;
}

// The probes run one after the other, so the container probe sees the environment as the native
// one left it, and the waits add up.
asio::awaitable<std::vector<AnsibleEngineStatus>> detect_ansible_engines(toolchain::ToolEnvironment& env) {
    std::vector<AnsibleEngineStatus> out;
    AnsibleEngineStatus native = co_await probe_native_engine(env);
    out.push_back(std::move(native));
    AnsibleEngineStatus container = co_await probe_container_engine(env);
    out.push_back(std::move(container));
    co_return out;
}

}  // namespace quorv::ansible
