/*
 * Serves one request per connection on the loopback interface. An accept thread polls the
 * listening socket together with an eventfd and gives each accepted socket a Connection entry and
 * its own thread. That thread reads the request, asks the handler or takes readRequest's refusal,
 * waits out any delay, writes the answer and shuts the socket down. mutex_ guards connections_ and
 * stopping_; finished entries are reaped before each new connection, and stop wakes every blocked
 * wait before joining.
 */
#include "tools/LocalBackend/HTTPServer.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "tools/LocalBackend/HTTPMessage.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace localbackend {

namespace {

constexpr size_t maxHeadBytes = 64 * 1024;
constexpr size_t maxBodyBytes = 32 * 1024 * 1024;
constexpr int readTimeoutMilliseconds = 10'000;

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Reads more bytes into `buffer`; false on end of stream, error or a silent peer.
bool readMore(int fd, std::string& buffer) {
    pollfd waiting{fd, POLLIN, 0};
    // A timeout (0) or an error (negative) ends the read just like a closed stream.
    if (poll(&waiting, 1, readTimeoutMilliseconds) <= 0) return false;
    char chunk[16 * 1024];
    const ssize_t count = recv(fd, chunk, sizeof chunk, 0);
    if (count <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(count));
    return true;
}

void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A failed send abandons the rest of the answer; MSG_NOSIGNAL keeps a peer that hung up
        // from raising SIGPIPE.
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

HTTPAnswer plainAnswer(int status, std::string message) {
    HTTPAnswer answer;
    answer.status = status;
    answer.headers.set("Content-Type", "text/plain");
    answer.body = std::move(message);
    return answer;
}

// The whole request, or the answer to send when it cannot be read.
std::variant<HTTPRequest, HTTPAnswer, std::monostate> readRequest(int fd) {
    std::string buffer;
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > maxHeadBytes) return plainAnswer(431, "Request header fields too large");
        // A TLS handshake or other binary data: no HTTP request will follow.
        if (!buffer.empty() && (buffer[0] < 'A' || buffer[0] > 'Z')) return plainAnswer(400, "Not HTTP");
        if (!readMore(fd, buffer)) return std::monostate{};
    }
    auto request = parseRequestHead(std::string_view(buffer).substr(0, headEnd));
    if (!request) return plainAnswer(400, "Malformed request");
    if (const auto encoding = request->header("Transfer-Encoding");
        encoding && foundation::asciiLowercased(*encoding) != "identity") {
        return plainAnswer(411, "Send the body with Content-Length");
    }
    size_t length = 0;
    if (const auto declared = request->header("Content-Length")) {
        try {
            length = std::stoul(*declared);
        } catch (const std::exception&) {
            return plainAnswer(400, "Bad Content-Length");
        }
    }
    if (length > maxBodyBytes) return plainAnswer(413, "Body too large");
    // Body bytes that arrived together with the head are kept; anything past the declared length
    // is cut off by the resize below.
    std::string body = buffer.substr(headEnd + 4);
    while (body.size() < length) {
        if (!readMore(fd, body)) return std::monostate{};
    }
    body.resize(length);
    request->body = std::move(body);
    return std::move(*request);
}

} // namespace

HTTPServer::HTTPServer(Handler handler) : handler_(std::move(handler)) {}

HTTPServer::~HTTPServer() { stop(); }

void HTTPServer::start(std::uint16_t port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throwSystemError("socket");
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throwSystemError("bind");
    if (listen(listenFd_, 64) != 0) throwSystemError("listen");
    socklen_t size = sizeof address;
    // With port 0 the kernel chooses the port, so it is read back here for port().
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) throwSystemError("eventfd");
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void HTTPServer::stop() {
    // Not running: a second stop, or the destructor after stop, does nothing.
    if (!acceptThread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shutting the sockets down wakes threads blocked in readMore, which then see end of
        // stream.
        for (auto& connection : connections_) shutdown(connection.fd, SHUT_RDWR);
    }
    stopSignal_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
    acceptThread_.join();
    // No lock is needed here: the accept thread has ended and serve threads never touch the list.
    for (auto& connection : connections_) {
        connection.thread.join();
        close(connection.fd);
    }
    connections_.clear();
    close(listenFd_);
    close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

void HTTPServer::acceptLoop() {
    for (;;) {
        pollfd waiting[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0 && errno != EINTR) return;
        if (waiting[1].revents != 0) return;
        if ((waiting[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Called before taking mutex_, which it locks itself.
        reapFinishedConnections();
        std::lock_guard lock(mutex_);
        // Checked under the lock so that no connection is added after stop has shut the others
        // down.
        if (stopping_) {
            close(fd);
            return;
        }
        // connections_ is a std::list, so this reference stays valid while other entries are added
        // or erased.
        Connection& connection = connections_.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, &connection] { serve(connection); });
    }
}

void HTTPServer::reapFinishedConnections() {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        close(it->fd);
        it = connections_.erase(it);
    }
}

bool HTTPServer::waitUnlessStopping(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // The predicate form returns true when stopping_ was set; negated, true means the whole delay
    // passed.
    return !stopSignal_.wait_for(lock, delay, [this] { return stopping_; });
}

void HTTPServer::serve(Connection& connection) {
    auto outcome = readRequest(connection.fd);
    std::optional<HTTPAnswer> answer;
    if (auto* request = std::get_if<HTTPRequest>(&outcome)) {
        answer = handler_(*request);
    } else if (auto* refusal = std::get_if<HTTPAnswer>(&outcome)) {
        answer = std::move(*refusal);
    }
    // Nothing is written when stop cuts the delay short or the answer asks for a dropped
    // connection; a dropped answer with a delay keeps the socket open that long first.
    if (answer && (answer->delay.count() <= 0 || waitUnlessStopping(answer->delay)) && !answer->dropConnection) {
        sendAll(connection.fd, serializeAnswer(*answer));
    }
    shutdown(connection.fd, SHUT_RDWR);
    // Set last, so the reaper only joins a thread that is done with fd; atomic because the accept
    // thread reads it.
    connection.done = true;
}

} // namespace localbackend
