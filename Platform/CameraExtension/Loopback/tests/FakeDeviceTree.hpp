#pragma once

#include "Platform/CameraExtension/Loopback/LoopbackDiscovery.hpp"
#include "Platform/CameraExtension/Loopback/ReaderScan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace vcam::testing {

namespace fs = std::filesystem;

// A made-up sysfs, /dev and /proc in a fresh folder. Device nodes are links to real character
// devices, so that /proc descriptors and maps can point at them: each to a pseudo-terminal of its
// own, which no other process opens. (A shared device such as /dev/null is opened and closed by
// every process on the machine, and each of those file events would make the transport look at
// its readers at a moment the test does not choose.)
class FakeDeviceTree {
public:
    FakeDeviceTree() {
        char folderTemplate[] = "/tmp/glimsora-loopback-XXXXXX";
        if (mkdtemp(folderTemplate) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        root_ = folderTemplate;
        fs::create_directories(sysfs());
        fs::create_directories(dev());
        fs::create_directories(proc());
    }
    ~FakeDeviceTree() {
        for (const int terminal : terminals_) {
            close(terminal);
        }
        fs::remove_all(root_);
    }
    FakeDeviceTree(const FakeDeviceTree&) = delete;
    FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

    fs::path sysfs() const { return root_ / "sys"; }
    fs::path dev() const { return root_ / "dev"; }
    fs::path proc() const { return root_ / "proc"; }

    // A node with its sysfs name, and what VIDIOC_QUERYCAP says of it (nothing: it cannot be asked).
    void addNode(const std::string& name, const std::string& label, std::optional<loopback::NodeCapabilities> caps) {
        fs::create_directories(sysfs() / name);
        std::ofstream(sysfs() / name / "name") << label << "\n";
        {
            std::lock_guard lock(capabilities_->mutex);
            capabilities_->answers[dev() / name] = std::move(caps);
        }
        fs::create_symlink(newTerminal(), dev() / name);
    }

    loopback::DeviceTree deviceTree() const {
        loopback::DeviceTree tree;
        tree.sysfsFolder = sysfs();
        tree.deviceFolder = dev();
        tree.queryCapabilities = [capabilities = capabilities_](const fs::path& node) {
            std::lock_guard lock(capabilities->mutex);
            const auto found = capabilities->answers.find(node);
            return found == capabilities->answers.end() ? std::nullopt : found->second;
        };
        return tree;
    }

    // A process holding `target` open (as descriptor 3), with it mapped or not, running `program`.
    void addProcess(pid_t pid, const fs::path& target, bool mapped, const std::string& program = "zoom") {
        const fs::path folder = proc() / std::to_string(pid);
        fs::create_directories(folder / "fd");
        fs::create_symlink(target, folder / "fd" / "3");
        fs::create_symlink("/usr/bin/" + program, folder / "exe");
        setMapped(pid, target, mapped);
    }

    void setMapped(pid_t pid, const fs::path& target, bool mapped) {
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        std::ofstream maps(proc() / std::to_string(pid) / "maps");
        maps << "55d0c0a00000-55d0c0a21000 r-xp 00000000 08:01 131 /usr/bin/" << "zoom\n";
        if (mapped) {
            maps << "7f3a1c000000-7f3a1c1c2000 rw-s 00000000 " << std::hex << major(status.st_dev) << ":"
                 << minor(status.st_dev) << std::dec << " " << status.st_ino << " " << target.string() << "\n";
        }
    }

    void removeProcess(pid_t pid) { fs::remove_all(proc() / std::to_string(pid)); }

private:
    // The device of a new pseudo-terminal, kept open until the tree ends.
    fs::path newTerminal() {
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || ptsname(terminal) == nullptr) {
            throw std::runtime_error("no pseudo-terminal for a fake device node");
        }
        terminals_.push_back(terminal);
        return ptsname(terminal);
    }

    std::vector<int> terminals_;
    // Shared with the trees handed out, so that nodes added later are answered for.
    struct Capabilities {
        std::mutex mutex;
        std::map<fs::path, std::optional<loopback::NodeCapabilities>> answers;
    };

    fs::path root_;
    std::shared_ptr<Capabilities> capabilities_ = std::make_shared<Capabilities>();
};

} // namespace vcam::testing
