#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>

#include "core/service/client_config.h"
#include "core/service/http_client.h"
#include "core/service/service_client.h"
#include "vendor_service.h"

namespace fp::servicetest {

inline constexpr char kTestConfigDir[] = "tovrel_auth";

// Points $XDG_CONFIG_HOME at a fresh temporary folder for the life of the object.
class ScopedConfigHome {
  public:
    ScopedConfigHome() {
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
            saved_ = qgetenv("XDG_CONFIG_HOME");
        }
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    ~ScopedConfigHome() {
        if (saved_) {
            qputenv("XDG_CONFIG_HOME", *saved_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    QString home() const { return dir_.path(); }
    QString programFolder() const { return QDir(dir_.path()).filePath(kTestConfigDir); }
    std::string statePath() const {
        return QDir(programFolder()).filePath("auth_state.json").toStdString();
    }

  private:
    QTemporaryDir dir_;
    std::optional<QByteArray> saved_;
};

inline ClientConfig testConfig(const std::string& serverURL) {
    return ClientConfig{"fp", serverURL, kTestConfigDir, "26.6.1"};
}

inline std::unique_ptr<ServiceClient> makeClient(const std::string& serverURL,
                                                 HttpClient http = HttpClient{}) {
    return std::make_unique<ServiceClient>(testConfig(serverURL), http);
}

inline std::optional<std::string> readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

inline bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A stand-in service on loopback, a client pointed at it and a private configuration folder.
class ServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        client = makeClient(service.baseUrl());
    }

    ScopedConfigHome home;
    vendor::VendorService service;
    std::unique_ptr<ServiceClient> client;
};

}  // namespace fp::servicetest
