#include "core/update_download.h"

#include <curl/curl.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "core/update_events.h"

namespace fp {

namespace {

const char* const kTooLarge = "更新包过大，请重新检查版本包";

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == prefix;
}

// One download in progress: the response checks, the package file, the digest and the
// progress events. Lives on the stack of downloadWindowsUpdatePackage; libcurl's callbacks
// reach it through their user pointer.
class Transfer {
  public:
    Transfer(const UpdateHost& host, CURL* curl, QString packagePath, const SteadyClock& now)
        : host_(host), curl_(curl), file_(std::move(packagePath)), now_(now) {}

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const size_t length = size * count;
        return self->header(std::string_view(data, length)) ? length : 0;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const size_t length = size * count;
        return self->body(data, length) ? length : 0;
    }

    // Called at least about once a second, also while nothing arrives: a program that is ending
    // stops the transfer here.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Transfer*>(user);
        if (!stopRequested(self->host_)) return 0;
        self->fail(wrapError("下载更新包失败", kProgramEndingMessage));
        return 1;
    }

    // Runs the response checks for a body that never reached the write callback.
    bool beginIfNeeded() { return begun_ || begin(); }

    const std::optional<Error>& failure() const { return failure_; }
    QString digestHex() const { return QString::fromLatin1(hash_.result().toHex()); }

    // Flushes and closes the package file; closing happens anyway when the transfer ends.
    Status finishFile() {
        if (!file_.flush()) return wrapError("写入更新包失败", file_.errorString().toStdString());
        file_.close();
        return ok();
    }

  private:
    // Header lines of every response arrive here, those of followed redirects and interim
    // responses included; the final response's checks run at the end of its header block.
    bool header(std::string_view line) {
        if (begun_) return true;  // trailers
        if (startsWithNoCase(line, "http/")) {
            sawLocation_ = false;
        } else if (startsWithNoCase(line, "location:")) {
            sawLocation_ = true;
        }
        if (line != "\r\n" && line != "\n") return true;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return true;
        // libcurl follows every 3xx that names a Location and skips its body.
        if (status >= 300 && status < 400 && sawLocation_) return true;
        return begin();
    }

    bool begin() {
        begun_ = true;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            return fail(Error{"下载更新包失败，服务返回状态码 " + std::to_string(status)});
        }
        curl_off_t declared = -1;
        if (curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK) {
            declared = -1;
        }
        declared_ = declared;
        if (declared_ > kMaxUpdatePackageBytes) return fail(Error{kTooLarge});
        if (!file_.open(
                QIODevice::WriteOnly | QIODevice::Truncate,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
            return fail(wrapError("创建更新文件失败", file_.errorString().toStdString()));
        }
        progress_.emplace(declared_, now_, [this](int percentage, const std::string& message) {
            emitUpdateProgress(host_, "download", percentage, message);
        });
        return true;
    }

    bool body(const char* data, size_t length) {
        if (failure_) return false;
        if (!begun_ && !begin()) return false;
        if (length == 0) return true;
        const auto size = static_cast<qint64>(length);
        if (file_.write(data, size) != size) {
            return fail(wrapError("写入更新包失败", file_.errorString().toStdString()));
        }
        hash_.addData(QByteArrayView(data, size));
        received_ += size;
        if (received_ > kMaxUpdatePackageBytes) return fail(Error{kTooLarge});
        progress_->update(received_);
        return true;
    }

    bool fail(Error error) {
        if (!failure_) failure_ = std::move(error);
        return false;
    }

    const UpdateHost& host_;
    CURL* curl_;
    QFile file_;
    const SteadyClock& now_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    std::optional<DownloadProgress> progress_;
    std::optional<Error> failure_;
    std::int64_t declared_ = -1;
    std::int64_t received_ = 0;
    bool begun_ = false;
    bool sawLocation_ = false;
};

