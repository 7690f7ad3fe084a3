// Installing Ansible for the user on Linux: pipx, else pip3, else pip, found on the toolchain's
// PATH, with "install" (and "--user" for pip). The installer's output lines stream as progress
// events while it runs; the closing event follows both of its streams' ends. Afterwards the
// installer's scripts folder is put on PATH and the install is checked.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "records/event.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::toolchain {

// The closing event's message on success (the version found), or the failure's sentence; the
// events of the install (progress and closing) go to `sink`.
boost::asio::awaitable<Result<std::string>> install_ansible(ToolEnvironment& env,
                                                            const records::EventSink& sink,
                                                            const std::filesystem::path& data_dir);

}  // namespace quorv::toolchain
