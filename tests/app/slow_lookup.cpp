// The stand-in for the C library's getaddrinfo behind SLOW_LOOKUP_HOST. Defined in the test
// program itself, it comes before the C library when libcurl's lookup thread resolves a name,
// just as an LD_PRELOAD library would, but needs no environment set before the program starts
// (and works under the sanitizers, whose runtime must come first). Every other name goes to the
// next definition: the sanitizer's or the C library's.
#include "tests/app/slow_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstring>
#include <thread>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node != nullptr && std::strcmp(node, tk::test::SLOW_LOOKUP_HOST) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(tk::test::SLOW_LOOKUP_SECONDS));
        node = "127.0.0.1";
    }
    return next(node, service, hints, result);
}
