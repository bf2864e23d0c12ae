#include "Platform/Workspace/Workspace.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/URL.hpp"

#include <thread>

namespace workspace {

bool openURL(const std::string& url) {
    return foundation::launchDetached("xdg-open", {url});
}

std::string fileURL(const std::filesystem::path& path) {
    std::string url = "file://";
    for (const auto& segment : std::filesystem::absolute(path).lexically_normal().relative_path()) {
        url += "/" + foundation::percentEncode(segment.string());
    }
    return url.size() == 7 ? url + "/" : url;
}

void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) {
        return;
    }
    // dbus-send separates array elements with commas; file URLs percent-encode every comma.
    std::string uris;
    for (const auto& file : files) {
        uris += (uris.empty() ? "" : ",") + fileURL(file);
    }
    const std::string folder = fileURL(std::filesystem::absolute(files.front()).parent_path());
    std::thread([uris, folder] {
        const auto shown = foundation::runProcess(
            "dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1", "--type=method_call",
                          "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                          "array:string:" + uris, "string:"});
        if (!shown || !shown->succeeded()) {
            openURL(folder);
        }
    }).detach();
}

} // namespace workspace
