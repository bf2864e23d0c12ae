/*
 * Tests notifyServiceManagerReady against a datagram socket that the test binds where
 * $NOTIFY_SOCKET points, once at a file path and once at an abstract name. They also check its
 * result with no variable, with a relative name and with a path where nothing is bound.
 */
#include "Platform/SystemExtensions/ServiceNotification.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket standing in for the service manager's, named as $NOTIFY_SOCKET names it.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& name) : descriptor_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        // A leading "@" names a socket in Linux's abstract namespace: the first byte becomes zero
        // and no file is made.
        if (name.front() == '@') address.sun_path[0] = '\0';
        // The length covers the name's bytes without a terminator, so an abstract name is exactly
        // those bytes.
        bound_ = ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address),
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifySocket() {
        unsetenv("NOTIFY_SOCKET");
        ::close(descriptor_);
    }
    bool bound() const { return bound_; }
    std::string received() const {
        char buffer[256];
        // MSG_DONTWAIT makes an unsent message read as empty at once instead of blocking the test.
        const ssize_t count = ::recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
        return count < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(count));
    }

private:
    int descriptor_;
    bool bound_ = false;
};

} // namespace

TEST(ServiceNotification, TellsTheManagerAtTheSocketItNamesThatTheExtensionIsReady) {
    char pattern[] = "/tmp/glimsora-notify-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    // The process id keeps abstract names apart between test runs that overlap.
    for (const std::string& name : {folder + "/notify", "@glimsora-notify-" + std::to_string(getpid())}) {
        NotifySocket manager(name);
        ASSERT_TRUE(manager.bound()) << name;
        EXPECT_TRUE(sysext::notifyServiceManagerReady()) << name;
        EXPECT_EQ(manager.received(), "READY=1") << name;
    }
    ::unlink((folder + "/notify").c_str());
    ::rmdir(folder.c_str());
}

TEST(ServiceNotification, WithoutAManagerDoesNothingAndWithABadNameFails) {
    unsetenv("NOTIFY_SOCKET");
    // No variable means no service manager: nothing to tell, and still success.
    EXPECT_TRUE(sysext::notifyServiceManagerReady());
    setenv("NOTIFY_SOCKET", "relative/socket", 1);
    EXPECT_FALSE(sysext::notifyServiceManagerReady());
    setenv("NOTIFY_SOCKET", "/tmp/glimsora-no-such-notify-socket", 1);
    EXPECT_FALSE(sysext::notifyServiceManagerReady());
    unsetenv("NOTIFY_SOCKET");
}
