#include "Platform/Net/URLSession.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Net/CurlTransfer.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

void initialiseLibcurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DataTaskResult failure(NetError::Code code, const std::string& message) {
    DataTaskResult result;
    result.error = NetError(code, message);
    return result;
}

// Why the request may not go out, if it may not.
std::optional<NetError> refusal(const URLRequest& request) {
    const auto& url = request.url;
    const std::string scheme = foundation::asciiLowercased(url.scheme().value_or(""));
    if ((scheme != "http" && scheme != "https") || !url.host() || url.host()->empty()) {
        return NetError(NetError::Code::badURL, "Not an http or https URL: " + url.absoluteString());
    }
    if (scheme == "http" && !isLoopbackHost(*url.host())) {
        return NetError(NetError::Code::insecureConnection,
                        "Plain http is only allowed to this machine; use https for " + *url.host());
    }
    return std::nullopt;
}

} // namespace

NetError::NetError(Code code, std::string detail)
    : std::runtime_error(netErrorDescription(code)), code_(code), detail_(std::move(detail)) {}

const char* netErrorDescription(NetError::Code code) {
    switch (code) {
    case NetError::Code::cancelled: return "The request was cancelled.";
    case NetError::Code::timedOut:
        return "The server took too long to answer. Check your internet connection and try again.";
    case NetError::Code::badURL: return "The server's address is not valid.";
    case NetError::Code::insecureConnection: return "The server can only be reached over an insecure connection.";
    case NetError::Code::cannotFindHost:
        return "The server could not be found. Check your internet connection and try again.";
    case NetError::Code::cannotConnectToHost:
        return "The server could not be reached. Check your internet connection and try again.";
    case NetError::Code::networkConnectionLost:
        return "The server closed the connection without answering. Try again in a few minutes.";
    case NetError::Code::secureConnectionFailed: return "A secure connection to the server could not be made.";
    case NetError::Code::dataLengthExceedsMaximum: return "The server's answer was too large.";
    case NetError::Code::unknown: break;
    }
    return "A network error stopped the request. Try again in a few minutes.";
}

const char* netErrorCodeName(NetError::Code code) {
    switch (code) {
    case NetError::Code::cancelled: return "cancelled";
    case NetError::Code::timedOut: return "timedOut";
    case NetError::Code::badURL: return "badURL";
    case NetError::Code::insecureConnection: return "insecureConnection";
    case NetError::Code::cannotFindHost: return "cannotFindHost";
    case NetError::Code::cannotConnectToHost: return "cannotConnectToHost";
    case NetError::Code::networkConnectionLost: return "networkConnectionLost";
    case NetError::Code::secureConnectionFailed: return "secureConnectionFailed";
    case NetError::Code::dataLengthExceedsMaximum: return "dataLengthExceedsMaximum";
    case NetError::Code::unknown: return "unknown";
    }
    return "unknown";
}

