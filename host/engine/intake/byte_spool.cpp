#include "engine/intake/byte_spool.h"

#include <QFile>

#include "engine/common/temp_folders.h"

namespace fp::engine {

ByteSpool::ByteSpool(QString parent, std::int64_t maxBytes)
    : parent_(std::move(parent)), maxBytes_(maxBytes) {}

void ByteSpool::sweepLeftovers(const QString& parent) {
    sweepTempLeftovers(parent);
}

ByteSpool::~ByteSpool() = default;

QString ByteSpool::slotPath(std::uint64_t slot) const {
    return dir_->filePath(QString::number(slot));
}

Result<std::uint64_t> ByteSpool::put(const QByteArray& bytes) {
    std::uint64_t slot = 0;
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_) {
            // The process id in its name lets a later run remove what a crash left behind.
            auto made = makeTempFolder(QStringLiteral("spool"), parent_);
            if (!made->isValid()) return Error{made->errorString().toStdString()};
            dir_ = std::move(made);
        }
        if (bytes.size() > maxBytes_ - total_) return Error{"暂存空间已满"};
        slot = ++next_;
        path = slotPath(slot);
        sizes_[slot] = bytes.size();
        total_ += bytes.size();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        forget(slot);
        return Error{file.errorString().toStdString()};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const std::string why = file.errorString().toStdString();
        file.close();
        file.remove();
        forget(slot);
        return Error{why};
    }
    return slot;
}

Result<QByteArray> ByteSpool::get(std::uint64_t slot) const {
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_ || slot == 0 || slot > next_) return Error{"no such slot"};
        path = slotPath(slot);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Error{file.errorString().toStdString()};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return Error{file.errorString().toStdString()};
    return bytes;
}

void ByteSpool::remove(std::uint64_t slot) {
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dir_ || !sizes_.count(slot)) return;
        path = slotPath(slot);
    }
    QFile::remove(path);
    forget(slot);
}

void ByteSpool::forget(std::uint64_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sizes_.find(slot);
    if (found == sizes_.end()) return;
    total_ -= found->second;
    sizes_.erase(found);
}

std::int64_t ByteSpool::room() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxBytes_ - total_;
}

}  // namespace fp::engine
