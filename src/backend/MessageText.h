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
using TextLookup = std::function<QString(const QString& key, const QVariantMap& values)>;

void setTextLookup(TextLookup translator);
QString messageText(const QString& key, const QVariantMap& values = {});
inline QString messageText(const CatalogueText& text) { return messageText(text.key, text.values); }

// Installs a translator while alive and restores the previous one afterwards.
class ScopedTextLookup
{
public:
    explicit ScopedTextLookup(TextLookup translator);
    ~ScopedTextLookup();
    ScopedTextLookup(const ScopedTextLookup&) = delete;
    ScopedTextLookup& operator=(const ScopedTextLookup&) = delete;

private:
    TextLookup m_previous;
};

} // namespace sapor
