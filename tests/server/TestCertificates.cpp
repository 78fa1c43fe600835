/*
 * Makes a small set of certificates with OpenSSL and writes them as PEM files. Make draws two EC
 * keys, has MakeCert build the authority and then one certificate per kind, and hands each to
 * WritePem. The kinds differ in who signs them, in their alternative names and in their validity
 * period. The path methods build on the folder that Make stores, so Make has to run before their
 * paths lead to files.
 */
#include "tests/server/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace vqserver {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

const char* KindName(CertificateKind kind)
{
    switch (kind) {
    case CertificateKind::Good: return "good";
    case CertificateKind::SelfSigned: return "selfsigned";
    case CertificateKind::WrongName: return "wrongname";
    case CertificateKind::Expired: return "expired";
    }
    return "good";
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificate is being filled and who issues it; a value such
    // as hash is worked out from it.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    // X509_add_ext puts a copy into the certificate, so ext still belongs to this function and is
    // freed either way.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for subjectKey signed by issuerKey (issuer null: self-signed). Validity in
// days relative to now.
Cert MakeCert(EVP_PKEY* subjectKey, const char* commonName, const char* altNames, bool isCa, X509* issuer,
              EVP_PKEY* issuerKey, long fromDays, long toDays, long serial)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400L);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("VostQuil tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate's own subject becomes the issuer name, so the subject
    // entries have to be complete by now.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (isCa) {
        ok = AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
             AddExtension(cert.get(), signer, NID_subject_alt_name, altNames) &&
             AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // The hash is taken from the public key, which must already be set above.
    ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signing comes last, because the signature covers all the fields and a later change would
    // make it invalid.
    if (!ok || X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : subjectKey, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

bool WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1
                                    : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so that the file is closed even after a failed write, and its result
    // counts because buffered bytes may only be written out now.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

std::filesystem::path TestCertificates::CertFile(CertificateKind kind) const
{
    return folder_ / (std::string(KindName(kind)) + "-cert.pem");
}

std::filesystem::path TestCertificates::KeyFile(CertificateKind kind) const
{
    return folder_ / (std::string(KindName(kind)) + "-key.pem");
}

bool TestCertificates::Make(const std::filesystem::path& folder, std::string* error)
{
    folder_ = folder;
    std::error_code ec;
    // A failure is not reported here; it shows when the CA file cannot be opened for writing.
    std::filesystem::create_directories(folder, ec);
    auto fail = [&](const char* what) {
        if (error != nullptr)
            *error = what;
        return false;
    };
    // EC keys are made in microseconds; one key per certificate keeps them apart.
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        return fail("EC key generation failed");
    Cert ca = MakeCert(caKey.get(), "VostQuil test CA", nullptr, true, nullptr, nullptr, -1, 30, 1);
    if (!ca || !WritePem(CaFile(), ca.get(), nullptr))
        return fail("test CA could not be made");
    const char* rightNames = "IP:127.0.0.1,DNS:localhost";
    struct Spec {
        CertificateKind kind;
        const char* names;
        bool selfSigned;
        long from;
        long to;
    };
    const Spec specs[] = {
        {CertificateKind::Good, rightNames, false, -1, 30},
        {CertificateKind::SelfSigned, rightNames, true, -1, 30},
        {CertificateKind::WrongName, "DNS:wrong.example", false, -1, 30},
        {CertificateKind::Expired, rightNames, false, -30, -1},
    };
    long serial = 2;
    for (const Spec& spec : specs) {
        Cert cert = spec.selfSigned ? MakeCert(serverKey.get(), "127.0.0.1", spec.names, false, nullptr, nullptr,
                                               spec.from, spec.to, serial++)
                                    : MakeCert(serverKey.get(), "127.0.0.1", spec.names, false, ca.get(), caKey.get(),
                                               spec.from, spec.to, serial++);
        // The kinds share serverKey, so each key file holds the same key under the name that goes
        // with its certificate.
        if (!cert || !WritePem(CertFile(spec.kind), cert.get(), nullptr) ||
            !WritePem(KeyFile(spec.kind), nullptr, serverKey.get()))
            return fail("server certificate could not be made");
    }
    return true;
}

}  // namespace vqserver
