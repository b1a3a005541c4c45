/*
 * Checks a server's DER certificates with OpenSSL against trusted authorities and the expected
 * host. The first certificate is taken as the server's own; the others only help to build a path
 * and earn no trust by being sent. Purpose and host are set on the context before the one
 * verifying call, and each failing step returns its reason as text.
 */
#include "PeerCertificate.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "Platform/Foundation/CResource.h"
#include "Accounts/Network/ServiceUrl.h"

namespace vantor {

namespace {
using X509Ptr = CResource<X509, X509_free>;
using StorePtr = CResource<X509_STORE, X509_STORE_free>;
using StoreContextPtr = CResource<X509_STORE_CTX, X509_STORE_CTX_free>;

// Frees the certificates along with the stack, so the stack must own each one it holds.
void free_chain(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
using ChainPtr = CResource<STACK_OF(X509), free_chain>;

X509Ptr parse(const std::vector<std::uint8_t>& der) {
    // d2i_X509 advances the pointer it is given, hence the local copy; unreadable bytes give null.
    const unsigned char* bytes = der.data();
    return X509Ptr(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}
}  // namespace

std::expected<void, std::string> verify_peer_chain(const std::vector<std::vector<std::uint8_t>>& chain,
                                                   const std::string& host, const std::string& ca_file) {
    if (chain.empty()) return std::unexpected("the server presented no certificate");
    if (host.empty()) return std::unexpected("no host name to check the certificate against");
    auto leaf = parse(chain.front());
    if (!leaf) return std::unexpected("the server's certificate cannot be read");
    ChainPtr intermediates(sk_X509_new_null());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        auto cert = parse(chain[i]);
        if (!cert) return std::unexpected("a certificate of the server's chain cannot be read");
        // Ownership passes to the stack only when the push succeeds; releasing prevents a second
        // free.
        if (sk_X509_push(intermediates.get(), cert.get()) > 0) cert.release();
    }

    StorePtr store(X509_STORE_new());
    // A given CA file is loaded instead of the system's authorities, not in addition to them.
    bool loaded = ca_file.empty() ? X509_STORE_set_default_paths(store.get()) == 1
                                  : X509_STORE_load_file(store.get(), ca_file.c_str()) == 1;
    if (!loaded) return std::unexpected("the trusted authorities cannot be loaded");

    StoreContextPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
        return std::unexpected("the certificate check cannot start");
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    // The host name is part of the chain check, so a valid certificate for another host fails it too.
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    // An IP address is matched against the certificate's IP entries, any other host against its
    // DNS names.
    bool named = is_ip_address(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                     : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    if (!named) return std::unexpected("the host name cannot be checked");
    if (X509_verify_cert(context.get()) != 1) {
        int code = X509_STORE_CTX_get_error(context.get());
        return std::unexpected(std::string("the server's certificate is not trusted: ") +
                               X509_verify_cert_error_string(code));
    }
    return {};
}

}  // namespace vantor
