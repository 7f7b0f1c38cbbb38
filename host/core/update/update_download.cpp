/*
 * Streams an update package over HTTP into a private temporary folder and accepts it only if its
 * SHA-256 digest matches. The reader's begin has to succeed before body can take chunks; body then
 * writes, hashes and counts the same bytes, so nothing is read back from disk for the digest.
 * Either one refuses by storing an error and returning false, and the download function prefers
 * that error to the transport's. Until automatic removal is switched off at the end, every return
 * destroys the reader first and the folder after it.
 */
#include "core/update/update_download.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "core/common/text.h"
#include "core/service/http_transport.h"
#include "core/update/update_events.h"

namespace fp {

namespace {

const char* const kTooLarge = "更新包过大，请重新检查版本包";

// The response checks, the package file, the digest and the progress events of one download.
class PackageReader : public ResponseReader {
  public:
    PackageReader(const UpdateHost& host, QString packagePath, const SteadyClock& now)
        : host_(host), file_(std::move(packagePath)), now_(now) {}

    // Refuses a bad status or length before any file is created. Success is a precondition of
    // body, which needs the open file and the progress_ set up here.
    bool begin(long status, std::int64_t declared) override {
        if (status < 200 || status > 299) {
            return fail(Error{"下载更新包失败，服务返回状态码 " + std::to_string(status)});
        }
        // A length of zero or below passes here; the running total in body then enforces the
        // limit.
        if (declared > kMaxUpdatePackageBytes) return fail(Error{kTooLarge});
        if (!file_.open(
                QIODevice::WriteOnly | QIODevice::Truncate,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
            return fail(wrapError("创建更新文件失败", file_.errorString().toStdString()));
        }
        progress_.emplace(declared, now_, [this](int percentage, const std::string& message) {
            emitUpdateProgress(host_, "download", percentage, message);
        });
        return true;
    }

    bool body(const char* data, std::size_t length) override {
        const auto size = static_cast<qint64>(length);
        if (file_.write(data, size) != size) {
            return fail(wrapError("写入更新包失败", file_.errorString().toStdString()));
        }
        hash_.addData(QByteArrayView(data, size));
        received_ += size;
        // The declared length can be absent or wrong, so the real total is checked as well:
        // 536870912 bytes pass, one more fails.
        if (received_ > kMaxUpdatePackageBytes) return fail(Error{kTooLarge});
        progress_->update(received_);
        return true;
    }

    const std::optional<Error>& failure() const { return failure_; }
    std::string digestHex() const { return hash_.result().toHex().toStdString(); }

    // Flushes and closes the package file; closing happens anyway when the reader goes.
    Status finishFile() {
        // QFile buffers writes, so a full disk may show up only here, and close() returns no
        // result to check.
        if (!file_.flush()) return wrapError("写入更新包失败", file_.errorString().toStdString());
        file_.close();
        return ok();
    }

  private:
    bool fail(Error error) {
        if (!failure_) failure_ = std::move(error);
        return false;
    }

    // Held by reference, like now_, so the host and the settings must outlive the reader.
    const UpdateHost& host_;
    QFile file_;
    const SteadyClock& now_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    std::optional<DownloadProgress> progress_;
    std::optional<Error> failure_;
    std::int64_t received_ = 0;
};

// Whether name can be used as the package's file name on every platform and as a literal in
// the installer: "." and ".." would name the folder itself or its parent; Windows refuses
// <>:"| and device names (a "nul" package would be written to the null device); PowerShell's
// -Path reads * ? [ ] and the backtick as wildcard syntax.
bool usableFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and
        // non-ASCII names would be refused.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (std::string_view("<>:\"|*?[]`").find(c) != std::string_view::npos) return false;
    }
    // Only the part before the first dot counts: "NUL.tar.gz" gives "nul" and is refused.
    const std::string stem = asciiLower(name.substr(0, name.find('.')));
    for (const char* device : {"con", "prn", "aux", "nul"}) {
        if (stem == device) return false;
    }
    // "com1" to "com9" and "lpt1" to "lpt9" are refused, while "com0" and "com10" pass. The size
    // test also keeps stem[3] in range.
    if (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) &&
        stem[3] >= '1' && stem[3] <= '9') {
        return false;
    }
    return true;
}

}  // namespace

std::string packageFileName(const std::string& url) {
    std::string_view text(url);
    // The query goes first, since it may hold slashes itself: "/files/app.exe/?from=a/b" becomes
    // "/files/app.exe/" and in the end "app.exe".
    text = text.substr(0, text.find('?'));
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    const std::size_t separator = text.find_last_of("/\\");
    if (separator != std::string_view::npos) text = text.substr(separator + 1);
    if (!usableFileName(text)) return "update.exe";
    return std::string(text);
}

