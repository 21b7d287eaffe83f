#pragma once

#include "i18n/Catalogue.h"
#include "i18n/CatalogueText.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace sapor {

class KeyValueStore;
class LanguageProfileSync;

struct TranslateOptions
{
    // Selects the plural form and fills {{count}} unless values name it.
    std::optional<qint64> count;
    // Fills {{name}} placeholders, as plain text.
    QHash<QString, QString> values;
    // Shown when no language has the key; the key itself otherwise.
    std::optional<QString> defaultText;
};

// The active interface language and the lookup of texts in it. The language is read from
// the key-value store at construction (English when none is stored; the operating system's
// language is never consulted) and kept for the whole run.
class Translator : public QObject
{
    Q_OBJECT

public:
    // With the catalogues compiled into the application.
    explicit Translator(KeyValueStore& store, QObject* parent = nullptr);
    Translator(KeyValueStore& store, const QList<Catalogue>& catalogues, QObject* parent = nullptr);

    // The text of a key in the active language, else in English, else the default text or
    // the key, with its placeholders filled.
    QString translate(const QString& key, const TranslateOptions& options = {}) const;

    // May be a stored code outside the supported languages; texts then fall back to English.
    QString currentLanguage() const { return m_language; }

    // Switches the interface and keeps the choice on the device and, when someone is signed
    // in, in the local profile row for the next push. Codes outside the supported languages
    // are refused.
    void setLanguage(const QString& code);

    // Adopts the language of the signed-in user's backend profile unless the local profile
    // row holds an unsent change. Failures end it silently.
    QCoro::Task<void> syncLanguageFromProfile();

    // The link to the user's profile; not owned, may be null (nothing to carry then).
    void setProfileSync(LanguageProfileSync* profileSync) { m_profileSync = profileSync; }

signals:
    // Every visible text re-renders on this.
    void languageChanged(const QString& code);

private:
    void switchLanguage(const QString& code);
    void carryToProfile(const QString& code);
    std::optional<QString> signedInUserId() const;

    KeyValueStore& m_store;
    LanguageProfileSync* m_profileSync = nullptr;
    QHash<QString, Catalogue> m_catalogues;
    QString m_language;
};

// The application's translator, over the local key-value store, made on first use.
Translator& appTranslator();

// Shorthand for appTranslator().translate(...): the one lookup of every text shown.
QString translate(const QString& key, const TranslateOptions& options = {});
QString translate(const CatalogueText& text);

} // namespace sapor
