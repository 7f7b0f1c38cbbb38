#pragma once

#include <string>
#include <string_view>

namespace fp {

// The operating system and processor this program was built for, in the words the update
// service uses for its packages ("windows", "linux", "darwin"; "amd64", "386", "arm64", ...):
// the service must only ever offer a package that runs here.
std::string buildPlatform();
std::string buildArchitecture();

// The service's word for a processor architecture as Qt names it
// (QSysInfo::buildCpuArchitecture()); littleEndian tells the 64-bit POWER variants apart. A name
// the service has no other word for is passed on as it is.
std::string serviceArchitecture(std::string_view qtArchitecture, bool littleEndian);

}  // namespace fp
