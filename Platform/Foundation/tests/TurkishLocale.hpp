#pragma once

#include "Platform/Foundation/Process.hpp"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

// Puts the process in a Turkish single-byte locale for the scope's lifetime, compiled into a
// private folder: no system locale needs to be installed, only the locale sources of Debian's
// "locales" package. There std::tolower('I') is the dotless i and std::toupper('i') the dotted
// capital, so code that maps ASCII case through the C library goes wrong.
class ScopedTurkishLocale {
public:
    ScopedTurkishLocale() {
        char pattern[] = "/tmp/glimsora-locale-XXXXXX";
        folder_ = mkdtemp(pattern);
        const auto compiled = foundation::runProcess(
            "localedef", {"-c", "-i", "tr_TR", "-f", "ISO-8859-9", (folder_ / "tr_TR.ISO-8859-9").string()});
        setenv("LOCPATH", folder_.c_str(), 1);
        active_ = compiled && compiled->succeeded() && std::setlocale(LC_ALL, "tr_TR.ISO-8859-9") != nullptr;
    }
    ~ScopedTurkishLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::filesystem::remove_all(folder_);
    }
    ScopedTurkishLocale(const ScopedTurkishLocale&) = delete;
    ScopedTurkishLocale& operator=(const ScopedTurkishLocale&) = delete;

    // False when localedef could not make the locale; the caller then skips.
    bool active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};
