// glimsora-local-backend: the in-memory back end for trying the product on this machine.
//
//   glimsora-local-backend [--port N] [--id-token UID]...
//
// Listens on 127.0.0.1 (a free port unless --port is given), prints its address, and for each
// --id-token prints an ID token that signs UID in. Runs until interrupted.

#include "tools/LocalBackend/LocalBackend.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    std::vector<std::string> uids;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            port = static_cast<std::uint16_t>(std::stoi(argv[++i]));
        } else if (argument == "--id-token" && i + 1 < argc) {
            uids.emplace_back(argv[++i]);
        } else {
            std::cerr << "usage: glimsora-local-backend [--port N] [--id-token UID]...\n";
            return 2;
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    localbackend::LocalBackend backend;
    try {
        backend.start(port);
    } catch (const std::exception& error) {
        std::cerr << "glimsora-local-backend: " << error.what() << "\n";
        return 1;
    }
    std::cout << "Local back end listening on " << backend.baseURL() << std::endl;
    for (const auto& uid : uids) {
        std::cout << "ID token for " << uid << ": " << backend.accounts().issueIDToken(uid) << std::endl;
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    backend.stop();
    return 0;
}
