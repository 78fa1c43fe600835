#pragma once
// Certificates made at test time: a test authority, a server certificate it signs for
// 127.0.0.1 and localhost, and the three bad ones (self-signed, wrong name, expired).

#include <filesystem>
#include <string>

namespace vqserver {

enum class CertificateKind { Good, SelfSigned, WrongName, Expired };

class TestCertificates {
public:
    // Writes ca.pem and, per kind, <kind>-cert.pem and <kind>-key.pem into folder (created
    // when missing). False with a reason when OpenSSL refuses.
    bool Make(const std::filesystem::path& folder, std::string* error = nullptr);

    std::filesystem::path CaFile() const { return folder_ / "ca.pem"; }
    std::filesystem::path CertFile(CertificateKind kind) const;
    std::filesystem::path KeyFile(CertificateKind kind) const;

private:
    std::filesystem::path folder_;
};

}  // namespace vqserver
