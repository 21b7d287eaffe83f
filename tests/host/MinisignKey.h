#pragma once

#include <QString>

namespace sapor::test {

// A key pair made with the minisign tool in a scratch folder, and signatures made with it.
class MinisignKey
{
public:
    explicit MinisignKey(const QString& folder);

    // Base64 of the public-key file, as the build setting holds it.
    QString publicKeyBase64() const;
    // Base64 of the signature file of `file`; prehashed unless `legacy`.
    QString sign(const QString& file, const QString& trustedComment = QStringLiteral("timestamp:1 file:package"),
                 bool legacy = false) const;

private:
    QString m_folder;
};

// The signature with another trusted comment and its global signature left as it was.
QString withTrustedComment(const QString& signatureBase64, const QString& trustedComment);

} // namespace sapor::test
