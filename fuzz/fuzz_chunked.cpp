// The chunked decoding on arbitrary bodies: it must never read past the data nor make up
// bytes.
#include <cstdint>
#include <string>

#include "crawler/http/BasicHTTP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    bool complete = false;
    std::string out = BasicHTTP::DecodeChunked(body, &complete);
    if (out.size() > body.size()) __builtin_trap();
    if (BasicHTTP::ParseChunked(body) != out) __builtin_trap();
    return 0;
}
