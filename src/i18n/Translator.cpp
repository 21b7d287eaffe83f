/*
 * Holds the active interface language and resolves keys through per-language catalogues, falling
 * back to English and filling placeholders. It also carries language choices to and from the
 * signed-in user's profile through an optional LanguageProfileSync. setLanguage stores the choice
 * on the device, emits languageChanged and writes the local profile row. syncLanguageFromProfile
 * works the other way, adopting the backend's value unless a local change is still pending.
 * Profile failures are logged and never propagate.
 */
#include "i18n/Translator.h"

#include "core/KeyValueStore.h"
#include "core/SettingKeys.h"
#include "i18n/LanguageProfileSync.h"
#include "i18n/Languages.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

namespace sapor {

namespace {

// Replaces each {{name}} in one pass, so a value that itself reads like a placeholder stays
// as it is. Placeholders without a value are left in place.
QString fillPlaceholders(const QString& text, const QHash<QString, QString>& values)
{
    // Spaces are allowed inside the braces, so "{{ name }}" fills like "{{name}}"; names may
    // contain word characters only.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*(\\w+)\\s*\\}\\}"));
    if (values.isEmpty() || !text.contains(u"{{"))
        return text;
    QString result;
    qsizetype copiedUpTo = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto value = values.constFind(match.captured(1));
        if (value == values.constEnd())
            continue;
        result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += *value;
        copiedUpTo = match.capturedEnd();
    }
    result += QStringView(text).mid(copiedUpTo);
    return result;
}

} // namespace

namespace {

QList<Catalogue> builtInCatalogues()
{
    QList<Catalogue> catalogues;
    for (const QString& language : SUPPORTED_LANGUAGES)
        catalogues << Catalogue::builtIn(language);
    return catalogues;
}

} // namespace

Translator::Translator(KeyValueStore& store, QObject* parent)
    : Translator(store, builtInCatalogues(), parent)
{
}

Translator::Translator(KeyValueStore& store, const QList<Catalogue>& catalogues, QObject* parent)
    : QObject(parent), m_store(store), m_language(store.value(SettingKeys::LANGUAGE).value_or(SettingKeys::LANGUAGE_DEFAULT))
{
    for (const Catalogue& catalogue : catalogues)
        m_catalogues.insert(catalogue.language(), catalogue);
}

QString Translator::translate(const QString& key, const TranslateOptions& options) const
{
    QHash<QString, QString> values = options.values;
    // With count 3 and no "count" value, {{count}} is filled with "3"; a "count" value from the
    // caller wins.
    if (options.count && !values.contains(QStringLiteral("count")))
        values.insert(QStringLiteral("count"), QString::number(*options.count));

    QStringList candidates{m_language};
    // When the fallback is the active language the list holds one entry, so English is not
    // searched twice.
    if (m_language != FALLBACK_LANGUAGE)
        candidates << FALLBACK_LANGUAGE;
    for (const QString& language : candidates) {
        const auto catalogue = m_catalogues.constFind(language);
        if (catalogue == m_catalogues.constEnd())
            continue;
        if (const auto text = catalogue->lookup(key, options.count))
            return fillPlaceholders(*text, values);
    }
    return fillPlaceholders(options.defaultText.value_or(key), values);
}

void Translator::setLanguage(const QString& code)
{
    if (!isSupportedLanguage(code)) {
        qWarning() << "[settings] ignoring an unsupported language:" << code;
        return;
    }
    switchLanguage(code);
    carryToProfile(code);
}

void Translator::switchLanguage(const QString& code)
{
    // The store is written even when the code is already active. Only a real change emits
    // languageChanged, and a failed write still switches the running interface.
    if (!m_store.setValue(SettingKeys::LANGUAGE, code))
        qWarning() << "[settings] could not keep the language on this device";
    if (code == m_language)
        return;
    m_language = code;
    emit languageChanged(code);
}

std::optional<QString> Translator::signedInUserId() const
{
    if (!m_profileSync)
        return std::nullopt;
    try {
        // Exceptions become nothing, so a failed session read makes callers behave as if nobody
        // were signed in.
        return m_profileSync->cachedUserId();
    } catch (const std::exception& error) {
        qWarning() << "[settings] could not read the cached session:" << error.what();
        return std::nullopt;
    }
}

void Translator::carryToProfile(const QString& code)
{
    const std::optional<QString> userId = signedInUserId();
    if (!userId)
        return;
    try {
        m_profileSync->writeLocalProfileLanguage(*userId, code);
        // If either step throws, the failure is recorded as sticky. A failure to record it is only
        // logged, so no exception leaves this method.
        m_profileSync->clearProfilePushFailure(*userId);
    } catch (const std::exception& error) {
        qWarning() << "[settings] persisting language to the local profile failed:" << error.what();
        try {
            m_profileSync->recordStickyProfilePushFailure(*userId, QString::fromUtf8(error.what()));
        } catch (const std::exception& recordError) {
            qWarning() << "[settings] could not record the language push failure:" << recordError.what();
        }
    }
}

QCoro::Task<void> Translator::syncLanguageFromProfile()
{
    QPointer<Translator> self(this);
    try {
        const std::optional<QString> userId = signedInUserId();
        // A user id can only come back when m_profileSync is set, so dereferencing it here needs
        // no separate check.
        if (!userId || m_profileSync->isLocalProfilePending(*userId))
            co_return;
        // Kept so that, after the await, the code can tell whether the link was replaced while the
        // fetch ran.
        LanguageProfileSync* profileSync = m_profileSync;
        const std::optional<QString> language = co_await profileSync->fetchProfileLanguage(*userId);
        // A choice made while the profile was being read is newer than the account's.
        if (!self || self->m_profileSync != profileSync || profileSync->isLocalProfilePending(*userId))
            co_return;
        // An empty or unsupported backend value leaves the language as it is.
        if (language && isSupportedLanguage(*language) && *language != m_language)
            switchLanguage(*language);
    } catch (const std::exception& error) {
        qDebug() << "[settings] language not adopted from the profile:" << error.what();
    }
}

Translator& appTranslator()
{
    // Built on the first call with the compiled-in catalogues, and lives until the program exits.
    static Translator translator(localKeyValueStore());
    return translator;
}

QString translate(const QString& key, const TranslateOptions& options)
{
    return appTranslator().translate(key, options);
}

QString translate(const CatalogueText& text)
{
    // No count and no default text are passed, so a missing key shows the key itself.
    return translate(text.key, {.values = text.values});
}

} // namespace sapor
