/*
 * Turns a release manifest's JSON into an UpdateManifest, refusing it through UpdateError at the
 * first thing wrong. The byte overload checks size and JSON syntax, then hands the object to the
 * object overload. That overload reads the version, notes and publication date, picks this
 * platform's package and keeps the whole object as raw. The object overload can thus check again a
 * manifest that an offer has carried.
 */
#include "host/updates/UpdateManifest.h"

#include "host/updates/UpdateError.h"
#include "host/updates/UpdateSettings.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace sapor {

namespace {

// Manifest text quoted in an error, cut short: it comes from outside.
QString quoted(const QString& text)
{
    // Example: a 100-character text is shown as its first 60 characters followed by "...", all in
    // quotes.
    constexpr qsizetype shown = 60;
    return QLatin1Char('"') + (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text)
           + QLatin1Char('"');
}

[[noreturn]] void refuse(const QString& why)
{
    throw UpdateError(QStringLiteral("manifest refused: ") + why);
}

// A text field: empty when absent, refused when of another type.
QString optionalText(const QJsonObject& object, const QString& field)
{
    const QJsonValue value = object.value(field);
    // An absent or null field yields empty text. For "version" this later fails parsing, and for
    // "url" it yields a URL with no host, which isAllowedAddress refuses.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        refuse(QStringLiteral("\"%1\" is not text").arg(field));
    return value.toString();
}

UpdatePackage pickPackage(const QJsonObject& manifest, const UpdateSettings& settings)
{
    // A missing or non-object "platforms" becomes an empty object and ends in the "no entry"
    // refusal.
    const QJsonObject platforms = manifest.value(QStringLiteral("platforms")).toObject();
    // The first key present wins. A present but broken entry refuses the manifest instead of
    // falling back to a less specific key.
    for (const QString& key : settings.platform.manifestKeys) {
        if (!platforms.contains(key))
            continue;
        const QJsonValue entry = platforms.value(key);
        if (!entry.isObject())
            refuse(QStringLiteral("the entry for %1 is not an object").arg(key));
        const QJsonObject package = entry.toObject();
        const QString address = optionalText(package, QStringLiteral("url"));
        const QUrl url(address, QUrl::StrictMode);
        if (!settings.isAllowedAddress(url))
            refuse(QStringLiteral("the download address %1 is not an HTTPS address").arg(quoted(address)));
        // The signature may be empty here; verification at install refuses it then.
        return {key, url, optionalText(package, QStringLiteral("signature"))};
    }
    refuse(QStringLiteral("no entry for this platform (%1)").arg(settings.platform.manifestKeys.join(QStringLiteral(", "))));
}

} // namespace

UpdateManifest parseUpdateManifest(const QByteArray& json, const UpdateSettings& settings)
{
    // The size is checked before parsing, so oversized input is never handed to the JSON parser.
    if (json.size() > MAX_MANIFEST_BYTES)
        refuse(QStringLiteral("larger than %1 bytes").arg(MAX_MANIFEST_BYTES));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("not JSON (%1)").arg(error.errorString()));
    if (!document.isObject())
        refuse(QStringLiteral("not a JSON object"));
    return parseUpdateManifest(document.object(), settings);
}

UpdateManifest parseUpdateManifest(const QJsonObject& manifest, const UpdateSettings& settings)
{
    const QString versionText = optionalText(manifest, QStringLiteral("version"));
    const std::optional<SemanticVersion> version = SemanticVersion::parse(versionText);
    if (!version)
        refuse(QStringLiteral("the version %1 is not a semantic version").arg(quoted(versionText)));
    // The order follows the struct's fields: version, notes, pubDate, package, raw. The date is
    // read from "pub_date".
    return {*version, optionalText(manifest, QStringLiteral("notes")), optionalText(manifest, QStringLiteral("pub_date")),
            pickPackage(manifest, settings), manifest};
}

} // namespace sapor
