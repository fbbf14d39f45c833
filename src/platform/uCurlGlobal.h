#pragma once

#include <curl/curl.h>

#include <mutex>

// libcurl's global set-up, done once for the whole process before the first handle is made; the HTTP
// and the FTP client both call it.
inline void CurlGlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
