/*
 * Makes a self-signed P-256 authority and a "localhost" server certificate that it signs, then
 * writes both certificates and the server's key as PEM files. newKey and newCertificate build the
 * common parts, addExtension adds X.509 v3 extensions in the context of a given issuer, and check
 * turns any OpenSSL failure into std::runtime_error.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace HttpStandIn {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Seven days, 604800 seconds, from the moment of making.
const long VALID_SECONDS = 7L * 24 * 3600;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key newKey() {
    // P-256: quick to make, and every TLS stack takes it.
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Passing the issuer lets extensions such as "keyid" read the authority's subject key
    // identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    Certificate certificate(X509_new(), X509_free);
    check(certificate != nullptr, "certificate");
    // Version value 2 means X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour back, so a verifier whose clock lags by less than that still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), VALID_SECONDS);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    return certificate;
}

void writeFile(const std::string& path, const std::function<int(FILE*)>& write) {
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open output file");
    const int written = write(file);
    std::fclose(file);
    // PEM writers return 1 on success; the file is closed before the check, so a failure does not
    // leave it open.
    check(written == 1, "write PEM");
}

}  // namespace

TestCertificates TestCertificates::make(const std::string& directory) {
    // Creates each ancestor, starting after the leading slash: "/tmp/a/b" makes "/tmp", "/tmp/a",
    // then "/tmp/a/b"; errors such as an existing folder are ignored.
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos; slash = directory.find('/', slash + 1))
        ::mkdir(directory.substr(0, slash).c_str(), 0700);
    ::mkdir(directory.c_str(), 0700);

    Key caKey = newKey();
    Certificate ca = newCertificate(caKey.get(), "Stand-in test CA", 1);
    // Issuer equals subject: the authority is self-signed.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Added before the server's authority key identifier, which is taken from it.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

    Key serverKey = newKey();
    Certificate server = newCertificate(serverKey.get(), "localhost", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    // Signed with the authority's key, so it verifies against caFile.
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server");

    TestCertificates files{directory + "/test-ca.pem", directory + "/localhost.pem", directory + "/localhost.key"};
    writeFile(files.caFile, [&](FILE* file) { return PEM_write_X509(file, ca.get()); });
    writeFile(files.certFile, [&](FILE* file) { return PEM_write_X509(file, server.get()); });
    writeFile(files.keyFile, [&](FILE* file) {
        // No cipher and no password: the key is written unencrypted.
        return PEM_write_PrivateKey(file, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}

}  // namespace HttpStandIn
