/*
 * A label styled as a badge, whose colour comes from a tone dynamic property.
 */
#include "ui/widgets/Badge.h"

#include "ui/widgets/Appearance.h"


namespace sapor {

Badge::Badge(const QString& text, BadgeTone tone, QWidget* parent)
    : QLabel(text, parent)
{
    setProperty("role", "badge");
    setTone(tone);
}

void Badge::setTone(BadgeTone tone)
{
    // Indexed in the enum's order, Success, Warning, Neutral, so the three must stay aligned.
    static constexpr const char* names[] = {"success", "warning", "neutral"};
    setStyleProperty(this, "tone", QString::fromLatin1(names[static_cast<int>(tone)]));
}

} // namespace sapor
