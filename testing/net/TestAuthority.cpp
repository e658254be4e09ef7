/*
 * Makes a self-signed root and signs server certificates with it, using P-256 keys and SHA-256
 * throughout. NewCertificate fills in what both kinds share, AddExtension adds one extension at a
 * time, and WritePem stores the result. The root's key_ and cert_ live as long as the authority
 * and Issue() relies on them, while an issued certificate and its key are freed before Issue()
 * returns, leaving the caller file names and a digest. serial_ counts through both kinds, so the
 * certificates of one authority get different serial numbers.
 */
#include "testing/net/TestAuthority.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qeltest {

namespace {

constexpr long kDay = 24 * 60 * 60;

// The context lets the text value refer to the certificates: "hash" is worked out from the
// subject's public key, and "keyid:always" copies the issuer's key identifier. The public key must
// therefore be set before this is called, and the root must have its identifier before it issues.
// X509_add_ext stores a copy, so the extension made here is freed in either case.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, long serial, long notBeforeDays,
                     long notAfterDays) {
    X509* cert = X509_new();
    // The field counts from zero: 2 stands for X.509 version 3, the one that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Both limits are offsets from now: -1 gives -86400 seconds, a day ago. A negative
    // notAfterDays makes a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeDays * kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfterDays * kDay);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// Writes the certificate when cert is given, otherwise the key; callers pass null for the other
// one.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    // Keys are readable by the user only, whatever the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, cert != nullptr ? 0644 : 0600);
    if (fd < 0) return false;
    // From here the stream owns the descriptor and fclose closes both. Only when fdopen fails must
    // it be closed by hand.
    FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    const bool written = cert != nullptr ? PEM_write_X509(file, cert) == 1
                                         : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    return written;
}

}  // namespace

TestAuthority::TestAuthority(const std::string& commonName) {
    if (!dir_.Valid()) return;
    key_ = EVP_EC_gen("P-256");
    if (key_ == nullptr) return;
    cert_ = NewCertificate(key_, commonName, serial_++, -1, 365);
    // Subject and issuer are the same, as a root's must be. Signing comes last in the chain below
    // because the signature covers the names and all extensions.
    X509_set_issuer_name(cert_, X509_get_subject_name(cert_));
    const bool made = AddExtension(cert_, cert_, NID_basic_constraints, "critical,CA:TRUE") &&
                      AddExtension(cert_, cert_, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                      AddExtension(cert_, cert_, NID_subject_key_identifier, "hash") &&
                      X509_sign(cert_, key_, EVP_sha256()) > 0;
    caFile_ = dir_ / "ca.pem";
    if (!made || !WritePem(caFile_, cert_, nullptr)) {
        // Valid() needs both pointers, so dropping the certificate marks the failure; key_ is left
        // to the destructor, whose free calls accept null.
        X509_free(cert_);
        cert_ = nullptr;
    }
}

TestAuthority::~TestAuthority() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

TestCertificate TestAuthority::Issue(const std::string& fileStem, const std::vector<std::string>& names,
                                     long notBeforeDays, long notAfterDays) {
    TestCertificate result;
    // The first name becomes the common name, so at least one is needed.
    if (!Valid() || names.empty()) return result;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) return result;
    X509* cert = NewCertificate(key, names.front(), serial_++, notBeforeDays, notAfterDays);
    X509_set_issuer_name(cert, X509_get_subject_name(cert_));
    std::string alternatives;
    for (const std::string& name : names) {
        in_addr ip{};
        alternatives += alternatives.empty() ? "" : ",";
        alternatives += (inet_pton(AF_INET, name.c_str(), &ip) == 1 ? "IP:" : "DNS:") + name;
    }
    bool made = AddExtension(cert, cert_, NID_basic_constraints, "critical,CA:FALSE") &&
                AddExtension(cert, cert_, NID_key_usage, "critical,digitalSignature") &&
                AddExtension(cert, cert_, NID_ext_key_usage, "serverAuth") &&
                AddExtension(cert, cert_, NID_subject_alt_name, alternatives) &&
                AddExtension(cert, cert_, NID_authority_key_identifier, "keyid:always") &&
                X509_sign(cert, key_, EVP_sha256()) > 0;
    // With a null pointer going in, i2d allocates the buffer itself, hence the OPENSSL_free. The
    // digest may be filled in even if writing the files fails later, so a caller should judge
    // success by the file names.
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    unsigned int digestLength = 0;
    made = made && length > 0 &&
           EVP_Digest(der, static_cast<size_t>(length), result.publicKeySha256.data(), &digestLength, EVP_sha256(),
                      nullptr) == 1;
    OPENSSL_free(der);
    const std::string certFile = dir_ / (fileStem + ".pem");
    const std::string keyFile = dir_ / (fileStem + ".key");
    // The names are set only when both files are written, so a result never has one without the
    // other.
    if (made && WritePem(certFile, cert, nullptr) && WritePem(keyFile, nullptr, key)) {
        result.certFile = certFile;
        result.keyFile = keyFile;
    } else {
        // The caller sees only empty names: say which step failed and why.
        const int error = errno;
        std::fprintf(stderr, "test authority: no certificate for %s (%s; errno %d: %s)\n", fileStem.c_str(),
                     made ? "writing its files failed" : "making it failed", error, std::strerror(error));
        // Printing also empties OpenSSL's error queue, so these entries do not turn up in a later
        // call on this thread.
        ERR_print_errors_fp(stderr);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return result;
}

}  // namespace qeltest
