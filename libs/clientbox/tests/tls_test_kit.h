#pragma once

// Certificates for the TLS tests, made once per test program (key
// generation is the slow part) and removed with their keys when it exits,
// and client options trusting them.

#include "hv/clientbox/SSLFilter.h"
#include "testing/net/TestAuthority.h"

namespace hv::clientbox::testing {

struct TestPki {
    qeltest::TestAuthority authority;
    qeltest::TestAuthority stranger{"Unknown Authority"};
    qeltest::TestCertificate good = authority.Issue("good", {"localhost", "127.0.0.1"});
    qeltest::TestCertificate otherHost = authority.Issue("other", {"other.example"});
    qeltest::TestCertificate expired = authority.Issue("expired", {"localhost"}, -30, -1);
    qeltest::TestCertificate unknown = stranger.Issue("unknown", {"localhost"});
};

inline TestPki& GetTestPki()
{
    // Destroyed at exit: its folders, private keys included, go with it.
    static TestPki pki;
    return pki;
}

// A client trusting the test authority only.
inline TlsOptions ClientTlsOptions(const std::string& serverName)
{
    TlsOptions options;
    options.useTls = true;
    options.clientRole = true;
    options.credentials = SSLCredentials::CreateClient(GetTestPki().authority.CaFile().c_str());
    options.serverName = hv::common::String(serverName);
    return options;
}

} // namespace hv::clientbox::testing
