// OpenSSL, loaded at its first use instead of with the program: its two
// libraries are the largest the launcher maps beside Qt, and nothing before
// the start-up window needs them. Every OpenSSL function the launcher calls
// is defined here under its own name, checked against OpenSSL's headers, and
// forwards to the library's own; a call not listed here links the libraries
// with the program again, and still works.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// The inner macro turns its argument into text without expanding it; QEL_STRINGIFY passes through
// it once more so that OPENSSL_VERSION_MAJOR is replaced by its number first. With a major version
// of 3 the name below becomes "libcrypto.so.3"; with the inner macro alone it would end in the
// macro's own name.
#define QEL_STRINGIFY_(x) #x
#define QEL_STRINGIFY(x) QEL_STRINGIFY_(x)
// The major version comes from the headers the launcher is compiled with, so the library opened at
// run time has the same binary interface as the declarations the forwards are checked against.
constexpr const char* kCryptoLibrary = "libcrypto.so." QEL_STRINGIFY(OPENSSL_VERSION_MAJOR);
constexpr const char* kSslLibrary = "libssl.so." QEL_STRINGIFY(OPENSSL_VERSION_MAJOR);

// Tells Resolve which of the two handles to search for a function.
enum class Library { Crypto, Ssl };

// State shared by all forwards. The lock guards every field; the two handles go from null to
// loaded once, together, and are never closed, so function pointers taken from them stay valid
// until the process ends.
struct Loader {
    std::mutex lock;
    void* crypto = nullptr;
    void* ssl = nullptr;
    // Starts asked for before the libraries were needed.
    uint64_t startOptions = 0;
    // Kept apart from startOptions because a start may be asked for with options 0, which must
    // still be carried out at load.
    bool startAsked = false;
};

Loader& TheLoader()
{
    // Made at the first call, which the language guards against racing threads, and never deleted:
    // destructors of other static objects may still call OpenSSL while the program exits, and they
    // need the mutex and handles intact.
    static Loader* const loader = new Loader();
    return *loader;
}

// Without OpenSSL the launcher can do nothing it is started for; the loader
// would have refused to start it as well.
[[noreturn]] void CannotLoad(const char* what)
{
    // dlerror may return null, which must not reach a %s.
    std::fprintf(stderr, "CorvaneGameLauncher: cannot load OpenSSL: %s\n", what != nullptr ? what : "");
    // Ends the process at once, without exit handlers or static destructors, since those could
    // call OpenSSL again and come back here. 127 is also the status the dynamic loader gives when
    // a linked library is missing.
    std::_Exit(127);
}

// Opens both libraries and carries out a postponed start. The caller must hold loader.lock. It
// either returns with both handles set or ends the process, so callers need not check for null.
void LoadLocked(Loader& loader)
{
    // Testing one handle is enough, because both are stored together at the end of this function.
    if (loader.ssl != nullptr)
        return;
    // RTLD_NOW binds every symbol during the load, so an unusable library shows itself here and
    // not in the middle of a later call. RTLD_LOCAL keeps the library's names out of the program's
    // global scope.
    void* crypto = ::dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
    if (crypto == nullptr)
        CannotLoad(::dlerror());
    // libssl itself depends on libcrypto and gets the copy that is already mapped, so objects made
    // through one handle can be passed to functions of the other.
    void* ssl = ::dlopen(kSslLibrary, RTLD_NOW | RTLD_LOCAL);
    if (ssl == nullptr)
        CannotLoad(::dlerror());
    // The start asked for earlier comes before any other call, as it would
    // have with the libraries linked: the first start decides for all. Had
    // it failed, every later start fails too, the TLS start among them.
    if (loader.startAsked) {
        // Looked up directly and not through Resolve or the forward of the same name: both take
        // loader.lock, which is held here and is not recursive, so either would deadlock.
        auto* start = reinterpret_cast<decltype(&OPENSSL_init_crypto)>(::dlsym(crypto, "OPENSSL_init_crypto"));
        if (start == nullptr)
            CannotLoad(::dlerror());
        // The settings are null because only starts without settings are ever postponed.
        start(loader.startOptions, nullptr);
    }
    // Stored only after the start has run. Other threads wait on the lock meanwhile, so none can
    // obtain a function of a library that has not been started.
    loader.crypto = crypto;
    loader.ssl = ssl;
}

