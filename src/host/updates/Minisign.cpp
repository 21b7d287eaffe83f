/*
 * Verifies minisign signatures of a downloaded package with libsodium's Ed25519. fromBase64File
 * reads a public key file that is itself base64-wrapped, checks its two lines, and keeps the key
 * id and the key. verifyMinisignature decodes a base64-wrapped four-line signature file and checks
 * that the key id matches. It then verifies the signature over either the raw file or its
 * BLAKE2b-512 hash, as the algorithm tag says, and finally verifies the global signature over the
 * signature plus the trusted comment. Every failure throws UpdateError.
 */
#include "host/updates/Minisign.h"

#include "host/updates/UpdateError.h"

#include <QByteArrayList>
#include <QFile>
#include <algorithm>
#include <optional>
#include <sodium.h>

namespace sapor {

namespace {

// The key bytes are copied straight into this array and passed to libsodium, so it must be exactly
// the Ed25519 public key size.
static_assert(sizeof(MinisignPublicKey::key) == crypto_sign_PUBLICKEYBYTES);

constexpr qsizetype ALGORITHM_BYTES = 2;
constexpr qsizetype KEY_ID_BYTES = sizeof(MinisignPublicKey::keyId);
constexpr qsizetype SIGNATURE_BYTES = crypto_sign_BYTES;
constexpr qsizetype PREHASH_BYTES = crypto_generichash_BYTES_MAX; // BLAKE2b-512
constexpr char UNTRUSTED_PREFIX[] = "untrusted comment:";
constexpr char TRUSTED_PREFIX[] = "trusted comment: ";
constexpr char PLAIN_ALGORITHM[] = "Ed";     // Ed25519 over the file itself; also every key's id
constexpr char PREHASHED_ALGORITHM[] = "ED"; // Ed25519 over the file's BLAKE2b-512

void ensureSodium()
{
    // sodium_init returns 0 on first success and 1 when already initialized, so only a negative
    // result is a failure, and calling it before each check is harmless.
    if (sodium_init() < 0)
        throw UpdateError(QStringLiteral("signature check unavailable: libsodium did not start"));
}

std::optional<QByteArray> decodeBase64(const QByteArray& text)
{
    // trimmed() removes surrounding whitespace and line ends first; AbortOnBase64DecodingErrors
    // then makes any other non-base64 character a failure instead of being skipped.
    const auto result = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

// The lines of a minisign file, without line ends; trailing empty lines dropped.
QByteArrayList linesOf(const QByteArray& text)
{
    QByteArrayList lines = text.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // A final newline leaves an empty last element; for example, "a\nb\n" splits to {a, b, ""} and
    // ends as two lines, which keeps the exact line counts checked by the callers.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Minisign prints key ids as the hexadecimal of a little-endian number.
QString keyIdText(const unsigned char* id)
{
    QByteArray reversed(reinterpret_cast<const char*>(id), KEY_ID_BYTES);
    // Reversing the bytes gives the number's most significant byte first; for id bytes {01, 02,
    // 03} the text would be 030201.
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

[[noreturn]] void refuse(const QString& why)
{
    throw UpdateError(QStringLiteral("signature refused: ") + why);
}

[[noreturn]] void malformedKey()
{
    throw UpdateError(QStringLiteral("the update public key is missing or malformed"));
}

// The signed data of a prehashed signature: BLAKE2b-512 of the file, read in chunks.
QByteArray prehash(QFile& file)
{
    crypto_generichash_state state;
    // No key and length 0 give unkeyed BLAKE2b with the largest digest, which is what the
    // prehashed algorithm signs.
    crypto_generichash_init(&state, nullptr, 0, PREHASH_BYTES);
    QByteArray chunk;
    // Reading 64 KiB at a time keeps memory use flat for large packages. An empty read ends the
    // loop both at end of file and on a read error, which is checked right after.
    while (!(chunk = file.read(1 << 16)).isEmpty())
        crypto_generichash_update(&state, bytes(chunk), chunk.size());
    if (file.error() != QFileDevice::NoError)
        refuse(QStringLiteral("the package could not be read: ") + file.errorString());
    QByteArray digest(PREHASH_BYTES, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), PREHASH_BYTES);
    return digest;
}

QByteArray signedFileData(const QString& filePath, bool prehashed)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("the package could not be read: ") + file.errorString());
    if (prehashed)
        return prehash(file);
    // A plain signature covers the raw bytes, so the whole package is held in memory.
    QByteArray whole = file.readAll();
    if (file.error() != QFileDevice::NoError)
        refuse(QStringLiteral("the package could not be read: ") + file.errorString());
    return whole;
}

} // namespace

MinisignPublicKey MinisignPublicKey::fromBase64File(const QString& text)
{
    const std::optional<QByteArray> file = decodeBase64(text.toLatin1());
    if (!file)
        malformedKey();
    const QByteArrayList lines = linesOf(*file);
    // The key file must have exactly two lines: the untrusted comment, then the base64 key line.
    if (lines.size() != 2 || !lines[0].startsWith(UNTRUSTED_PREFIX))
        malformedKey();
    const std::optional<QByteArray> decoded = decodeBase64(lines[1]);
    // The decoded key line is the 2-byte tag, the key id, and the 32-byte key; keys carry only the
    // "Ed" tag, even for prehashed signatures.
    if (!decoded || decoded->size() != ALGORITHM_BYTES + KEY_ID_BYTES + qsizetype(crypto_sign_PUBLICKEYBYTES)
        || !decoded->startsWith(PLAIN_ALGORITHM))
        malformedKey();
    MinisignPublicKey key;
    std::copy_n(bytes(*decoded) + ALGORITHM_BYTES, KEY_ID_BYTES, key.keyId.begin());
    std::copy_n(bytes(*decoded) + ALGORITHM_BYTES + KEY_ID_BYTES, key.key.size(), key.key.begin());
    return key;
}

void verifyMinisignature(const QString& filePath, const QString& signatureBase64, const MinisignPublicKey& key)
{
    ensureSodium();
    // This check comes first so that a missing signature gets its own message; otherwise empty
    // text would decode to zero lines and be reported as a wrong format.
    if (signatureBase64.trimmed().isEmpty())
        refuse(QStringLiteral("the package has no signature"));
    const std::optional<QByteArray> file = decodeBase64(signatureBase64.toLatin1());
    if (!file)
        refuse(QStringLiteral("the signature is not base64"));
    const QByteArrayList lines = linesOf(*file);
    // The lines are the untrusted comment, the signature line, the trusted comment, and the global
    // signature.
    if (lines.size() != 4 || !lines[0].startsWith(UNTRUSTED_PREFIX) || !lines[2].startsWith(TRUSTED_PREFIX))
        refuse(QStringLiteral("the signature is not a minisign signature file"));

    const std::optional<QByteArray> signatureLine = decodeBase64(lines[1]);
    const std::optional<QByteArray> globalSignature = decodeBase64(lines[3]);
    if (!signatureLine || signatureLine->size() != ALGORITHM_BYTES + KEY_ID_BYTES + SIGNATURE_BYTES
        || !globalSignature || globalSignature->size() != SIGNATURE_BYTES)
        refuse(QStringLiteral("the signature is malformed"));

    const QByteArray algorithm = signatureLine->left(ALGORITHM_BYTES);
    if (algorithm != PREHASHED_ALGORITHM && algorithm != PLAIN_ALGORITHM)
        refuse(QStringLiteral("unknown signature algorithm"));
    const unsigned char* keyId = bytes(*signatureLine) + ALGORITHM_BYTES;
    // The key id is compared before the package is read, so a file signed by another key is
    // refused without being hashed.
    if (!std::equal(key.keyId.begin(), key.keyId.end(), keyId))
        refuse(QStringLiteral("signed by key %1, not by the update key %2").arg(keyIdText(keyId), keyIdText(key.keyId.data())));
    const QByteArray signature = signatureLine->mid(ALGORITHM_BYTES + KEY_ID_BYTES);

    const QByteArray data = signedFileData(filePath, algorithm == PREHASHED_ALGORITHM);
    // crypto_sign_verify_detached returns 0 only for a valid signature, and anything else is
    // refused.
    if (crypto_sign_verify_detached(bytes(signature), bytes(data), data.size(), key.key.data()) != 0)
        refuse(QStringLiteral("the package does not match its signature"));

    // sizeof counts the terminating NUL, hence the minus 1, so the comment text starts right after
    // "trusted comment: ".
    const QByteArray trustedComment = lines[2].mid(qsizetype(sizeof(TRUSTED_PREFIX)) - 1);
    // The global signature covers the raw signature bytes followed by the comment text, which ties
    // the trusted comment to this exact signature.
    const QByteArray signedComment = signature + trustedComment;
    if (crypto_sign_verify_detached(bytes(*globalSignature), bytes(signedComment), signedComment.size(), key.key.data()) != 0)
        refuse(QStringLiteral("the trusted comment does not match its signature"));
}

} // namespace sapor
