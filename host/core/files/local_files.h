#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"

namespace fp {

// Platform error texts read "{operation} {path}: {reason}", the reason being the system's own
// text, e.g. "open /x/a.pdf: No such file or directory".

// The user's configuration directory: QStandardPaths' generic one on POSIX ($XDG_CONFIG_HOME
// or ~/.config; a relative one fails), %AppData% on Windows. Fails with "读取系统配置目录失败: %w".
Result<std::string> userConfigDir();

// Creates path and its missing parents (permission bits 0777 less the umask); an existing
// folder is fine. Fails with the platform's text for the level that could not be made.
Status makeDirectories(const std::string& path);

// The program folder (configuration directory joined with dirName), created with its missing
// parents. A failure to create it is reported as "{createErrorPrefix}: %w".
Result<std::string> ensureProgramFolder(const std::string& dirName,
                                        const std::string& createErrorPrefix);

// What a path names, links followed. Fails with "stat {path}: {reason}".
enum class PathKind { Directory, RegularFile, Other };
Result<PathKind> statPath(const std::string& path);

// One entry of a folder listing; isDirectory follows links.
struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
};

// The entries of one folder (not its sub-folders), sorted by name byte by byte. Fails with
// "open {path}: {reason}" (or "readdir ..." when the listing breaks off).
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path);

// folder + separator + name (no separator doubled).
std::string joinPath(const std::string& folder, const std::string& name);

// The last element of a path, trailing separators ignored ("/" everywhere, "\" on Windows too).
std::string baseName(const std::string& path);

// Reads a whole regular file. Anything else (a folder, a pipe, a device) fails instead of
// blocking or running on forever. The error is the platform's text; notFound (when given) tells
// whether the file simply does not exist.
// A file larger than maxBytes (when not negative) fails with "文件超过{N} MB，无法读取" before any
// byte is read.
Result<std::string> readWholeFile(const std::string& path, bool* notFound = nullptr,
                                  std::int64_t maxBytes = -1);
// The same, into the one buffer the caller keeps.
Result<QByteArray> readWholeFileBytes(const std::string& path, std::int64_t maxBytes = -1);

// Whether readWholeFile could read the path: it opens and examines the file without reading it,
// and gives its size. The error is the one readWholeFile would give.
Result<std::int64_t> checkReadableFile(const std::string& path);

// Replaces the file at path with exactly bytes: written to a temporary file in the same folder,
// flushed to disk, then renamed over the target, so a failed or interrupted write never leaves
// the old file half-written (QSaveFile). A link at path is followed (the link stays, its target
// is replaced). A replaced file keeps its permission bits; a new file gets 0644. The error is the
// platform's text for path.
Status writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace fp
