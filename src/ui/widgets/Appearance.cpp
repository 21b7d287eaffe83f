/*
 * Keeps one Appearance instance that pushes a light or dark style sheet to the application. Its
 * helpers draw cached SVG icons in a colour, re-polish widgets after a style property changes, and
 * rerun callbacks on appearance or language changes.
 */
#include "ui/widgets/Appearance.h"

#include "i18n/Translator.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QSvgRenderer>
#include <QWidget>

namespace sapor {

void Appearance::apply(bool dark)
{
    // m_applied makes the first call apply even when dark equals the default false. Later calls
    // with the same value do nothing and emit nothing.
    if (m_applied && dark == m_dark)
        return;
    m_dark = dark;
    m_applied = true;
    qApp->setStyleSheet(styleSheetFor(palette()));
    Q_EMIT changed(dark);
}

Appearance& appearance()
{
    static Appearance instance;
    return instance;
}

QIcon themedIcon(const QString& name, const QColor& color)
{
    static QHash<QString, QIcon> cache;
    // The key joins the name with the colour's ARGB hex, so each pair of name and colour is
    // rendered once.
    const QString cacheKey = name + color.name(QColor::HexArgb);
    if (const auto found = cache.constFind(cacheKey); found != cache.constEnd())
        return *found;

    QFile file(QStringLiteral(":/ui/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[ui] missing icon" << name;
        // The failure is not cached, so each later request for this name reads the file and warns
        // again.
        return {};
    }
    QByteArray svg = file.readAll();
    // The SVG's currentColor becomes the colour's #RRGGBB text, which has no alpha part.
    svg.replace("currentColor", color.name().toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    // One pixmap per size lets QIcon pick a close match instead of scaling a single image.
    for (const int size : {16, 20, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        icon.addPixmap(pixmap);
    }
    cache.insert(cacheKey, icon);
    return icon;
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    // Unpolish then polish makes the style sheet re-evaluate its selectors against the new
    // property value; unchanged values returned early above.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void followAppearance(QObject* owner, const std::function<void()>& update)
{
    update();
    // owner is the connection context, so the connection ends when owner is destroyed.
    QObject::connect(&appearance(), &Appearance::changed, owner, [update] { update(); });
}

void followLanguage(QObject* owner, const std::function<void()>& update)
{
    update();
    QObject::connect(&appTranslator(), &Translator::languageChanged, owner, [update] { update(); });
}

} // namespace sapor
