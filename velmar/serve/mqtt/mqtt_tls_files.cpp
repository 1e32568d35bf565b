/*
 * Checks the TLS files once with OpenSSL: a client context made only for the check loads the
 * authority, then the certificate chain, then the private key, and the first failure becomes one
 * message naming the option, the file and OpenSSL's reason.
 */
#include "mqtt_tls_files.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>

namespace velmar::serve::mqtt {

namespace {

// OpenSSL's reason for the last fault ("no certificate or crl found"), the queue emptied.
std::string lastReason() {
    unsigned long code = 0;
    // Only the last code queued is reported; with none, or one without a reason string, the text
    // falls back to "not in PEM form".
    for (unsigned long next; (next = ERR_get_error()) != 0;) code = next;
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    return reason == nullptr ? "not in PEM form" : reason;
}

}  // namespace

std::optional<std::string> tlsFilesFault(const std::string& caFile, const std::string& certFile,
                                         const std::string& keyFile) {
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) return "TLS cannot be set up: " + lastReason();
    // Drops errors left by earlier OpenSSL calls, so a reason reported below comes from this
    // check.
    ERR_clear_error();
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1)
        return "--mqtt-ca: " + caFile + " holds no certificate (PEM): " + lastReason();
    if (!certFile.empty() && SSL_CTX_use_certificate_chain_file(context.get(), certFile.c_str()) != 1)
        return "--mqtt-cert: " + certFile + " holds no certificate (PEM): " + lastReason();
    if (!keyFile.empty()) {
        const std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(keyFile.c_str(), "r"), BIO_free);
        // Never a prompt on the terminal for a key's passphrase.
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            file ? PEM_read_bio_PrivateKey(file.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                 : nullptr,
            EVP_PKEY_free);
        if (!key)
            return "--mqtt-key: " + keyFile + " holds no private key (PEM, without a passphrase): " + lastReason();
        // Comes after the certificate is loaded, so a key that does not match it fails here.
        if (SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
            return "--mqtt-key: " + keyFile + " is not the key of the certificate in " + certFile + ": " + lastReason();
    }
    return std::nullopt;
}

}  // namespace velmar::serve::mqtt
