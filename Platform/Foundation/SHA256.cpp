/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes the digest as lower-case hex.
 * sha256Hex digests a buffer in one call, while sha256HexOfFile streams a file through an EVP
 * context in 1 MiB reads. Read failures throw std::system_error naming the path.
 */
#include "Platform/Foundation/SHA256.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

std::string hexText(const unsigned char* digest, unsigned int length) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
        text.push_back(hexDigits[digest[i] >> 4]);
        text.push_back(hexDigits[digest[i] & 0x0F]);
    }
    return text;
}

[[noreturn]] void throwErrno(const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), "Cannot read " + path.string());
}

} // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hexText(digest, length);
}

std::string sha256HexOfFile(const std::filesystem::path& path) {
    struct OpenFile {
        int descriptor;
        ~OpenFile() { ::close(descriptor); }
    };
    // OpenFile closes the descriptor when the function leaves, whether it returns or throws.
    const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.descriptor < 0) throwErrno(path);
    // The unique_ptr frees the digest context on every exit, including the throws from failed
    // reads.
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // Large files (an AppImage) are hashed without being held whole.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t count = ::read(file.descriptor, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried; a count of zero marks the end of the file.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throwErrno(path);
        if (count == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return hexText(digest, length);
}

} // namespace foundation
