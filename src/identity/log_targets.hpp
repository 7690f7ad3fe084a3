// The log targets of the identity's files: its unlock and key work logs as the vault manager's, the
// unlock file as the desktop key store's.
#pragma once

namespace quorv::identity {

inline constexpr const char* kManagerLog = "quorv_lib::vault::manager";
inline constexpr const char* kBiometricLog = "quorv_lib::vault::biometric";

}  // namespace quorv::identity
