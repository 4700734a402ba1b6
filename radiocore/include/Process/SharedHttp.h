#pragma once
// The one libcurl easy handle of the process, with a share handle for DNS
// data and SSL sessions. Every user holds `lock` while it uses the handle
// (join-server requests, the sensor-vendor relay).
#include <curl/curl.h>

#include "nrv/Lock.h"

struct SharedHttp {
    NRV::Lock lock;
    CURL* easy = nullptr;
    CURLSH* share = nullptr;
};

SharedHttp& sharedHttp();

// Creates the handles (transfer time-out 60 s, connect time-out 20 s); false
// when libcurl cannot make them.
bool createSharedHttp();
void releaseSharedHttp();