bool isLoopbackHost(std::string_view host) {
    if (foundation::asciiLowercased(host) == "localhost") return true;
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool URLSessionDataTask::Shared::finish(DataTaskResult result) {
    if (finished.exchange(true)) return false;
    auto call = std::make_shared<DataTaskCompletion>(std::move(completion));
    auto outcome = std::make_shared<DataTaskResult>(std::move(result));
    completionQueue->async([call, outcome] { (*call)(std::move(*outcome)); });
    return true;
}

// The session's thread: drives every running transfer through one libcurl multi handle.
struct URLSession::Worker {
    foundation::Mutex mutex;
    std::vector<std::shared_ptr<URLSessionDataTask::Shared>> arriving GLIMSORA_GUARDED_BY(mutex);
    bool stopping GLIMSORA_GUARDED_BY(mutex) = false;
    CURLM* multi = curl_multi_init();
    std::map<CURL*, std::unique_ptr<CurlTransfer>> running;
    std::thread thread;

    Worker() { thread = std::thread([this] { run(); }); }

    ~Worker() {
        {
            foundation::LockGuard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi, easy);
        running.clear();
        curl_multi_cleanup(multi);
    }

    void submit(std::shared_ptr<URLSessionDataTask::Shared> task) {
        {
            foundation::LockGuard lock(mutex);
            arriving.push_back(std::move(task));
        }
        curl_multi_wakeup(multi);
    }

    void wake() { curl_multi_wakeup(multi); }

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<URLSessionDataTask::Shared>> starting;
            {
                foundation::LockGuard lock(mutex);
                if (stopping) return;
                starting.swap(arriving);
            }
            for (auto& task : starting) start(std::move(task));
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            collectFinished();
            dropCancelledAndIdle();
            curl_multi_poll(multi, nullptr, 0, pollTimeoutMilliseconds(), nullptr);
        }
    }

    void start(std::shared_ptr<URLSessionDataTask::Shared> task) {
        if (task->finished) return; // cancelled before it got here
        auto transfer = std::make_unique<CurlTransfer>(std::move(task));
        CURL* easy = transfer->handle();
        curl_multi_add_handle(multi, easy);
        running.emplace(easy, std::move(transfer));
    }

    void remove(CURL* easy) {
        curl_multi_remove_handle(multi, easy);
        running.erase(easy);
    }

    void collectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const auto found = running.find(easy);
            if (found == running.end()) continue;
            found->second->task().finish(found->second->result(message->data.result));
            remove(easy);
        }
    }

    // Cancelled tasks already posted their completion; idle ones post theirs here.
    void dropCancelledAndIdle() {
        const auto now = Clock::now();
        std::vector<CURL*> gone;
        for (auto& [easy, transfer] : running) {
            if (transfer->task().finished) {
                gone.push_back(easy);
            } else if (now >= transfer->idleDeadline()) {
                transfer->task().finish(failure(NetError::Code::timedOut, "The request timed out."));
                gone.push_back(easy);
            }
        }
        for (CURL* easy : gone) remove(easy);
    }

    int pollTimeoutMilliseconds() const {
        auto wait = std::chrono::milliseconds(1000);
        const auto now = Clock::now();
        for (const auto& [easy, transfer] : running) {
            const auto untilIdle = std::chrono::ceil<std::chrono::milliseconds>(transfer->idleDeadline() - now);
            wait = std::min(wait, std::max(untilIdle, std::chrono::milliseconds(1)));
        }
        return static_cast<int>(wait.count());
    }
};

URLSession::URLSession(URLSessionConfiguration configuration) : configuration_(configuration) {
    initialiseLibcurlOnce();
    worker_ = std::make_shared<Worker>();
}

URLSession::~URLSession() = default;

URLSession& URLSession::shared() {
    static URLSession session;
    return session;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, foundation::SerialQueue& completionQueue,
                                                         DataTaskCompletion completion) {
    const Seconds requestLimit = request.timeoutInterval;
    auto shared = std::make_shared<URLSessionDataTask::Shared>(std::move(request));
    shared->worker = worker_;
    shared->idleLimit = requestLimit.count() > 0 ? std::min(requestLimit, configuration_.timeoutIntervalForRequest)
                                                 : configuration_.timeoutIntervalForRequest;
    shared->resourceLimit = configuration_.timeoutIntervalForResource;
    shared->completionQueue = &completionQueue;
    shared->completion = std::move(completion);
    return std::make_shared<URLSessionDataTask>(std::move(shared));
}

void URLSessionDataTask::resume() {
    if (shared_->resumed.exchange(true) || shared_->finished) return;
    if (auto error = refusal(shared_->request)) {
        shared_->finish(DataTaskResult{{}, std::nullopt, std::move(error)});
        return;
    }
    if (auto worker = shared_->worker.lock()) {
        worker->submit(shared_);
    } else {
        shared_->finish(failure(NetError::Code::cancelled, "The session is gone."));
    }
}

void URLSessionDataTask::cancel() {
    if (!shared_->finish(failure(NetError::Code::cancelled, "The request was cancelled."))) return;
    if (auto worker = shared_->worker.lock()) worker->wake();
}

} // namespace net
