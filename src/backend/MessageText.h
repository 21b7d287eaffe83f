#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

namespace sapor {

// A catalogue key with its named values, before translation.
struct CatalogueText
{
    QString key;
    QVariantMap values;
    bool operator==(const CatalogueText&) const = default;
};

// Turns a catalogue key and its values into the text of the interface language. The message
// catalogue installs its lookup at start-up; until then (and in tests that install none) a
// key stands for itself.
using Translator = std::function<QString(const QString& key, const QVariantMap& values)>;

void setTranslator(Translator translator);
QString messageText(const QString& key, const QVariantMap& values = {});
inline QString messageText(const CatalogueText& text) { return messageText(text.key, text.values); }

// Installs a translator while alive and restores the previous one afterwards.
class ScopedTranslator
{
public:
    explicit ScopedTranslator(Translator translator);
    ~ScopedTranslator();
    ScopedTranslator(const ScopedTranslator&) = delete;
    ScopedTranslator& operator=(const ScopedTranslator&) = delete;

private:
    Translator m_previous;
};

} // namespace sapor
