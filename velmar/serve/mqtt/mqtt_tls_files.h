// The TLS files of `velmar serve --mqtt mqtts://...`, read once at the start: a file that
// can be opened but holds no certificate or key would otherwise fail every connection.
#pragma once

#include <optional>
#include <string>

namespace velmar::serve::mqtt {

// The fault ("--mqtt-ca: FILE holds no certificate (PEM)"), or none when each file given
// (an empty path: not given) holds what it should and the key is the certificate's. A key
// that needs a passphrase is refused: a service has no one to ask.
std::optional<std::string> tlsFilesFault(const std::string& caFile, const std::string& certFile,
                                         const std::string& keyFile);

}  // namespace velmar::serve::mqtt