// Sets up the GET request; the error is libcurl's text.
Status configureRequest(CURL* curl, CURLU* url, Transfer& transfer, char* errorBuffer,
                        const DownloadSettings& settings) {
    const long timeoutMs = static_cast<long>(std::max<std::int64_t>(1, settings.timeout.count()));
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_CURLU, url);
    set(CURLOPT_HTTPGET, 1L);
    // Only http and https are ever fetched, the redirects' targets included.
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_TIMEOUT_MS, timeoutMs);
    set(CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedTime.count()));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_BUFFERSIZE, kUpdateReadChunkBytes);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    if (code != CURLE_OK) return Error{curl_easy_strerror(code)};
    return ok();
}

// Whether name can be used as the package's file name on every platform and as a literal in
// the installer: "." and ".." would name the folder itself or its parent; Windows refuses
// <>:"| and device names (a "nul" package would be written to the null device); PowerShell's
// -Path reads * ? [ ] and the backtick as wildcard syntax.
bool usableFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (std::string_view("<>:\"|*?[]`").find(c) != std::string_view::npos) return false;
    }
    const std::string stem = asciiLower(name.substr(0, name.find('.')));
    for (const char* device : {"con", "prn", "aux", "nul"}) {
        if (stem == device) return false;
    }
    if (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) &&
        stem[3] >= '1' && stem[3] <= '9') {
        return false;
    }
    return true;
}

}  // namespace

std::string packageFileName(const std::string& url) {
    std::string_view text(url);
    text = text.substr(0, text.find('?'));
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
    const std::size_t separator = text.find_last_of("/\\");
    if (separator != std::string_view::npos) text = text.substr(separator + 1);
    if (!usableFileName(text)) return "update.exe";
    return std::string(text);
}

int downloadPercentage(std::int64_t received, std::int64_t declared) {
    const double fraction =
        std::min(1.0, static_cast<double>(received) / static_cast<double>(declared));
    return std::min(75, static_cast<int>(70.0 * fraction) + 5);
}

std::string formatMebibytes(std::int64_t bytes) {
    const double mebibytes = static_cast<double>(bytes) / 1024.0 / 1024.0;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, mebibytes, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

DownloadProgress::DownloadProgress(std::int64_t declared, SteadyClock now, Send send)
    : declared_(declared), now_(std::move(now)), send_(std::move(send)) {
    if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
    lastEvent_ = now_() - std::chrono::seconds(1);
}

void DownloadProgress::update(std::int64_t received) {
    const auto now = now_();
    if (declared_ > 0) {
        const int percentage = downloadPercentage(received, declared_);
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

    initCurlOnce();
    CurlUrl parsedUrl(curl_url());
    CurlEasy curl(curl_easy_init());
    if (!curl || !parsedUrl) return wrapError("创建下载请求失败", "out of memory");
    // A URL libcurl cannot take (no scheme, say) cannot be sent.
    const CURLUcode urlCode = curl_url_set(parsedUrl.get(), CURLUPART_URL, url.c_str(),
                                           CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
    if (urlCode != CURLUE_OK) return wrapError("下载更新包失败", curl_url_strerror(urlCode));

    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Declared after dir: the file is closed before the folder is removed.
    Transfer transfer(host, curl.get(), packagePath, settings.now);
    if (Status configured =
            configureRequest(curl.get(), parsedUrl.get(), transfer, errorBuffer, settings);
        !configured) {
        return wrapError("创建下载请求失败", configured.error());
    }

    const CURLcode code = curl_easy_perform(curl.get());
    if (transfer.failure()) return *transfer.failure();
    if (code != CURLE_OK) {
        const std::string cause = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
        return wrapError("下载更新包失败", trimSpace(cause));
    }
    if (!transfer.beginIfNeeded()) return *transfer.failure();

    emitUpdateProgress(host, "download", 80, "下载完成，正在校验更新包");
    const std::string expected = asciiLower(trimSpace(expectedDigest));
    if (transfer.digestHex().toStdString() != expected) {
        return Error{"更新包校验失败，请重新检查更新"};
    }
    if (Status finished = transfer.finishFile(); !finished) return Error{finished.error()};

    dir.setAutoRemove(false);
    return DownloadedPackage{QDir::toNativeSeparators(dir.path()).toStdString(),
                             QDir::toNativeSeparators(packagePath).toStdString()};
}

}  // namespace fp
