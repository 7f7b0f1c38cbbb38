/*
 * Serves the page and its made content under a private URL scheme. A request must be a GET for the
 * page's own host; it is then answered either directly from a file below the root or later,
 * through a provider, when its path has the made-content prefix. Whatever device carries the
 * answer is owned by the request job.
 */
#include "shell/page_scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace fp::shell {
namespace {

QByteArray contentTypeFor(const QString& path) {
    static const QHash<QString, QByteArray> types = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wasm", "application/wasm"},
    };
    // Only the last suffix counts, in lower case: app.min.JS is looked up as js. An unknown or
    // missing suffix gets the general binary type.
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

}  // namespace

void registerPageScheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    // Host syntax gives these URLs a host part without a port, which pageUrl fills in and
    // isPageOrigin compares.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so the page counts as a secure context; CORS so ES module imports and XHR resolve
    // inside the tree. No local access: the page has no business with file: URLs.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl pageUrl(const QString& path) {
    QUrl url;
    url.setScheme(kPageScheme);
    url.setHost(kPageHost);
    url.setPath(path);
    return url;
}

bool isPageOrigin(const QUrl& url) {
    // QUrl keeps scheme and host in lower case, so an exact comparison is enough. The path plays
    // no part.
    return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String(kPageHost);
}

PageSchemeHandler::PageSchemeHandler(QString rootPath, MadeContentProvider madeContent,
                                     QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      rootPath_(std::move(rootPath)),
      madeContent_(std::move(madeContent)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (!isPageOrigin(url) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // QUrl has already resolved "." and ".." segments, so the path cannot leave the root.
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
    // The test runs on the decoded path and matches two dots anywhere, so a file name such as
    // /a..b.js is refused too.
    if (path.contains(QLatin1String(".."))) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (madeContent_ && path.startsWith(QLatin1String(kMadeContentPrefix))) {
        // The answer comes later from a worker; the request may be gone by then.
        QPointer<QWebEngineUrlRequestJob> pending(job);
        madeContent_(path, [pending](std::optional<MadeContent> content) {
            // The job may only be touched on its own thread, so the answer is queued to the
            // application's thread. It is queued even when the provider responds at once, and so
            // is handled from the event loop.
            QMetaObject::invokeMethod(
                qApp,
                [pending, content = std::move(content)]() {
                    if (!pending) return;
                    if (!content) {
                        pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
                        return;
                    }
                    // The reply is read after this function returns, so the buffer is made a child
                    // of the job and lives as long as it does.
                    auto* buffer = new QBuffer(pending.data());
                    // QBuffer takes new data only while closed, so this comes before open().
                    buffer->setData(content->bytes);
                    buffer->open(QIODevice::ReadOnly);
                    pending->reply(content->contentType, buffer);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    auto* file = new QFile(rootPath_ + path, job);
    // The isFile() test makes a folder's path count as not found.
    if (!QFileInfo(file->fileName()).isFile() || !file->open(QIODevice::ReadOnly)) {
        delete file;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(contentTypeFor(path), file);
}

}  // namespace fp::shell
