/*
 * Names the platform and processor of this build in the service's words. The preprocessor picks
 * the platform; the processor is Qt's build-time name passed through serviceArchitecture, which
 * depends on its arguments alone.
 */
#include "core/service/build_target.h"

#include <QString>
#include <QSysInfo>
#include <QtGlobal>

namespace fp {

std::string buildPlatform() {
#if defined(Q_OS_WIN)
    return "windows";
#elif defined(Q_OS_MACOS)
    return "darwin";
#elif defined(Q_OS_LINUX)
    return "linux";
#else
    return QSysInfo::kernelType().toStdString();
#endif
}

std::string buildArchitecture() {
    return serviceArchitecture(QSysInfo::buildCpuArchitecture().toStdString(),
                               QSysInfo::ByteOrder == QSysInfo::LittleEndian);
}

std::string serviceArchitecture(std::string_view qtArchitecture, bool littleEndian) {
    if (qtArchitecture == "x86_64") return "amd64";
    if (qtArchitecture == "i386") return "386";
    if (qtArchitecture == "loongarch64") return "loong64";
    // Qt uses one name for both byte orders, so only littleEndian separates these two.
    if (qtArchitecture == "power64") return littleEndian ? "ppc64le" : "ppc64";
    if (qtArchitecture == "power") return "ppc";
    return std::string(qtArchitecture);
}

}  // namespace fp
