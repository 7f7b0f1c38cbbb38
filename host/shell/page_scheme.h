#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace fp::shell {

// The page is served from the embedded resource tree under a scheme of our own. Registering
// must happen before the QApplication is created.
inline constexpr const char* kPageScheme = "app";
inline constexpr const char* kPageHost = "local";

void registerPageScheme();
QUrl pageUrl(const QString& path = QStringLiteral("/index.html"));
bool isPageOrigin(const QUrl& url);

// Serves GET requests for files below rootPath (a resource folder such as ":/frontend/dist").
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit PageSchemeHandler(QString rootPath, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    QString rootPath_;
};

}  // namespace fp::shell
