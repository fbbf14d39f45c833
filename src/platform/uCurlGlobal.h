#pragma once

#include <curl/curl.h>

// libcurl's global set-up, done once for the whole process before the first handle is made; the HTTP
// and the FTP client both call it. A function-local static is set up once and thread-safely.
inline void CurlGlobalInitOnce()
{
    [[maybe_unused]] static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
}
