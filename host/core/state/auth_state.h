#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/common/types.h"

namespace fp {

// The local state file auth_state.json in the program folder (user configuration directory
// joined with configDir). Every load and save below holds one process-wide lock, so two first
// loads on different threads can never make up two identifiers, and a load-modify-save is never
// interleaved with another load or save. Writes replace the file atomically.

// "device-" followed by 32 lower-case hexadecimal digits from the system's secure random source.
std::string randomDeviceID();

// The file's path, creating the program folder. Fails with "读取系统配置目录失败: %w" or
// "创建授权目录失败: %w".
Result<std::string> authStatePath(const std::string& configDir);

// Reads the state; a missing or blank file, or a blank deviceId, gets a fresh identifier that is
// saved at once. Fails with "读取授权文件失败: %w" or "解析授权文件失败: %w" (the file is then left
// as it is), or with the path's or the save's error.
Result<AuthState> loadOrCreateAuthState(const std::string& configDir);

// Writes the whole state in the file form. Fails with "序列化授权状态失败: %w", the path's error
// or the platform's write error.
Status saveAuthState(const std::string& configDir, const AuthState& state);

// Reads the current state, applies change and saves it, all under the lock. The identifier on
// disk wins over the one in `loaded` (nothing replaces a non-empty identifier); `loaded` is the
// base when the file is gone, blank or unreadable, so a caller that already sent loaded's
// identifier somewhere keeps it. Fails only with saveAuthState's errors.
Status updateAuthState(const std::string& configDir, const AuthState& loaded,
                       const std::function<void(AuthState&)>& change);

// The state file's exact form: two-blank indentation, keys in order, no final line break.
// Fails with "序列化授权状态失败: %w" (text that is not valid UTF-8).
Result<std::string> encodeAuthState(const AuthState& state);

// The state file's fields; unknown keys are ignored, keys match without regard to case.
Status decodeAuthState(std::string_view text, AuthState& state);

}  // namespace fp
