#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/V4L2Discovery.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace capture;
namespace fs = std::filesystem;

namespace {

// Runs `work` on a thread without the capabilities that let root ignore file permissions, so
// that a file without permissions is refused even when the tests run as root. Capabilities
// belong to each thread, so the rest of the process keeps them.
template <typename Work>
void runWithoutPermissionOverrides(Work work) {
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            data[capability / 32].effective &= ~(1u << (capability % 32));
        }
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        work();
    }).join();
}

class NodesMadeToFail : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-capture-XXXXXX";
        folder_ = mkdtemp(pattern);
        std::ofstream(folder_ / "regular") << "not a camera";
        std::ofstream(folder_ / "forbidden") << "not yours";
        fs::permissions(folder_ / "forbidden", fs::perms::none);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

CaptureError::Code codeOfOpening(const fs::path& path) {
    const v4l2::NodeReport report = v4l2::inspectNode(path);
    EXPECT_FALSE(report.camera) << path << " opened as a camera";
    return report.failure.value_or(CaptureError::Code::deviceFailure);
}

} // namespace

TEST_F(NodesMadeToFail, OpeningTellsMissingForbiddenAndNonCameraNodesApart) {
    EXPECT_EQ(codeOfOpening(folder_ / "missing"), CaptureError::Code::deviceNotFound);
    EXPECT_EQ(codeOfOpening(folder_ / "regular"), CaptureError::Code::notACaptureDevice);
    EXPECT_EQ(codeOfOpening(folder_), CaptureError::Code::notACaptureDevice);
    runWithoutPermissionOverrides(
        [&] { EXPECT_EQ(codeOfOpening(folder_ / "forbidden"), CaptureError::Code::accessDenied); });
}

TEST_F(NodesMadeToFail, AuthorisationIsDeniedOnlyWhenNoNodeMayBeOpened) {
    EXPECT_EQ(v4l2::authorizationStatus({}), AuthorizationStatus::authorized);
    EXPECT_EQ(v4l2::authorizationStatus({folder_ / "missing"}), AuthorizationStatus::authorized);
    runWithoutPermissionOverrides([&] {
        EXPECT_EQ(v4l2::authorizationStatus({folder_ / "forbidden"}), AuthorizationStatus::denied);
        EXPECT_EQ(v4l2::authorizationStatus({folder_ / "forbidden", folder_ / "regular"}),
                  AuthorizationStatus::authorized);
    });
}

TEST(CaptureErrors, SystemErrorsMapToWhatTheUserCanDo) {
    const std::pair<int, CaptureError::Code> cases[] = {
        {EBUSY, CaptureError::Code::deviceBusy},         {EACCES, CaptureError::Code::accessDenied},
        {EPERM, CaptureError::Code::accessDenied},       {ENOENT, CaptureError::Code::deviceNotFound},
        {ENODEV, CaptureError::Code::deviceNotFound},    {ENOTTY, CaptureError::Code::notACaptureDevice},
        {EIO, CaptureError::Code::deviceFailure},
    };
    for (const auto& [systemError, code] : cases) {
        const CaptureError error = captureErrorFromErrno(systemError, "open /dev/video0");
        EXPECT_EQ(error.code(), code) << systemError;
        EXPECT_EQ(error.systemError(), systemError);
        EXPECT_NE(std::string(error.what()).find("/dev/video0"), std::string::npos);
    }
}