// Gives the address of the library's own function, loading both libraries if this is the first
// need of them. It never returns null: a missing name ends the process. The caller must not hold
// loader.lock.
void* Resolve(Library library, const char* name)
{
    Loader& loader = TheLoader();
    void* handle = nullptr;
    {
        // Held only for the load and the reading of the handle. The lookup below needs no lock,
        // since a handle does not change once it is set.
        const std::lock_guard<std::mutex> guard(loader.lock);
        LoadLocked(loader);
        handle = library == Library::Ssl ? loader.ssl : loader.crypto;
    }
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr)
        CannotLoad(::dlerror());
    return symbol;
}

} // namespace

// The base start needs nothing but the options until another call comes.
extern "C" __attribute__((visibility("hidden"))) int OPENSSL_init_crypto(uint64_t options,
                                                                         const OPENSSL_INIT_SETTINGS* settings)
{
    Loader& loader = TheLoader();
    {
        const std::lock_guard<std::mutex> guard(loader.lock);
        // Only a start without settings can wait: the settings belong to the caller and may be
        // gone by the time the libraries load. A start with settings therefore falls through and
        // loads them now, and so does any start once they are loaded.
        if (loader.ssl == nullptr && settings == nullptr) {
            // Postponed starts are merged into one. Options 0x2 followed by 0x8 leave 0xA, which
            // LoadLocked passes on in a single call.
            loader.startOptions |= options;
            loader.startAsked = true;
            // 1 is OpenSSL's value for success; the library itself has not run yet.
            return 1;
        }
    }
    // The guard's scope has to end before this line, because Resolve takes the same lock. If this
    // call is what loads the libraries, earlier postponed starts run inside Resolve, ahead of this
    // one.
    static const auto real = reinterpret_cast<decltype(&OPENSSL_init_crypto)>(Resolve(Library::Crypto, "OPENSSL_init_crypto"));
    return real(options, settings);
}

