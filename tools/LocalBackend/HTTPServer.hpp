#pragma once

#include "Platform/Net/HTTPHeaderFields.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace localbackend {

struct HTTPRequest {
    std::string method;
    std::string path;                          // without the query, as sent
    std::map<std::string, std::string> query;  // percent-decoded
    net::HTTPHeaderFields headers;
    std::string body;
    // When the back end took it in, as its log keeps it.
    std::chrono::steady_clock::time_point receivedAt{};

    std::optional<std::string> header(std::string_view name) const { return headers.value(name); }
    // The credential of an "Authorization: Bearer <token>" header.
    std::optional<std::string> bearerToken() const;
};

// What the server does with one request: answer it after `delay`, or close the connection
// without a byte of answer.
struct HTTPAnswer {
    int status = 200;
    net::HTTPHeaderFields headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;
};

// A small HTTP/1.1 server on the loopback interface, one thread per connection, one request per
// connection ("Connection: close"). Meant for tests and local development only.
class HTTPServer {
public:
    using Handler = std::function<HTTPAnswer(const HTTPRequest&)>;

    explicit HTTPServer(Handler handler);
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    // Listens on 127.0.0.1:`port` (0 picks a free port); throws std::system_error on failure.
    void start(std::uint16_t port = 0);
    // Closes every connection, answered or not (delayed answers end at once), and stops listening.
    void stop();

    std::uint16_t port() const { return port_; }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& connection);
    bool waitUnlessStopping(std::chrono::milliseconds delay);
    void reapFinishedConnections();

    Handler handler_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::list<Connection> connections_;
};

} // namespace localbackend
