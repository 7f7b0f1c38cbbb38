#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>
#include <string>

#include "ledger/pg_connection.h"

namespace fp::ledger::test {

// A PostgreSQL server of Debian's postgresql package, made for one test in a temporary folder
// and listening on loopback only, on a free port; stopped and removed at the end. As root the
// server runs as the postgres user. The login needs a password, which clients read from the
// libpq password file the server writes (PGPASSFILE).
class PgServer {
  public:
    PgServer() {
        folder_.setAutoRemove(true);
        const QString bin = binFolder();
        if (bin.isEmpty()) {
            failure_ = "PostgreSQL (Debian's postgresql package) is not installed";
            return;
        }
        initdb_ = bin + "/initdb";
        pgctl_ = bin + "/pg_ctl";
        data_ = folder_.path() + "/data";
        // The server's user must reach its folder.
        QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup);
        QDir().mkpath(data_);
        const QString pwfile = folder_.path() + "/pw";
        writeFile(pwfile, password());
        if (::geteuid() == 0) {
            for (const QString& path : {data_, pwfile}) {
                if (!run("chown", {"postgres:postgres", path})) return;
            }
        }
        if (!asServerUser(initdb_, {"-D", data_, "-U", "ledger", "--auth=scram-sha-256",
                                    "--pwfile=" + pwfile, "-E", "UTF8", "--no-sync"})) {
            return;
        }
        port_ = freePort();
        passFile_ = folder_.path() + "/pgpass";
        writeFile(passFile_, QString("127.0.0.1:%1:*:ledger:%2\n").arg(port_).arg(password()));
        QFile::setPermissions(passFile_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("PGPASSFILE", passFile_.toLocal8Bit());
        start();
    }
    ~PgServer() { stop(); }

    // Empty when the server is up.
    const std::string& failure() const { return failure_; }

    bool start() {
        const QString options =
            QString("-p %1 -c listen_addresses=127.0.0.1 -k %2 -c fsync=off").arg(port_).arg(data_);
        running_ = asServerUser(
            pgctl_, {"-D", data_, "-o", options, "-w", "-l", data_ + "/server.log", "start"});
        return running_;
    }
    // "immediate": as a crash or a pulled cable would; "fast": as an orderly shut-down.
    void stop(const QString& mode = "fast") {
        if (!running_) return;
        asServerUser(pgctl_, {"-D", data_, "-m", mode, "-w", "stop"});
        running_ = false;
    }

    ServerSettings settings(const std::string& database = "postgres") const {
        ServerSettings s;
        s.host = "127.0.0.1";
        s.port = port_;
        s.database = database;
        s.user = "ledger";
        s.sslmode = "prefer";
        return s;
    }

  private:
    static QString binFolder() {
        const QStringList versions =
            QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
            const QString bin = "/usr/lib/postgresql/" + *v + "/bin";
            if (QFile::exists(bin + "/initdb")) return bin;
        }
        return {};
    }
    static QString password() { return "ledger-test-secret"; }
    static void writeFile(const QString& path, const QString& text) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
    }
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    bool run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        const bool ok = process.waitForFinished(120000) &&
                        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok && failure_.empty()) {
            failure_ = (program + " " + arguments.join(' ') + ": " +
                        QString::fromLocal8Bit(process.readAll()))
                           .toStdString();
        }
        return ok;
    }
    bool asServerUser(const QString& program, const QStringList& arguments) {
        if (::geteuid() != 0) return run(program, arguments);
        return run("runuser", QStringList{"-u", "postgres", "--", program} + arguments);
    }

    QTemporaryDir folder_{QDir::tempPath() + "/ledger-pg-XXXXXX"};
    QString initdb_, pgctl_, data_, passFile_;
    int port_ = 0;
    bool running_ = false;
    std::string failure_;
};

}  // namespace fp::ledger::test
