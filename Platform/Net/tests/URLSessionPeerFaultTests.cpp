// Answers that are too big, or come from a server whose certificate no authority we trust vouches for.

#include "Platform/Foundation/Process.hpp"
#include "Platform/Net/URLSession.hpp"
#include "Platform/Net/tests/FreePort.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

using namespace std::chrono_literals;
using localbackend::ScriptedAnswer;
using net::NetError;
namespace fs = std::filesystem;

net::DataTaskResult fetch(const std::string& address) {
    foundation::SerialQueue queue("Glimsora.Test.NetPeerFaults");
    std::promise<net::DataTaskResult> answer;
    net::URLSession session;
    session.dataTask(net::URLRequest(*foundation::URL::parse(address)), queue,
                     [&](net::DataTaskResult result) { answer.set_value(std::move(result)); })
        ->resume();
    auto arrived = answer.get_future();
    EXPECT_EQ(arrived.wait_for(60s), std::future_status::ready);
    return arrived.get();
}

std::string gzipped(const std::string& text) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string compressed(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return compressed;
}

TEST(URLSessionPeerFault, AnAnswerLargerThanAnyWeExpectIsRefusedCompressedOrNot) {
    localbackend::LocalBackend backend;
    backend.start();
    const std::string justFits(net::maximumResponseBodyBytes, 'a');
    const std::string tooLarge(net::maximumResponseBodyBytes + 1, 'a');
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::optional<NetError::Code> expected;
    };
    ScriptedAnswer plain = ScriptedAnswer::withStatus(200);
    plain.body = tooLarge;
    ScriptedAnswer compressed = ScriptedAnswer::withStatus(200).withHeader("Content-Encoding", "gzip");
    compressed.body = gzipped(tooLarge);
    ScriptedAnswer fits = ScriptedAnswer::withStatus(200).withHeader("Content-Encoding", "gzip");
    fits.body = gzipped(justFits);
    const Case cases[] = {
        {"a plain body", plain, NetError::Code::dataLengthExceedsMaximum},
        {"a small gzip body that grows", compressed, NetError::Code::dataLengthExceedsMaximum},
        {"a body of the largest size", fits, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        backend.script("/answer", test.answer);
        const net::DataTaskResult result = fetch(backend.baseURL() + "/answer");
        if (test.expected) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(net::netErrorCodeName(result.error->code()), net::netErrorCodeName(*test.expected));
            EXPECT_FALSE(result.response);
            EXPECT_TRUE(result.data.empty());
        } else {
            ASSERT_FALSE(result.error) << result.error->detail();
            EXPECT_EQ(result.data, justFits);
        }
    }
}

bool accepts(int port) {
    const int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(descriptor);
    return connected;
}

// An HTTPS server (openssl s_server) with a certificate that signs itself.
class SelfSignedServer {
public:
    SelfSignedServer() {
        char pattern[] = "/tmp/glimsora-tls-XXXXXX";
        folder_ = mkdtemp(pattern);
        const auto made = foundation::runProcess(
            "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", (folder_ / "key.pem").string(), "-out", (folder_ / "certificate.pem").string(),
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!made || !made->succeeded()) {
            ADD_FAILURE() << "openssl could not make a certificate";
            return;
        }
        port_ = net::testing::freeLoopbackPort();
        pid_ = foundation::spawnProcess(
            "openssl", {"s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                        (folder_ / "certificate.pem").string(), "-key", (folder_ / "key.pem").string()});
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (pid_ && !accepts(port_) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ~SelfSignedServer() {
        if (pid_) {
            kill(*pid_, SIGTERM);
            foundation::waitForProcess(*pid_);
        }
        fs::remove_all(folder_);
    }

    bool listening() const { return pid_ && accepts(port_); }
    std::string address() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    fs::path folder_;
    int port_ = 0;
    std::optional<int> pid_;
};

TEST(URLSessionPeerFault, ACertificateFromAnUnknownAuthorityIsRefused) {
    const SelfSignedServer server;
    ASSERT_TRUE(server.listening()) << "openssl s_server did not start";
    const net::DataTaskResult result = fetch(server.address());
    ASSERT_TRUE(result.error) << "the answer of an unknown server was taken";
    EXPECT_EQ(net::netErrorCodeName(result.error->code()), net::netErrorCodeName(NetError::Code::secureConnectionFailed))
        << result.error->detail();
    EXPECT_FALSE(result.response);
}

} // namespace
