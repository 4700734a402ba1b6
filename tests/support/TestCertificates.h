#pragma once
// A certificate authority and a server certificate for "localhost" (and
// 127.0.0.1), made afresh for one test and written as PEM files, so that
// HTTPS clients under test verify a real chain without any file from
// outside the test.
#include <string>

namespace HttpStandIn {

struct TestCertificates {
    std::string caFile;    // the authority's certificate: what clients trust
    std::string certFile;  // the server's certificate, signed by the authority
    std::string keyFile;   // the server's private key

    // Makes both into `directory` (created when missing); throws
    // std::runtime_error when OpenSSL fails.
    static TestCertificates make(const std::string& directory);
};

}  // namespace HttpStandIn
