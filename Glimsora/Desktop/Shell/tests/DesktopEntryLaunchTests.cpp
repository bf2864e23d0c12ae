// GLib, which desktops and browsers use to start the handler of a link, reads the entry and
// starts the program it names with the link, wherever the program lies.

// Before Qt, whose "signals" keyword would rename a field of GLib's headers.
#include <gio/gdesktopappinfo.h>

#include "Glimsora/Desktop/Shell/DesktopEntries.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace glimsora;
namespace fs = std::filesystem;

namespace {

// Waits up to thirty seconds for `file` to hold text.
std::string waitForContents(const fs::path& file) {
    for (int i = 0; i < 3000; ++i) {
        try {
            if (const std::string text = foundation::readFile(file); !text.empty()) return text;
        } catch (const std::exception&) {
            // Not written yet.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

} // namespace

TEST(DesktopEntryLaunch, GLibStartsTheProgramWithTheLinkFromAnyFolder) {
    const char* folders[] = {"plain", "100% sure", "%u and %f", "quoted \"q\" $HOME back\\slash"};
    for (const char* folder : folders) {
        QTemporaryDir root;
        const fs::path program = fs::path(root.path().toStdString()) / folder / "glimsora";
        const fs::path record = fs::path(root.path().toStdString()) / "record";
        // The program notes how it was started.
        foundation::writeFileAtomically(program, "#!/bin/sh\nprintf '%s %s' \"$0\" \"$1\" > '" + record.string() + "'\n",
                                        {.fileMode = 0755});
        const fs::path entry = fs::path(root.path().toStdString()) / "glimsora.desktop";
        foundation::writeFileAtomically(entry, applicationDesktopEntry(QString::fromStdString(program.string())).toStdString());

        GDesktopAppInfo* application = g_desktop_app_info_new_from_filename(entry.c_str());
        ASSERT_NE(application, nullptr) << "GLib refuses the entry for " << folder << ":\n" << foundation::readFile(entry);
        GList* links = g_list_append(nullptr, const_cast<char*>("glimsora://auth/callback"));
        GError* error = nullptr;
        EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(application), links, nullptr, &error))
            << (error ? error->message : "");
        EXPECT_EQ(waitForContents(record), program.string() + " glimsora://auth/callback") << folder;
        if (error) g_error_free(error);
        g_list_free(links);
        g_object_unref(application);
    }
}
