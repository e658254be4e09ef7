#pragma once
// A certificate authority made for one test run: its certificate and the
// server certificates it issues are written as PEM files (keys readable by
// the user only) into a folder of their own, removed with the authority.
// Nothing here comes from the code under test.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/TempDir.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace qeltest {

struct TestCertificate {
    std::string certFile;
    std::string keyFile;
    // SHA-256 of the certificate's SubjectPublicKeyInfo (DER).
    std::array<uint8_t, 32> publicKeySha256{};
};

class TestAuthority {
public:
    explicit TestAuthority(const std::string& commonName = "Qel Test Authority");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    bool Valid() const { return key_ != nullptr && cert_ != nullptr; }
    const std::string& CaFile() const { return caFile_; }

    // A server certificate for the names (DNS or dotted IPv4), valid from
    // notBeforeDays to notAfterDays relative to now. Empty files on failure.
    TestCertificate Issue(const std::string& fileStem, const std::vector<std::string>& names, long notBeforeDays = -1,
                          long notAfterDays = 30);

private:
    TempDir dir_;
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    std::string caFile_;
    long serial_ = 1;
};

}  // namespace qeltest
