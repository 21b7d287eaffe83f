#pragma once

#include <QString>
#include <array>

namespace sapor {

// A minisign public key: an 8-byte key id and an Ed25519 key.
struct MinisignPublicKey
{
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};

    // From base64 of the public-key file: an "untrusted comment:" line, then the key line.
    // Throws UpdateError when the text is not such a key.
    static MinisignPublicKey fromBase64File(const QString& text);
};

// Checks a file against base64 of its minisign signature file: the signature must come from
// `key` (same key id), sign the file (BLAKE2b-512 prehashed "ED", or the whole file, legacy
// "Ed") and sign its trusted comment. Throws UpdateError saying what failed.
void verifyMinisignature(const QString& filePath, const QString& signatureBase64, const MinisignPublicKey& key);

} // namespace sapor
