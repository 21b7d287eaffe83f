/*
 * Keeps one process-wide text lookup for messageText, which ScopedTextLookup swaps out for a
 * scope.
 */
#include "backend/MessageText.h"

namespace sapor {

namespace {

TextLookup& installedTextLookup()
{
    static TextLookup translator;
    return translator;
}

} // namespace

void setTextLookup(TextLookup translator)
{
    installedTextLookup() = std::move(translator);
}

QString messageText(const QString& key, const QVariantMap& values)
{
    const TextLookup& translator = installedTextLookup();
    // With no lookup installed, the key itself is returned.
    return translator ? translator(key, values) : key;
}

// The previous lookup is moved out here and restored by the destructor, so nested scopes must end
// in reverse order.
ScopedTextLookup::ScopedTextLookup(TextLookup translator) : m_previous(std::move(installedTextLookup()))
{
    installedTextLookup() = std::move(translator);
}

ScopedTextLookup::~ScopedTextLookup()
{
    installedTextLookup() = std::move(m_previous);
}

} // namespace sapor
