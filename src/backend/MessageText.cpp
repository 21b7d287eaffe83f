#include "backend/MessageText.h"

namespace sapor {

namespace {

Translator& installedTranslator()
{
    static Translator translator;
    return translator;
}

} // namespace

void setTranslator(Translator translator)
{
    installedTranslator() = std::move(translator);
}

QString messageText(const QString& key, const QVariantMap& values)
{
    const Translator& translator = installedTranslator();
    return translator ? translator(key, values) : key;
}

ScopedTranslator::ScopedTranslator(Translator translator) : m_previous(std::move(installedTranslator()))
{
    installedTranslator() = std::move(translator);
}

ScopedTranslator::~ScopedTranslator()
{
    installedTranslator() = std::move(m_previous);
}

} // namespace sapor
