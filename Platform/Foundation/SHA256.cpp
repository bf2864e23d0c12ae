#include "Platform/Foundation/SHA256.hpp"

#include <openssl/evp.h>

namespace foundation {

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hexDigits[digest[i] >> 4]);
        text.push_back(hexDigits[digest[i] & 0x0F]);
    }
    return text;
}

} // namespace foundation