int downloadPercentage(std::int64_t received, std::int64_t declared) {
    // The cap covers a body longer than declared. With 50 of 200 bytes the fraction is 0.25, 70 ×
    // 0.25 = 17.5 is cut to 17, and the result is 22; a full download gives 75.
    const double fraction =
        std::min(1.0, static_cast<double>(received) / static_cast<double>(declared));
    return std::min(75, static_cast<int>(70.0 * fraction) + 5);
}

std::string formatMebibytes(std::int64_t bytes) {
    const double mebibytes = static_cast<double>(bytes) / 1024.0 / 1024.0;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, mebibytes, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero, so the end comes from result.ptr; 1572864 bytes give
    // "1.5".
    return std::string(buffer, result.ptr);
}

DownloadProgress::DownloadProgress(std::int64_t declared, SteadyClock now, Send send)
    : declared_(declared), now_(std::move(now)), send_(std::move(send)) {
    if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
    // Dated back one second so that the first update passes both the 300 ms and the one-second
    // wait.
    lastEvent_ = now_() - std::chrono::seconds(1);
}

void DownloadProgress::update(std::int64_t received) {
    const auto now = now_();
    if (declared_ > 0) {
        const int percentage = downloadPercentage(received, declared_);
        // A rise that comes too early is not lost: lastPercentage_ stays as it was, so a later
        // call still sees the increase and reports the newer value.
        if (percentage > lastPercentage_ && now - lastEvent_ >= std::chrono::milliseconds(300)) {
            send_(percentage, "正在下载新版本（" + formatMebibytes(received) + "MB / " +
                                  formatMebibytes(declared_) + "MB）");
            lastPercentage_ = percentage;
            lastEvent_ = now;
        }
    } else if (now - lastEvent_ >= std::chrono::seconds(1)) {
        send_(45, "正在下载新版本（已下载 " + formatMebibytes(received) + "MB）");
        lastEvent_ = now;
    }
}

Result<DownloadedPackage> downloadWindowsUpdatePackage(const UpdateHost& host,
                                                       const std::string& url,
                                                       const std::string& expectedDigest,
                                                       const DownloadSettings& settings) {
    const QString root =
        settings.tempRoot.empty() ? QDir::tempPath() : QString::fromStdString(settings.tempRoot);
    // Removed with everything in it unless the download succeeds; private to this user (0700),
    // so nobody else can swap the package between verification and installation.
    QTemporaryDir dir(QDir(root).filePath(QStringLiteral("tovrel-auth-update-XXXXXX")));
    if (!dir.isValid()) return wrapError("创建更新目录失败", dir.errorString().toStdString());
    const QString packagePath = dir.filePath(QString::fromStdString(packageFileName(url)));

    HttpRequest request;
    request.url = url;
    request.timeout = std::max(settings.timeout, std::chrono::milliseconds(1));
    request.lowSpeedBytesPerSecond = settings.lowSpeedBytesPerSecond;
    request.lowSpeedTime = settings.lowSpeedTime;
    request.readChunkBytes = kUpdateReadChunkBytes;
    request.stopRequested = [&host] { return stopRequested(host); };
    // Declared after dir: the file is closed before the folder is removed.
    PackageReader package(host, packagePath, settings.now);
    if (auto failed = performRequest(request, package)) {
        // When begin or body refused the response, the reader's own error names the cause, so it
        // goes before the transport's.
        if (package.failure()) return *package.failure();
        if (failed->stage == TransferStage::Build)
            return wrapError("创建下载请求失败", failed->text);
        if (failed->stage == TransferStage::Stopped) {
            return wrapError("下载更新包失败", kProgramEndingMessage);
        }
        return wrapError("下载更新包失败", failed->text);
    }

    emitUpdateProgress(host, "download", 80, "下载完成，正在校验更新包");
    // toHex gives lower-case digits and the comparison is exact, so expectedDigest must be
    // lower-case too.
    if (package.digestHex() != expectedDigest) return Error{"更新包校验失败，请重新检查更新"};
    if (Status finished = package.finishFile(); !finished) return Error{finished.error()};

    // Comes after the last failure return; from here on the folder is the caller's to remove.
    dir.setAutoRemove(false);
    return DownloadedPackage{QDir::toNativeSeparators(dir.path()).toStdString(),
                             QDir::toNativeSeparators(packagePath).toStdString()};
}

}  // namespace fp
