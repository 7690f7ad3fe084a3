// Every event the back end sends to the page, as the areas declare them (<area>/events.hpp). The
// contract generator writes the page's event map from this list, and the application's emitter
// refuses a name that fits none of it. A new event is declared in its area and added here.
#pragma once

#include <span>
#include <string_view>
#include <tuple>

#include "desktop/events.hpp"
#include "ipc/editor/events.hpp"
#include "prompts/events.hpp"
#include "pty/events.hpp"
#include "rdp/page_events.hpp"
#include "serial/events.hpp"
#include "sftp/events.hpp"
#include "ssh/events.hpp"
#include "vault/events.hpp"
#include "vnc/events.hpp"

namespace quorv::ipc::events {

inline constexpr auto kDeclared = std::tuple{
    desktop::events::kMenuCopy,
    desktop::events::kMenuPaste,
    desktop::events::kAppQuitRequested,
    desktop::events::kWindowCloseRequested,
    desktop::events::kSystemLocked,
    desktop::events::kFileDrag,
    editor_cmd::events::kOpenFile,
    prompts::events::kHostKeyPrompt,
    prompts::events::kHostKeyPromptClosed,
    prompts::events::kAuthPrompt,
    prompts::events::kAuthPromptClosed,
    prompts::events::kPassphrasePrompt,
    prompts::events::kPassphrasePromptClosed,
    prompts::events::kMcpConfirm,
    vault::events::kSynced,
    ssh::events::kConnectStage,
    ssh::events::kHostKeyRefused,
    ssh::events::kWeakKex,
    ssh::events::kKeyRefusedNotice,
    ssh::events::kLogError,
    ssh::events::kAuthNotice,
    ssh::events::kData,
    ssh::events::kExit,
    pty::events::kData,
    pty::events::kExit,
    serial::events::kData,
    rdp::events::kStatus,
    vnc::events::kStatus,
    sftp::events::kTransferProgress,
    sftp::events::kTransferComplete,
    sftp::events::kTransferError,
    sftp::events::kArchiveTotal,
    sftp::events::kArchiveOutput,
};

// The names and name patterns of kDeclared, in its order.
std::span<const std::string_view> declared_patterns();

// True when `name` is a declared event's name or fits a declared pattern.
bool is_declared_event(std::string_view name);

}  // namespace quorv::ipc::events
