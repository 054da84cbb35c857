#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nivola::host {

// Checks `data` against a minisign signature with a minisign public key. Both the plain Ed25519
// form ("Ed") and the prehashed form ("ED", BLAKE2b-512 of the data) are accepted; the key id
// must match and the trusted comment must carry a valid global signature, so neither the
// comment nor the signature can be swapped in from another release.
//
// `publicKey`: the key line of a public-key file, the whole two-line file, or base64 of that file
// (the form the build setting holds). `signature`: the text of a .minisig file or base64 of it.
// Returns nothing when the data is authentic, otherwise why not (for the host log only).
[[nodiscard]] std::optional<QString> verifyMinisign(const QByteArray& data, const QByteArray& signature,
                                                    const QByteArray& publicKey);

} // namespace nivola::host

namespace nivola::host {

// Whether `publicKey` (in any form verifyMinisign takes) is a usable minisign public key.
[[nodiscard]] bool isMinisignPublicKey(const QByteArray& publicKey);

} // namespace nivola::host
