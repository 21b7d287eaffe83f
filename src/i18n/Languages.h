#pragma once

#include <QString>
#include <QStringList>

namespace sapor {

// The interface languages, in the order the settings screen offers them.
inline const QStringList SUPPORTED_LANGUAGES = {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("it")};
inline const QString FALLBACK_LANGUAGE = QStringLiteral("en");

bool isSupportedLanguage(const QString& code);

// The part of a language tag before the first of the given separator characters
// ("es-AR" -> "es"). Each consumer reduces with its own separators:
QString baseLanguageTag(const QString& tag, QStringView separators);
// food names and food search: before the first "-"
QString foodLanguageBase(const QString& tag);
// website links: before the first "-", "_" or "."
QString websiteLanguageBase(const QString& tag);
// invitations: before the first "-" or "_", and only a supported language; empty otherwise
QString invitationLanguage(const QString& tag);

} // namespace sapor
