/*
 * Finds and creates the program's folders, lists and names paths, reads whole files under a size
 * cap, and replaces files so that the target holds either the old bytes or the new ones. Failures
 * come back as values: platformError builds most texts as "op path: reason", and the folder
 * functions pass on or wrap what they get. Both readers go through openRegularFile, which turns
 * away folders and pipes before a byte is read. POSIX builds work on raw descriptors owned by Fd,
 * Windows builds on Qt's file classes. Nothing is shared between calls except the file system
 * itself.
 */
#include "core/local_files.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_WIN
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace fp {
namespace fs = std::filesystem;
namespace {

Error platformError(const char* op, const std::string& path, const std::string& reason) {
    return Error{std::string(op) + " " + path + ": " + reason};
}

Error platformError(const char* op, const std::string& path, const std::error_code& ec) {
    return platformError(op, path, ec.message());
}

// A path with a NUL byte would silently name a shorter path to the system.
bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// Makes a refusal decided here read like one from the system, with the text for an invalid
// argument, so callers handle both alike.
Error invalidPath(const char* op, const std::string& path) {
    return platformError(op, path, std::make_error_code(std::errc::invalid_argument));
}

bool isSeparator(char c) {
#ifdef Q_OS_WIN
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Paths are UTF-8 in this program; on POSIX they are plain bytes.
fs::path toFsPath(const std::string& path) {
#ifdef Q_OS_WIN
    return fs::u8path(path);
#else
    return fs::path(path);
#endif
}

std::string fromFsPath(const fs::path& path) {
#ifdef Q_OS_WIN
    return path.u8string();
#else
    return path.native();
#endif
}

#ifndef Q_OS_WIN
// The generic category turns errno numbers into the system's own wording. Save errno first when
// another call comes between the failure and this one, since that call may overwrite it.
std::error_code errnoCode(int err) {
    return std::error_code(err, std::generic_category());
}

// Owns a file descriptor.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // The source is left at -1, so that only one of the two objects closes the descriptor.
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the close's own failure (a deferred write error on some file
    // systems).
    int close() {
        // fd_ is cleared even when the close fails: the number may already belong to another file,
        // and a second close in the destructor would hit that one.
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

bool isDirectoryPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", and "a" gives ".". Trailing slashes
// are dropped first, or "/a/b/" would name itself as its parent.
std::string parentOf(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
#endif

}  // namespace

// Only derives the path from the environment; whether the folder exists is not checked. On POSIX
// an empty XDG_CONFIG_HOME counts as unset and falls back to HOME, while a relative one is an
// error and does not fall back.
Result<std::string> userConfigDir() {
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("AppData");
    if (base.isEmpty()) return wrapError("读取系统配置目录失败", "%AppData% is not defined");
    return base.toStdString();
#else
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!base.isEmpty() && !base.startsWith('/')) {
        return wrapError("读取系统配置目录失败", "path in $XDG_CONFIG_HOME is relative");
    }
    if (base.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            return wrapError("读取系统配置目录失败",
                             "neither $XDG_CONFIG_HOME nor $HOME are defined");
        }
        base = home + "/.config";
    }
    return base.toStdString();
#endif
}

// Succeeds when the folder is already there. On POSIX it recurses upwards until it meets an
// existing ancestor, then creates one level per return: with only "/home/u" present, "/home/u/a/b"
// makes "a" before "b".
Status makeDirectories(const std::string& path) {
    if (hasNul(path)) return invalidPath("mkdir", path);
#ifdef Q_OS_WIN
    std::error_code ec;
    fs::create_directories(toFsPath(path), ec);
    if (ec) return platformError("mkdir", path, ec);
    return ok();
#else
    struct stat st {};
    // stat follows links, so a link to a folder is accepted as one. Anything else under this name
    // can't be turned into a folder and is reported at once.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ok();
        return platformError("mkdir", path, errnoCode(ENOTDIR));
    }
    const std::string parent = parentOf(path);
    // "." and "/" end the recursion; they are their own parents and there is nothing above them to
    // create.
    if (parent != path && parent != "." && parent != "/") {
        auto made = makeDirectories(parent);
        if (!made) return made;
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        // isDirectoryPath makes a system call that may change errno, so the reason mkdir failed is
        // kept first.
        const int err = errno;
        // Someone else may have made it meanwhile; that is as good.
        if (isDirectoryPath(path)) return ok();
        return platformError("mkdir", path, errnoCode(err));
    }
    return ok();
#endif
}

// A failure to find the base directory is passed on unchanged; createErrorPrefix goes only on a
// failure to create the folder.
Result<std::string> ensureProgramFolder(const std::string& dirName,
                                        const std::string& createErrorPrefix) {
    auto base = userConfigDir();
    if (!base) return Error{base.error()};
    const std::string folder = joinPath(base.value(), dirName);
    auto made = makeDirectories(folder);
    if (!made) return wrapError(createErrorPrefix, made.error());
    return folder;
}

// Links are followed, so the answer describes what a link leads to. Sockets, pipes and devices
// come back as Other.
Result<PathKind> statPath(const std::string& path) {
    if (hasNul(path)) return invalidPath("stat", path);
    std::error_code ec;
    const fs::file_status status = fs::status(toFsPath(path), ec);
    if (ec) return platformError("stat", path, ec);
    if (fs::is_directory(status)) return PathKind::Directory;
    if (fs::is_regular_file(status)) return PathKind::RegularFile;
    return PathKind::Other;
}

// Entries hold bare names, not full paths, and the listing leaves out "." and "..". If reading
// fails halfway, the entries gathered so far are dropped and the error is returned.
Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) {
    if (hasNul(path)) return invalidPath("open", path);
    std::error_code ec;
    fs::directory_iterator it(toFsPath(path), ec);
    if (ec) return platformError("open", path, ec);
    std::vector<DirectoryEntry> entries;
    // A failed increment sets ec and turns the iterator into the end iterator, so the loop may
    // stop without reaching its own check. The test after the loop is what tells a broken listing
    // from a finished one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        // A link that leads nowhere is simply not a folder.
        const bool isDirectory = it->is_directory(typeError);
        entries.push_back({fromFsPath(it->path().filename()), isDirectory && !typeError});
    }
    if (ec) return platformError("readdir", path, ec);
    // Directory order is up to the file system; sorting makes it repeatable. The comparison is by
    // bytes, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

