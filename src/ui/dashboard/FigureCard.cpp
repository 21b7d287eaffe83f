/*
 * Builds a card for one practice figure: a muted label over a heading-sized value with an optional
 * coloured change beside it, a caption hint below, and a skeleton block that replaces the value
 * while it loads. setLoading, setHint and setDelta each decide visibility by checking the skeleton
 * or the stored points, so they can be called in any order. paintDelta rebuilds the delta's text,
 * colour and accessible name whenever the points or the appearance change.
 */
#include "ui/dashboard/FigureCard.h"

#include "i18n/Translator.h"
#include "ui/patients/PatientDisplay.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sapor {

FigureCard::FigureCard(QWidget* parent) : QFrame(parent)
{
    setStyleProperty(this, "role", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
    layout->setSpacing(Space::xs);
    m_label = plainLabel({}, "muted", this);
    m_value = plainLabel({}, "heading", this);
    m_delta = plainLabel({}, nullptr, this);
    m_delta->hide();
    m_hint = plainLabel({}, "caption", this);
    m_hint->hide();
    m_skeleton = new SkeletonBlock(30, this);
    m_skeleton->hide();
    auto* valueLine = new QHBoxLayout;
    valueLine->setSpacing(Space::sm);
    valueLine->addWidget(m_value);
    valueLine->addWidget(m_delta, 0, Qt::AlignBottom);
    valueLine->addStretch(1);
    layout->addWidget(m_label);
    layout->addLayout(valueLine);
    layout->addWidget(m_skeleton);
    layout->addWidget(m_hint);
    layout->addStretch(1);
    // The delta's colour is written into its stylesheet, so it is recomputed from the current
    // palette whenever the appearance changes.
    followAppearance(this, [this] { paintDelta(); });
}

void FigureCard::setLabel(const QString& label)
{
    m_label->setText(label);
}

void FigureCard::setLoading(bool loading)
{
    m_skeleton->setVisible(loading);
    m_value->setVisible(!loading);
    // After loading, the delta comes back only if points were set; a card given no delta keeps it
    // hidden.
    m_delta->setVisible(!loading && m_points);
    m_hint->setVisible(!loading && !m_hint->text().isEmpty());
}

void FigureCard::setValue(const QString& value)
{
    m_value->setText(value);
}

void FigureCard::setHint(const QString& hint)
{
    m_hint->setText(hint);
    // A hint set while the skeleton shows stays hidden until setLoading(false) reveals it.
    m_hint->setVisible(!hint.isEmpty() && !m_skeleton->isVisible());
}

void FigureCard::setDelta(std::optional<int> points)
{
    m_points = points;
    m_delta->setVisible(points && !m_skeleton->isVisible());
    paintDelta();
}

QString FigureCard::value() const
{
    return m_value->text();
}

QString FigureCard::hint() const
{
    // isVisibleTo(this) ignores whether the card itself is shown, so this returns empty only while
    // loading or when no hint was set.
    return m_hint->isVisibleTo(this) ? m_hint->text() : QString();
}

void FigureCard::paintDelta()
{
    // With no points the label is already hidden, so its old text is left as it is.
    if (!m_points)
        return;
    const Palette& palette = appearance().palette();
    const int points = *m_points;
    QString text;
    QColor colour;
    if (points > 0) {
        // For example, 3 gives "↑ +3" in the success colour and -2 gives "↓ -2" in danger; a
        // negative number brings its own minus sign.
        text = QStringLiteral("↑ +%1").arg(points);
        colour = palette.success;
    } else if (points < 0) {
        text = QStringLiteral("↓ %1").arg(points);
        colour = palette.danger;
    } else {
        text = QStringLiteral("— 0");
        colour = palette.textMuted;
    }
    m_delta->setText(text);
    m_delta->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colour.name()));
    // Screen readers get the translated phrase with the signed number instead of the arrow glyph.
    m_delta->setAccessibleName(translate(QStringLiteral("mealwright.adherenceDelta"),
                                         {.values = {{QStringLiteral("points"), QString::number(points)}}}));
}

} // namespace sapor
