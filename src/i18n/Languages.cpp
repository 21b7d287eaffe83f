/*
 * Reduces language tags to their base code, with each consumer choosing its own separator set; all
 * of them share the one scan in baseLanguageTag.
 */
#include "i18n/Languages.h"

namespace sapor {

bool isSupportedLanguage(const QString& code)
{
    return SUPPORTED_LANGUAGES.contains(code);
}

QString baseLanguageTag(const QString& tag, QStringView separators)
{
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (separators.contains(tag.at(i)))
            return tag.left(i);
    }
    // When no separator is found, including for an empty tag, the whole tag is returned, so
    // "pt_BR" with "-" stays "pt_BR".
    return tag;
}

QString foodLanguageBase(const QString& tag)
{
    return baseLanguageTag(tag, u"-");
}

QString websiteLanguageBase(const QString& tag)
{
    return baseLanguageTag(tag, u"-_.");
}

QString invitationLanguage(const QString& tag)
{
    const QString base = baseLanguageTag(tag, u"-_");
    return isSupportedLanguage(base) ? base : QString();
}

} // namespace sapor