// Adds a separator only where folder lacks one: "/cfg" and "/cfg/" both give "/cfg/app" for "app".
// A name that itself starts with "/" is not treated as absolute but appended.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (isSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

// Trailing separators are ignored, so "/a/b//" gives "b". An empty path gives ".", and a path made
// only of separators gives a single one.
std::string baseName(const std::string& path) {
    if (path.empty()) return ".";
    std::size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) --end;
    if (end == 0) return path.substr(0, 1);
    std::size_t begin = end;
    while (begin > 0 && !isSeparator(path[begin - 1])) --begin;
    return path.substr(begin, end - begin);
}

namespace {

// The limit is shown in whole units of 1024 * 1024 bytes, rounded down: 20971520 prints as 20.
Error tooLarge(std::int64_t maxBytes) {
    return Error{"文件超过" + std::to_string(maxBytes / (1024 * 1024)) + " MB，无法读取"};
}

#ifndef Q_OS_WIN
// Opens a regular file for reading. Non-blocking open so that a named pipe cannot hold the
// caller until a writer appears; the descriptor is switched back to blocking for reading.
Result<Fd> openRegularFile(const std::string& path, bool* notFound, struct stat& st) {
    if (notFound) *notFound = false;
    if (hasNul(path)) return invalidPath("open", path);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int err = errno;
        // Only ENOENT counts as missing. A file that exists but can't be opened leaves notFound
        // false, so a caller doesn't mistake it for an absent one.
        if (notFound) *notFound = err == ENOENT;
        return platformError("open", path, errnoCode(err));
    }
    // The type is read from the open descriptor, not from the path, so the file that was checked
    // is the file that is read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return platformError("stat", path, errnoCode(errno));
    if (S_ISDIR(st.st_mode)) return platformError("read", path, errnoCode(EISDIR));
    if (!S_ISREG(st.st_mode)) return platformError("read", path, "not a regular file");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
#else
Result<std::unique_ptr<QFile>> openRegularFile(const std::string& path, bool* notFound) {
    if (notFound) *notFound = false;
    if (hasNul(path)) return invalidPath("open", path);
    const QString name = QString::fromStdString(path);
    QFileInfo info(name);
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::ReadOnly)) {
        if (notFound) *notFound = !info.exists();
        return platformError("open", path, file->errorString().toStdString());
    }
    if (info.isDir()) return platformError("read", path, "Is a directory");
    if (file->isSequential()) return platformError("read", path, "not a regular file");
    return file;
}
#endif

}  // namespace

// Opens the file rather than only looking it up, so missing read permission shows here too. The
// size returned is that of the moment of opening.
Result<std::int64_t> checkReadableFile(const std::string& path) {
#ifdef Q_OS_WIN
    auto file = openRegularFile(path, nullptr);
    if (!file) return Error{file.error()};
    return static_cast<std::int64_t>(file.value()->size());
#else
    struct stat st {};
    auto file = openRegularFile(path, nullptr, st);
    if (!file) return Error{file.error()};
    return static_cast<std::int64_t>(st.st_size);
#endif
}

