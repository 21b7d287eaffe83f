#include "ui/widgets/Placeholders.h"

#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace sapor {

SkeletonBlock::SkeletonBlock(int height, QWidget* parent)
    : QFrame(parent)
{
    setProperty("role", "skeleton");
    setFixedHeight(height);
}

ScreenSkeleton::ScreenSkeleton(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xxl, Space::xxl, Space::xxl, Space::xxl);
    layout->setSpacing(Space::xl);
    auto* line = new SkeletonBlock(28, this);
    line->setMaximumWidth(280);
    layout->addWidget(line);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(Space::lg);
    for (int i = 0; i < 3; ++i)
        cards->addWidget(new SkeletonBlock(120, this));
    layout->addLayout(cards);
    layout->addStretch();
    followLanguage(this, [this] { setAccessibleName(translate(QStringLiteral("common.loading"))); });
}

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
    followLanguage(this, [this] { setAccessibleName(translate(QStringLiteral("common.loading"))); });
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int pen = qMax(2, m_diameter / 10);
    const QRectF area = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    const Palette& palette = appearance().palette();
    painter.setPen(QPen(palette.border, pen));
    painter.drawEllipse(area);
    painter.setPen(QPen(palette.primary, pen, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(area, -m_angle * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent*)
{
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

} // namespace sapor
