/*
 * Initialises libcurl for the process, then reads the library's own description of its build and
 * throws at the first requirement it does not meet.
 */
#include "download/component_checks.h"

#include <curl/curl.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace tk {

void check_media_facility() {
    if (const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl could not be initialised: ") +
                                 curl_easy_strerror(rc));
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
        throw std::runtime_error("libcurl was built without TLS support, so https cannot be used");
    }
    // The list ends with a null pointer; a match returns, so falling out of the loop means https
    // is absent.
    for (const char* const* protocol = info->protocols; protocol && *protocol; ++protocol) {
        if (std::strcmp(*protocol, "https") == 0) return;
    }
    throw std::runtime_error("libcurl does not support the https protocol");
}

}  // namespace tk
