/*
 * Draws loading placeholders: grey skeleton blocks, a screen-shaped arrangement of them, a
 * spinning-arc widget, and a helper that animates the same arc inside a button's icon. Both
 * spinners advance an angle on a 16 ms timer and paint through one shared routine. The widget
 * paints in its paintEvent, while the button helper paints into a pixmap that it sets as the icon.
 */
#include "ui/widgets/Placeholders.h"

#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace sapor {

SkeletonBlock::SkeletonBlock(int height, QWidget* parent)
    : QFrame(parent)
{
    setProperty("role", "skeleton");
    // Only the height is fixed; the width follows the layout.
    setFixedHeight(height);
}

ScreenSkeleton::ScreenSkeleton(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xxl, Space::xxl, Space::xxl, Space::xxl);
    layout->setSpacing(Space::xl);
    // A 28-px title bar at most 280 wide, above three 120-px cards that share the width.
    auto* line = new SkeletonBlock(28, this);
    line->setMaximumWidth(280);
    layout->addWidget(line);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(Space::lg);
    for (int i = 0; i < 3; ++i)
        cards->addWidget(new SkeletonBlock(120, this));
    layout->addLayout(cards);
    layout->addStretch();
    // Gives assistive tools a translated loading name that follows language changes.
    followLanguage(this, [this] { setAccessibleName(translate(QStringLiteral("common.loading"))); });
}

namespace {

constexpr int SPINNER_FRAME_MS = 16;
// Six degrees every 16 ms is 60 frames per turn, about 0.96 s per revolution.
constexpr int SPINNER_STEP_DEGREES = 6;

// One frame of the turning arc over its track, inside `bounds`.
void paintSpinnerFrame(QPainter& painter, const QRect& bounds, int angle, const QColor& track, const QColor& arc)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Example: an 18-px spinner gets the minimum pen of 2, and a 40-px one gets 4.
    const int pen = qMax(2, bounds.width() / 10);
    // Inset by the pen width so the whole stroke stays inside bounds.
    const QRectF area = QRectF(bounds).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(area);
    painter.setPen(QPen(arc, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree and counts positive as counterclockwise. The
    // negated angle therefore makes the 100-degree arc turn clockwise.
    painter.drawArc(area, -angle * 16, 100 * 16);
}

} // namespace

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(SPINNER_FRAME_MS);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Wraps at 360, so the angle steps through 0 to 354.
        m_angle = (m_angle + SPINNER_STEP_DEGREES) % 360;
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
    const Palette& palette = appearance().palette();
    paintSpinnerFrame(painter, rect(), m_angle, palette.border, palette.primary);
}

void Spinner::showEvent(QShowEvent*)
{
    // The timer runs only while the spinner is shown, so a hidden spinner triggers no repaints.
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

// Parented to the button so it is destroyed with it. It owns no widget and only replaces the
// button's icon.
ButtonSpinner::ButtonSpinner(QAbstractButton* button)
    : QObject(button)
    , m_button(button)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(SPINNER_FRAME_MS);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + SPINNER_STEP_DEGREES) % 360;
        paintFrame();
    });
}

bool ButtonSpinner::isSpinning() const
{
    return m_timer->isActive();
}

void ButtonSpinner::start()
{
    // Resets the angle and paints at once, so the first frame appears before the first tick.
    m_angle = 0;
    paintFrame();
    m_timer->start();
}

void ButtonSpinner::stop()
{
    m_timer->stop();
}

void ButtonSpinner::paintFrame()
{
    const qreal scale = m_button->devicePixelRatioF();
    // Sized in device pixels and tagged with the ratio, so the frame stays sharp on high-density
    // screens.
    QPixmap frame(m_button->iconSize() * scale);
    frame.setDevicePixelRatio(scale);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    QColor text = m_button->palette().color(QPalette::ButtonText);
    QColor track = text;
    // The track is the button text colour at a quarter opacity, and the arc uses the same colour
    // at full strength.
    track.setAlphaF(0.25);
    paintSpinnerFrame(painter, QRect(QPoint(), m_button->iconSize()), m_angle, track, text);
    painter.end();
    m_button->setIcon(QIcon(frame));
}

} // namespace sapor