// A negative maxBytes means no limit; 0 lets only an empty file through. A file of exactly
// maxBytes is accepted.
Result<std::string> readWholeFile(const std::string& path, bool* notFound, std::int64_t maxBytes) {
#ifdef Q_OS_WIN
    auto opened = openRegularFile(path, notFound);
    if (!opened) return Error{opened.error()};
    QFile& file = *opened.value();
    if (maxBytes >= 0 && file.size() > maxBytes) return tooLarge(maxBytes);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return platformError("read", path, file.errorString().toStdString());
    }
    return bytes.toStdString();
#else
    struct stat st {};
    auto opened = openRegularFile(path, notFound, st);
    if (!opened) return Error{opened.error()};
    const Fd fd = std::move(opened).value();
    // Refuses a file already known to be too large before any of it is read into memory.
    if (maxBytes >= 0 && st.st_size > maxBytes) return tooLarge(maxBytes);

    std::string bytes;
    // The reported size only saves reallocations. Some files, such as those under /proc, report 0
    // and still have content, so the loop reads until read returns 0.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return platformError("read", path, errnoCode(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is still held to the cap.
        if (maxBytes >= 0 && static_cast<std::int64_t>(bytes.size()) > maxBytes) {
            return tooLarge(maxBytes);
        }
    }
    return bytes;
#endif
}

// Errors name the path the caller gave, even when the failing step worked on a link's target or on
// the temporary file. Until the last step succeeds the existing file is untouched.
Status writeFileAtomically(const std::string& path, const std::string& bytes) {
    if (hasNul(path) || path.empty()) return invalidPath("open", path);
#ifdef Q_OS_WIN
    const QString name = QString::fromStdString(path);
    // Must be asked before commit, after which the file exists in either case. It decides whether
    // the default permissions are set below.
    const bool existed = QFileInfo::exists(name);
    QSaveFile file(name);
    // Never fall back to writing into the target itself: the old file must stay whole.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        return platformError("open", path, file.errorString().toStdString());
    }
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size())) {
        // The reason is copied before cancelling, since the calls that follow may replace it.
        // After cancelWriting, commit discards the temporary file instead of installing it.
        const QString why = file.errorString();
        file.cancelWriting();
        file.commit();
        return platformError("write", path, why.toStdString());
    }
    if (!file.commit()) return platformError("write", path, file.errorString().toStdString());
    if (!existed) {
        QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    return ok();
#else
    // Write through a link to its target, as a plain overwrite would.
    std::string target = path;
    {
        struct stat lst {};
        // rename would replace the link itself, not the file behind it, so the real target is
        // resolved first and everything below works on that.
        if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            std::error_code ec;
            const fs::path resolved = fs::canonical(toFsPath(path), ec);
            if (!ec) target = fromFsPath(resolved);
        }
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return platformError("open", path, errnoCode(EISDIR));

    // The temporary file sits beside the target because rename works only within one file system.
    // mkstemp writes the chosen name over the X's in this string, which the guard and the rename
    // then use.
    std::string tempName = joinPath(parentOf(target), ".fp-save-XXXXXX");
    Fd fd(::mkstemp(tempName.data()));
    if (fd.get() < 0) return platformError("open", path, errnoCode(errno));
    ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
    bool keepTemp = false;
    // Removes the temporary file on every early return below. It holds references, so it sees
    // keepTemp change once the rename is done.
    struct TempGuard {
        const std::string& name;
        bool& keep;
        ~TempGuard() {
            if (!keep) ::unlink(name.c_str());
        }
    } guard{tempName, keepTemp};

    // mkstemp creates the file with access for its owner only, so the mode has to be set
    // explicitly: the old file's bits for a replacement, 0644 for a new one. fchmod is not reduced
    // by the umask.
    if (existed) {
        ::fchmod(fd.get(), old.st_mode & 07777);
        // Keep the owner of a replaced file when we may (running as another user, e.g. root).
        if (::geteuid() == 0) {
            const int rc = ::fchown(fd.get(), old.st_uid, old.st_gid);
            (void)rc;  // best effort: the bytes matter more than the owner
        }
    } else {
        ::fchmod(fd.get(), 0644);
    }

    std::size_t done = 0;
    // write may take less than it was given: of 100000 bytes a first call may store 65536, and the
    // next then starts there with 34464 left. With empty bytes the loop is skipped and the file
    // becomes empty.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return platformError("write", path, errnoCode(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. EINVAL means that this kind of file can't be synced and is tolerated.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        return platformError("write", path, errnoCode(errno));
    }
    // Closed before the rename, so that a write error reported only now still leaves the old file
    // in place.
    if (fd.close() != 0) return platformError("write", path, errnoCode(errno));
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        return platformError("rename", path, errnoCode(errno));
    }
    // The temporary name no longer exists after the rename; the guard must not remove whatever
    // might take that name later.
    keepTemp = true;
    // Make the rename itself durable; a failure here no longer affects the file's content.
    Fd folder(::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return ok();
#endif
}

}  // namespace fp
