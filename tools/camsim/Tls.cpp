// Self-signed certificate and server context.
#include "Tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <set>

namespace camsim {

static bool AddExtension(X509* cert, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself. The "hash"
    // subject key identifier is computed from its public key, which is set before any extension is
    // added.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) {
        return false;
    }
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

SSL_CTX* MakeServerContext(const std::vector<std::string>& ips, const std::string& certPath,
                           std::string& error)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    SSL_CTX* ctx = nullptr;
    FILE* f = nullptr;
    std::string san = "DNS:localhost";
    std::set<std::string> seen;
    for (const auto& ip : ips) {
        if (seen.insert(ip).second) {
            san += ",IP:" + ip;
        }
    }
    unsigned char serial[8];
    if (key == nullptr || cert == nullptr || RAND_bytes(serial, sizeof serial) != 1) {
        error = "cannot make a key";
        goto fail;
    }
    // Clearing the top bit keeps the 64-bit serial positive as an ASN.1 integer.
    serial[0] &= 0x7f;
    {
        // The braces end bn's scope before the label, so the later gotos do not jump past an
        // initialisation.
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
    }
    // Version value 2 means X.509 v3, which the extensions need.
    X509_set_version(cert, 2);
    // The certificate is valid from an hour ago, to allow for small clock differences, for 30
    // days.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("camsim camera"), -1, -1, 0);
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    // The certificate is its own trust anchor, so it must be a CA as well.
    if (!AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !AddExtension(cert, NID_subject_alt_name, san) ||
        !AddExtension(cert, NID_subject_key_identifier, "hash") || X509_sign(cert, key, EVP_sha256()) == 0) {
        error = "cannot make the certificate";
        goto fail;
    }
    f = fopen(certPath.c_str(), "w");
    if (f == nullptr || PEM_write_X509(f, cert) != 1) {
        error = "cannot write " + certPath;
        goto fail;
    }
    fclose(f);
    f = nullptr;
    ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
        error = "cannot set up TLS";
        SSL_CTX_free(ctx);
        ctx = nullptr;
        goto fail;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
// Success also falls through to here, and the context keeps its own references to the certificate
// and key, so the local ones are released on every path. A null result with `error` set means
// failure.
fail:
    if (f != nullptr) {
        fclose(f);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

}  // namespace camsim
