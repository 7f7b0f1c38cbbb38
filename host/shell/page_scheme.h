#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <optional>

namespace fp::shell {

// The page is served from the embedded resource tree under a scheme of our own. Registering
// must happen before the QApplication is created.
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageHost = "local";

void registerPageScheme();
QUrl pageUrl(const QString& path = QStringLiteral("/index.html"));
bool isPageOrigin(const QUrl& url);

// Content the host makes on request (the sheets of the preview) rather than a file of the
// page tree.
struct MadeContent {
    QByteArray contentType;
    QByteArray bytes;
};
// Paths below kMadeContentPrefix go to this provider. It answers through `respond` exactly once,
// from any thread; nothing (std::nullopt) means not found.
inline constexpr const char* kMadeContentPrefix = "/sheet/";
using MadeContentProvider = std::function<void(
    const QString& path, std::function<void(std::optional<MadeContent>)> respond)>;

// Serves GET requests for files below rootPath (a resource folder such as ":/frontend/dist"),
// and the made content.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit PageSchemeHandler(QString rootPath, MadeContentProvider madeContent = {},
                               QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    QString rootPath_;
    MadeContentProvider madeContent_;
};

}  // namespace fp::shell
