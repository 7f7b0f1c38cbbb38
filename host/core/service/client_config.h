#pragma once

#include <string>

#include "build_config.h"

namespace fp {

// Fixed configuration of the service client, filled once at start-up from build-time values.
struct ClientConfig {
    std::string ProductCode;
    std::string ServerURL;
    std::string ConfigDir;
    std::string CurrentVersion;
};

inline ClientConfig buildClientConfig() {
    return ClientConfig{build::kProductCode, build::kServiceBaseUrl, build::kConfigDirName,
                        build::kAppVersion};
}

}  // namespace fp
