// vendor-service: the local stand-in of the vendor service, for demos and end-to-end runs.
//   vendor-service [--port N] [--package FILE] [--version V] [--force]
//                  [--platform P] [--arch A] [--slow-package MS]
// Without --package every update check answers "no update". With --platform or --arch the
// package is offered only to checks from that platform or architecture ("windows", "amd64").
// With --slow-package the package is sent in 4 KiB pieces MS milliseconds apart.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "vendor_service.h"

namespace {

int usage() {
    std::cerr << "usage: vendor-service [--port N] [--package FILE] [--version V] [--force]"
                 " [--platform P] [--arch A] [--slow-package MS]\n";
    return 2;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8787;
    std::string packagePath;
    vendor::Offer offer;
    int pieceDelayMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--port") {
            const char* v = next();
            if (!v) return usage();
            port = std::atoi(v);
            if (port < 0 || port > 65535) return usage();
        } else if (arg == "--package") {
            const char* v = next();
            if (!v) return usage();
            packagePath = v;
        } else if (arg == "--version") {
            const char* v = next();
            if (!v) return usage();
            offer.version = v;
        } else if (arg == "--platform" || arg == "--arch") {
            const char* v = next();
            if (!v) return usage();
            (arg == "--platform" ? offer.platform : offer.arch) = v;
        } else if (arg == "--slow-package") {
            const char* v = next();
            if (!v) return usage();
            pieceDelayMs = std::atoi(v);
            if (pieceDelayMs <= 0) return usage();
        } else if (arg == "--force") {
            offer.force = true;
        } else {
            return usage();
        }
    }

    // Stop on SIGINT/SIGTERM; blocked before any thread starts so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vendor::VendorService service;
    if (!service.start(port)) {
        std::cerr << "vendor-service: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (!packagePath.empty()) {
        std::ifstream in(packagePath, std::ios::binary);
        if (!in) {
            std::cerr << "vendor-service: cannot read " << packagePath << "\n";
            return 1;
        }
        offer.package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        offer.packageName = baseName(packagePath);
        const std::string url = service.offerPackage(offer);
        if (pieceDelayMs > 0) {
            vendor::Answer slow;
            slow.body = offer.package;
            slow.contentType = "application/octet-stream";
            slow.chunkSize = 4096;
            slow.chunkDelay = std::chrono::milliseconds(pieceDelayMs);
            service.setAnswer("GET", "/packages/" + offer.packageName, slow);
        }
        std::cout << "offering " << offer.version << " at " << url << " sha256 "
                  << vendor::sha256Hex(offer.package) << std::endl;
    }
    std::cout << "vendor-service listening on " << service.baseUrl() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    service.stop();
    return 0;
}
