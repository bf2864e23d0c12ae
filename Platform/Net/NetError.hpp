#pragma once

#include <stdexcept>
#include <string>

namespace net {

// Why a request got no HTTP answer. An answer with any status, 4xx and 5xx included, is not an
// error of this kind: it arrives as a response.
//
// what() is a sentence for the user of the application, chosen by the code; the transport's own
// account (libcurl's words, which name sockets and protocols) is kept in detail() for logs.
class NetError : public std::runtime_error {
public:
    enum class Code {
        cancelled,                  // the task was cancelled before it finished
        timedOut,                   // the request or the resource time-out passed
        badURL,                     // not an http or https URL with a host
        insecureConnection,         // plain http to a host that is not this machine
        cannotFindHost,             // the name did not resolve
        cannotConnectToHost,        // the connection was refused or could not be made
        networkConnectionLost,      // the peer closed or reset the connection mid-exchange
        secureConnectionFailed,     // TLS handshake or certificate verification failed
        dataLengthExceedsMaximum,   // the answer's body, once decompressed, was larger than any we expect
        unknown,
    };

    NetError(Code code, std::string detail);

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }

private:
    Code code_;
    std::string detail_;
};

const char* netErrorCodeName(NetError::Code code);
// The user's sentence for `code`, as what() gives it.
const char* netErrorDescription(NetError::Code code);

} // namespace net
