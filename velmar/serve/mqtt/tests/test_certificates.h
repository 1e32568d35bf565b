// Certificates for TLS tests, made when the test runs by the real openssl command in a
// folder of the test's own: an authority, a broker's certificate signed by it for the
// loopback address, a client's certificate signed by it, and what a broker or client must
// not trust: a second, unrelated authority and a broker's certificate for another name.
#pragma once

#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"

namespace velmar::test {

inline constexpr const char* kOpenssl = "/usr/bin/openssl";

inline bool haveOpenssl() { return ::access(kOpenssl, X_OK) == 0; }

struct TestCertificates {
    std::string caCert;
    std::string serverCert;  // IP:127.0.0.1 and DNS:localhost, signed by caCert
    std::string serverKey;
    std::string clientCert;  // signed by caCert
    std::string clientKey;
    std::string otherCaCert;        // an authority that signed none of the above
    std::string elsewhereCert;      // signed by caCert for DNS:elsewhere.invalid only
    std::string elsewhereKey;
};

namespace certificates_detail {

// One openssl run; false with its words added to `error`.
inline bool openssl(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), kOpenssl);
    const cli::test::ProgramRun run = cli::test::runProgram(args);
    if (run.exitCode == 0) return true;
    error += "openssl " + args[1] + " failed (" + std::to_string(run.exitCode) + "): " + run.err;
    return false;
}

// A key (P-256: made at once) and a certificate signed by `caCert` or, without it,
// by itself as an authority.
inline bool makePair(const std::string& folder, const std::string& name, const std::string& subject,
                     const std::string& extensions, const std::string& caCert, const std::string& caKey, int serial,
                     std::string& error) {
    const std::string config = folder + "/openssl.cnf";
    const std::string key = folder + "/" + name + ".key";
    const std::string cert = folder + "/" + name + ".pem";
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                             "-keyout", key, "-subj", subject, "-config", config};
    if (caCert.empty()) {
        std::vector<std::string> args = {"req", "-x509", "-days", "2", "-extensions", extensions, "-out", cert};
        args.insert(args.end(), newKey.begin(), newKey.end());
        return openssl(args, error);
    }
    const std::string request = folder + "/" + name + ".csr";
    std::vector<std::string> args = {"req", "-new", "-out", request};
    args.insert(args.end(), newKey.begin(), newKey.end());
    return openssl(args, error) &&
           openssl({"x509", "-req", "-in", request, "-CA", caCert, "-CAkey", caKey, "-set_serial",
                    std::to_string(serial), "-days", "2", "-extfile", config, "-extensions", extensions, "-out", cert},
                   error);
}

}  // namespace certificates_detail

// The certificates and keys, PEM files in `folder` (which exists); none, with openssl's
// words in `error`, when one could not be made.
inline std::optional<TestCertificates> makeTestCertificates(const std::string& folder, std::string& error) {
    using certificates_detail::makePair;
    // The extensions of each kind, written here rather than taken from the system's
    // configuration.
    std::ofstream(folder + "/openssl.cnf") << "[req]\ndistinguished_name = dn\n[dn]\n"
                                           << "[authority]\nbasicConstraints = critical,CA:TRUE\n"
                                           << "keyUsage = critical,keyCertSign,cRLSign\n"
                                           << "subjectKeyIdentifier = hash\n"
                                           << "[server]\nbasicConstraints = CA:FALSE\n"
                                           << "subjectAltName = IP:127.0.0.1,DNS:localhost\n"
                                           << "extendedKeyUsage = serverAuth\n"
                                           << "[elsewhere]\nbasicConstraints = CA:FALSE\n"
                                           << "subjectAltName = DNS:elsewhere.invalid\n"
                                           << "extendedKeyUsage = serverAuth\n"
                                           << "[client]\nbasicConstraints = CA:FALSE\n"
                                           << "extendedKeyUsage = clientAuth\n";
    const std::string ca = folder + "/ca.pem";
    const std::string caKey = folder + "/ca.key";
    if (!makePair(folder, "ca", "/CN=velmar test authority", "authority", "", "", 0, error) ||
        !makePair(folder, "server", "/CN=127.0.0.1", "server", ca, caKey, 1, error) ||
        !makePair(folder, "client", "/CN=velmar test client", "client", ca, caKey, 2, error) ||
        !makePair(folder, "elsewhere", "/CN=elsewhere.invalid", "elsewhere", ca, caKey, 3, error) ||
        !makePair(folder, "other-ca", "/CN=velmar unrelated authority", "authority", "", "", 0, error))
        return std::nullopt;
    return TestCertificates{ca,
                            folder + "/server.pem",
                            folder + "/server.key",
                            folder + "/client.pem",
                            folder + "/client.key",
                            folder + "/other-ca.pem",
                            folder + "/elsewhere.pem",
                            folder + "/elsewhere.key"};
}

}  // namespace velmar::test