// Defines one OpenSSL function under its own name. The real address is looked up at the first call
// and kept in a static, whose initialisation is thread-safe; later calls only go through the
// pointer. As C functions cannot be overloaded, a signature that differs from the header's does
// not compile. Hidden visibility keeps the definition inside the program, so the libraries' calls
// to each other do not land here. The return also works for void functions, as C++ allows
// returning a void expression.
#define QEL_FORWARD(library, result, name, parameters, arguments)                                                \
    extern "C" __attribute__((visibility("hidden"))) result name parameters                                     \
    {                                                                                                            \
        static const auto real = reinterpret_cast<decltype(&name)>(Resolve(Library::library, #name));            \
        return real arguments;                                                                                   \
    }

// Parameters and arguments each stand in parentheses so that their commas do not split the macro's
// arguments. List the function a call really reaches: OPENSSL_free, for example, is a macro over
// CRYPTO_free, and several SSL_CTX_set_ calls are macros over SSL_CTX_ctrl. The first word must
// name the library that exports the function; an SSL function marked Crypto compiles, but ends the
// program at its first call.
QEL_FORWARD(Crypto, size_t, BIO_ctrl_pending, (BIO* a0), (a0))
QEL_FORWARD(Crypto, int, BIO_free, (BIO* a0), (a0))
QEL_FORWARD(Crypto, BIO *, BIO_new, (const BIO_METHOD* a0), (a0))
QEL_FORWARD(Crypto, int, BIO_read, (BIO* a0, void* a1, int a2), (a0, a1, a2))
QEL_FORWARD(Crypto, const BIO_METHOD *, BIO_s_mem, (void), ())
QEL_FORWARD(Crypto, int, BIO_write, (BIO* a0, const void* a1, int a2), (a0, a1, a2))
QEL_FORWARD(Crypto, void, CRYPTO_free, (void* a0, const char* a1, int a2), (a0, a1, a2))
QEL_FORWARD(Crypto, int, CRYPTO_memcmp, (const void* a0, const void* a1, size_t a2), (a0, a1, a2))
QEL_FORWARD(Crypto, void, ERR_clear_error, (void), ())
QEL_FORWARD(Crypto, void, ERR_error_string_n, (unsigned long a0, char* a1, size_t a2), (a0, a1, a2))
QEL_FORWARD(Crypto, unsigned long, ERR_get_error, (void), ())
QEL_FORWARD(Crypto, void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX* a0), (a0))
QEL_FORWARD(Crypto, EVP_CIPHER_CTX *, EVP_CIPHER_CTX_new, (void), ())
QEL_FORWARD(Crypto, int, EVP_CIPHER_CTX_set_key_length, (EVP_CIPHER_CTX* a0, int a1), (a0, a1))
QEL_FORWARD(Crypto, EVP_CIPHER *, EVP_CIPHER_fetch, (OSSL_LIB_CTX* a0, const char* a1, const char* a2), (a0, a1, a2))
QEL_FORWARD(Crypto, void, EVP_CIPHER_free, (EVP_CIPHER* a0), (a0))
QEL_FORWARD(Crypto, int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2), (a0, a1, a2))
QEL_FORWARD(Crypto, int, EVP_DecryptInit_ex2, (EVP_CIPHER_CTX* a0, const EVP_CIPHER* a1, const unsigned char* a2, const unsigned char* a3, const OSSL_PARAM a4[]), (a0, a1, a2, a3, a4))
QEL_FORWARD(Crypto, int, EVP_DecryptUpdate, (EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2, const unsigned char* a3, int a4), (a0, a1, a2, a3, a4))
QEL_FORWARD(Crypto, int, EVP_Digest, (const void* a0, size_t a1, unsigned char* a2, unsigned int* a3, const EVP_MD* a4, ENGINE* a5), (a0, a1, a2, a3, a4, a5))
QEL_FORWARD(Crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX* a0, unsigned char* a1, unsigned int* a2), (a0, a1, a2))
QEL_FORWARD(Crypto, int, EVP_DigestInit_ex, (EVP_MD_CTX* a0, const EVP_MD* a1, ENGINE* a2), (a0, a1, a2))
QEL_FORWARD(Crypto, int, EVP_DigestUpdate, (EVP_MD_CTX* a0, const void* a1, size_t a2), (a0, a1, a2))
QEL_FORWARD(Crypto, int, EVP_DigestVerify, (EVP_MD_CTX* a0, const unsigned char* a1, size_t a2, const unsigned char* a3, size_t a4), (a0, a1, a2, a3, a4))
QEL_FORWARD(Crypto, int, EVP_DigestVerifyInit, (EVP_MD_CTX* a0, EVP_PKEY_CTX ** a1, const EVP_MD* a2, ENGINE* a3, EVP_PKEY* a4), (a0, a1, a2, a3, a4))
QEL_FORWARD(Crypto, int, EVP_MD_CTX_copy_ex, (EVP_MD_CTX* a0, const EVP_MD_CTX* a1), (a0, a1))
QEL_FORWARD(Crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX* a0), (a0))
QEL_FORWARD(Crypto, const EVP_MD *, EVP_MD_CTX_get0_md, (const EVP_MD_CTX* a0), (a0))
QEL_FORWARD(Crypto, EVP_MD_CTX *, EVP_MD_CTX_new, (void), ())
QEL_FORWARD(Crypto, int, EVP_MD_CTX_reset, (EVP_MD_CTX* a0), (a0))
QEL_FORWARD(Crypto, void, EVP_PKEY_free, (EVP_PKEY* a0), (a0))
QEL_FORWARD(Crypto, EVP_PKEY *, EVP_PKEY_new_raw_public_key, (int a0, ENGINE* a1, const unsigned char* a2, size_t a3), (a0, a1, a2, a3))
QEL_FORWARD(Crypto, const EVP_MD *, EVP_md5, (void), ())
QEL_FORWARD(Crypto, const EVP_MD *, EVP_sha1, (void), ())
QEL_FORWARD(Crypto, const EVP_MD *, EVP_sha256, (void), ())
QEL_FORWARD(Crypto, void, OPENSSL_cleanse, (void* a0, size_t a1), (a0, a1))
QEL_FORWARD(Crypto, void, OSSL_LIB_CTX_free, (OSSL_LIB_CTX* a0), (a0))
QEL_FORWARD(Crypto, OSSL_LIB_CTX *, OSSL_LIB_CTX_new, (void), ())
QEL_FORWARD(Crypto, OSSL_PROVIDER *, OSSL_PROVIDER_load, (OSSL_LIB_CTX* a0, const char* a1), (a0, a1))
QEL_FORWARD(Crypto, int, OSSL_PROVIDER_unload, (OSSL_PROVIDER* a0), (a0))
QEL_FORWARD(Crypto, int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM *a0, const char* a1), (a0, a1))
QEL_FORWARD(Crypto, void, X509_free, (X509 *a0), (a0))
QEL_FORWARD(Crypto, X509_PUBKEY *, X509_get_X509_PUBKEY, (const X509 *a0), (a0))
QEL_FORWARD(Crypto, const char *, X509_verify_cert_error_string, (long a0), (a0))
QEL_FORWARD(Crypto, int, i2d_X509_PUBKEY, (const X509_PUBKEY *a0, unsigned char ** a1), (a0, a1))
QEL_FORWARD(Ssl, int, OPENSSL_init_ssl, (uint64_t a0, const OPENSSL_INIT_SETTINGS* a1), (a0, a1))
QEL_FORWARD(Ssl, long, SSL_CTX_ctrl, (SSL_CTX* a0, int a1, long a2, void* a3), (a0, a1, a2, a3))
QEL_FORWARD(Ssl, void, SSL_CTX_free, (SSL_CTX* a0), (a0))
QEL_FORWARD(Ssl, void *, SSL_CTX_get_ex_data, (const SSL_CTX* a0, int a1), (a0, a1))
QEL_FORWARD(Ssl, int, SSL_CTX_load_verify_locations, (SSL_CTX* a0, const char* a1, const char* a2), (a0, a1, a2))
QEL_FORWARD(Ssl, SSL_CTX *, SSL_CTX_new, (const SSL_METHOD* a0), (a0))
QEL_FORWARD(Ssl, void, SSL_CTX_sess_set_new_cb, (SSL_CTX* a0, int (*a1)(SSL *, SSL_SESSION *)), (a0, a1))
QEL_FORWARD(Ssl, int, SSL_CTX_set_default_verify_paths, (SSL_CTX* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_CTX_set_ex_data, (SSL_CTX* a0, int a1, void* a2), (a0, a1, a2))
QEL_FORWARD(Ssl, void, SSL_CTX_set_verify, (SSL_CTX* a0, int a1, SSL_verify_cb a2), (a0, a1, a2))
QEL_FORWARD(Ssl, SSL_SESSION *, SSL_SESSION_dup, (const SSL_SESSION* a0), (a0))
QEL_FORWARD(Ssl, void, SSL_SESSION_free, (SSL_SESSION* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_SESSION_get_protocol_version, (const SSL_SESSION* a0), (a0))
QEL_FORWARD(Ssl, long, SSL_SESSION_get_time, (const SSL_SESSION* a0), (a0))
QEL_FORWARD(Ssl, long, SSL_SESSION_get_timeout, (const SSL_SESSION* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_SESSION_is_resumable, (const SSL_SESSION* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_SESSION_up_ref, (SSL_SESSION* a0), (a0))
QEL_FORWARD(Ssl, long, SSL_ctrl, (SSL* a0, int a1, long a2, void* a3), (a0, a1, a2, a3))
QEL_FORWARD(Ssl, int, SSL_do_handshake, (SSL* a0), (a0))
QEL_FORWARD(Ssl, void, SSL_free, (SSL* a0), (a0))
QEL_FORWARD(Ssl, X509_VERIFY_PARAM *, SSL_get0_param, (SSL* a0), (a0))
QEL_FORWARD(Ssl, X509 *, SSL_get1_peer_certificate, (const SSL* a0), (a0))
QEL_FORWARD(Ssl, SSL_CTX *, SSL_get_SSL_CTX, (const SSL* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_get_error, (const SSL* a0, int a1), (a0, a1))
QEL_FORWARD(Ssl, void *, SSL_get_ex_data, (const SSL* a0, int a1), (a0, a1))
QEL_FORWARD(Ssl, long, SSL_get_verify_result, (const SSL* a0), (a0))
QEL_FORWARD(Ssl, SSL *, SSL_new, (SSL_CTX* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_read, (SSL* a0, void* a1, int a2), (a0, a1, a2))
QEL_FORWARD(Ssl, int, SSL_session_reused, (const SSL* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_set1_host, (SSL* a0, const char* a1), (a0, a1))
QEL_FORWARD(Ssl, void, SSL_set_bio, (SSL* a0, BIO* a1, BIO* a2), (a0, a1, a2))
QEL_FORWARD(Ssl, void, SSL_set_connect_state, (SSL* a0), (a0))
QEL_FORWARD(Ssl, int, SSL_set_ex_data, (SSL* a0, int a1, void* a2), (a0, a1, a2))
QEL_FORWARD(Ssl, int, SSL_set_session, (SSL* a0, SSL_SESSION* a1), (a0, a1))
QEL_FORWARD(Ssl, void, SSL_set_shutdown, (SSL* a0, int a1), (a0, a1))
QEL_FORWARD(Ssl, int, SSL_write, (SSL* a0, const void* a1, int a2), (a0, a1, a2))
QEL_FORWARD(Ssl, const SSL_METHOD *, TLS_client_method, (void), ())
