#include "core/files/local_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <type_traits>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
std::error_code errnoCode(int err) {
    return std::error_code(err, std::generic_category());
}

// Owns a file descriptor.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

#endif

}  // namespace

Result<std::string> userConfigDir() {
#ifdef Q_OS_WIN
    // The roaming folder, which has no generic QStandardPaths location.
    const QString base = qEnvironmentVariable("AppData");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    if (base.isEmpty()) return wrapError("读取系统配置目录失败", "no configuration directory");
    // Qt 6.4 takes a relative $XDG_CONFIG_HOME as it is: it would name a folder under whatever
    // the current directory happens to be.
    if (QDir::isRelativePath(base))
        return wrapError("读取系统配置目录失败", "relative path " + base.toStdString());
    return base.toStdString();
}

Status makeDirectories(const std::string& path) {
    if (hasNul(path)) return invalidPath("mkdir", path);
    std::error_code ec;
    fs::create_directories(toFsPath(path), ec);
    if (ec) return platformError("mkdir", path, ec);
    return ok();
}

Result<std::string> ensureProgramFolder(const std::string& dirName,
                                        const std::string& createErrorPrefix) {
    auto base = userConfigDir();
    if (!base) return Error{base.error()};
    const std::string folder = joinPath(base.value(), dirName);
    auto made = makeDirectories(folder);
    if (!made) return wrapError(createErrorPrefix, made.error());
    return folder;
}

Result<PathKind> statPath(const std::string& path) {
    if (hasNul(path)) return invalidPath("stat", path);
    std::error_code ec;
    const fs::file_status status = fs::status(toFsPath(path), ec);
    if (ec) return platformError("stat", path, ec);
    if (fs::is_directory(status)) return PathKind::Directory;
    if (fs::is_regular_file(status)) return PathKind::RegularFile;
    return PathKind::Other;
}

Result<std::vector<DirectoryEntry>> listDirectory(const std::string& path) {
    if (hasNul(path)) return invalidPath("open", path);
    std::error_code ec;
    fs::directory_iterator it(toFsPath(path), ec);
    if (ec) return platformError("open", path, ec);
    std::vector<DirectoryEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        // A link that leads nowhere is simply not a folder.
        const bool isDirectory = it->is_directory(typeError);
        entries.push_back({fromFsPath(it->path().filename()), isDirectory && !typeError});
    }
    if (ec) return platformError("readdir", path, ec);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (isSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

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
        if (notFound) *notFound = err == ENOENT;
        return platformError("open", path, errnoCode(err));
    }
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

namespace {

// The whole file into `Bytes` (std::string or QByteArray), grown as it is read.
template <typename Bytes>
Result<Bytes> readWhole(const std::string& path, bool* notFound, std::int64_t maxBytes) {
#ifdef Q_OS_WIN
    auto opened = openRegularFile(path, notFound);
    if (!opened) return Error{opened.error()};
    QFile& file = *opened.value();
    if (maxBytes >= 0 && file.size() > maxBytes) return tooLarge(maxBytes);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return platformError("read", path, file.errorString().toStdString());
    }
    if constexpr (std::is_same_v<Bytes, QByteArray>) {
        return bytes;
    } else {
        return bytes.toStdString();
    }
#else
    struct stat st {};
    auto opened = openRegularFile(path, notFound, st);
    if (!opened) return Error{opened.error()};
    const Fd fd = std::move(opened).value();
    if (maxBytes >= 0 && st.st_size > maxBytes) return tooLarge(maxBytes);

    Bytes bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<decltype(bytes.size())>(st.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return platformError("read", path, errnoCode(errno));
        }
        bytes.append(buffer, static_cast<decltype(bytes.size())>(n));
        // A file that grows while it is read is still held to the cap.
        if (maxBytes >= 0 && static_cast<std::int64_t>(bytes.size()) > maxBytes) {
            return tooLarge(maxBytes);
        }
    }
    return bytes;
#endif
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path, bool* notFound, std::int64_t maxBytes) {
    return readWhole<std::string>(path, notFound, maxBytes);
}

Result<QByteArray> readWholeFileBytes(const std::string& path, std::int64_t maxBytes) {
    return readWhole<QByteArray>(path, nullptr, maxBytes);
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
    if (hasNul(path) || path.empty()) return invalidPath("open", path);
    const QString name = QString::fromStdString(path);
    const bool existed = QFileInfo::exists(name);
    // Follows a link to its target and keeps a replaced file's permission bits. Unbuffered, so a
    // failed write reports the system's reason.
    QSaveFile file(name);
    // Never fall back to writing into the target itself: the old file must stay whole.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return platformError("open", path, file.errorString().toStdString());
    }
    // A short write says nothing; the next one fails with the system's reason.
    for (qint64 done = 0, n = 0; done < static_cast<qint64>(bytes.size()); done += n) {
        n = file.write(bytes.data() + done, static_cast<qint64>(bytes.size()) - done);
        if (n <= 0) return platformError("write", path, file.errorString().toStdString());
    }
    if (!file.commit()) return platformError("write", path, file.errorString().toStdString());
    if (!existed) {
        QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    return ok();
}

}  // namespace fp
