#pragma once

#include "ui/widgets/Theme.h"

#include <QIcon>
#include <QObject>
#include <functional>

class QWidget;

namespace sapor {

// The appearance the interface currently shows (light or dark) and its style sheet on the
// application object. Widgets that draw with palette colours re-draw on `changed`.
class Appearance final : public QObject
{
    Q_OBJECT
public:
    bool isDark() const { return m_dark; }
    const Palette& palette() const { return paletteFor(m_dark); }
    // Applies the style sheet of that appearance to the whole application.
    void apply(bool dark);

Q_SIGNALS:
    void changed(bool dark);

private:
    bool m_dark = false;
    bool m_applied = false;
};

Appearance& appearance();

// An icon of the bundled set ("mail", "sun", "brand-google"...) drawn in the given colour.
QIcon themedIcon(const QString& name, const QColor& color);

// Sets a dynamic property the style sheet selects on and re-applies the sheet to the widget.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

// Runs `update` now and again whenever the appearance changes, while `owner` lives.
void followAppearance(QObject* owner, const std::function<void()>& update);

// Runs `update` now and again whenever the interface language changes, while `owner` lives.
void followLanguage(QObject* owner, const std::function<void()>& update);

} // namespace sapor
