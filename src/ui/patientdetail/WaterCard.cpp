/*
 * Draws the patient's water intake: today's total against an optional target, with a progress bar,
 * plus a row of small bars for the listed days. showWater stores the days, the target and any load
 * error, then calls refresh. refresh rebuilds every text and replaces all day bars, and it also
 * runs after a language change. An appearance change restyles the progress bar from the palette.
 */
#include "ui/patientdetail/WaterCard.h"

#include "domain/patients/MetricFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace sapor {
namespace {

// Sizes of one day column in pixels: the bar track is 72 high and 22 wide, inside a 48-wide
// column, with a 16-high date label below.
constexpr int barAreaHeight = 72;
constexpr int barWidth = 22;
constexpr int labelHeight = 16;
constexpr int dayColumnWidth = 48;

// Whole millilitres, formatted for the current language.
QString millilitres(double value)
{
    return formatFixed(value, 0, appTranslator().currentLanguage());
}

QLabel* plainLabel(const char* role, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", role);
    return label;
}

} // namespace

// The accessible name and tooltip carry the date and the day's total. The size is fixed so every
// column in the chart has the same width.
WaterDayBar::WaterDayBar(WaterDay day, double peakMl, QWidget* parent)
    : QWidget(parent)
    , m_day(std::move(day))
    , m_peakMl(peakMl)
{
    setAccessibleName(translate(QStringLiteral("mealwright.waterDayLabel"),
                                {.values = {{QStringLiteral("date"), m_day.date},
                                            {QStringLiteral("total"), millilitres(m_day.totalMl)}}}));
    setToolTip(accessibleName());
    setFixedSize(sizeHint());
}

QSize WaterDayBar::sizeHint() const
{
    return {dayColumnWidth, barAreaHeight + labelHeight + Space::xs};
}

// Delegates to waterBarHeight with the day's total and the shared peak from WaterCard::refresh,
// which makes bars comparable across days.
double WaterDayBar::heightPercent() const
{
    return waterBarHeight(m_day.totalMl, m_peakMl);
}

void WaterDayBar::paintEvent(QPaintEvent*)
{
    const Palette& palette = appearance().palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int left = (width() - barWidth) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceAlt);
    painter.drawRoundedRect(QRectF(left, 0, barWidth, barAreaHeight), 4, 4);
    // Clamps to 100 percent so the fill stays inside the track. At 50 percent the fill is 36 px
    // high and drawn from y = 36 down to the track's bottom.
    const double height = std::min(heightPercent(), 100.0) / 100 * barAreaHeight;
    if (height > 0) {
        painter.setBrush(palette.info);
        painter.drawRoundedRect(QRectF(left, barAreaHeight - height, barWidth, height), 4, 4);
    }
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(palette.textMuted);
    // Draws the date without its first five characters.
    painter.drawText(QRect(0, barAreaHeight + Space::xs, width(), labelHeight), Qt::AlignHCenter | Qt::AlignTop,
                     m_day.date.mid(5));
}

WaterCard::WaterCard(QWidget* parent)
    : QFrame(parent)
    , m_title(plainLabel("title", this))
    , m_error(plainLabel("error", this))
    , m_body(new QWidget(this))
    , m_total(plainLabel("heading", m_body))
    , m_bar(new QProgressBar(m_body))
    , m_note(plainLabel("muted", m_body))
    , m_noLogs(plainLabel("muted", m_body))
    , m_lastDays(plainLabel("fieldLabel", m_body))
    , m_chart(new QHBoxLayout)
{
    setObjectName(QStringLiteral("waterCard"));
    setProperty("role", "card");
    m_error->setWordWrap(true);
    m_bar->setRange(0, 100);
    m_bar->setFixedHeight(16);
    // The stretch added here stays the last item; refresh inserts each bar before it, so the bars
    // stay packed to the left.
    m_chart->setSpacing(0);
    m_chart->addStretch(1);
    m_bar->setMaximumWidth(480);

    auto* today = new QVBoxLayout;
    today->setSpacing(Space::sm);
    today->addWidget(m_total);
    today->addWidget(m_bar);
    today->addWidget(m_note);
    today->addWidget(m_noLogs);
    today->addStretch(1);
    auto* lastDays = new QVBoxLayout;
    lastDays->setSpacing(Space::sm);
    lastDays->addWidget(m_lastDays);
    lastDays->addLayout(m_chart);
    auto* body = new QHBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(Space::xxl);
    body->addLayout(today, 1);
    body->addLayout(lastDays);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->setSpacing(Space::sm);
    layout->addWidget(m_title);
    layout->addWidget(m_error);
    layout->addWidget(m_body);
    followAppearance(this, [this] {
        const Palette& palette = appearance().palette();
        m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 6px; color: %2; "
                                            "text-align: center; font-size: 11px; }"
                                            "QProgressBar::chunk { background: %3; border-radius: 6px; }")
                                 .arg(palette.surfaceAlt.name(), palette.text.name(), palette.info.name()));
        update();
    });
    followLanguage(this, [this] { refresh(); });
}

QList<WaterDayBar*> WaterCard::dayBars() const
{
    return m_body->findChildren<WaterDayBar*>(Qt::FindDirectChildrenOnly);
}

void WaterCard::showWater(const QList<WaterDay>& days, std::optional<double> targetMl, const std::optional<QString>& error)
{
    m_days = days;
    m_target = targetMl;
    m_loadError = error;
    refresh();
}

void WaterCard::refresh()
{
    m_title->setText(translate(QStringLiteral("mealwright.waterIntake")));
    // Compared before setText, so the accessibility alert fires only when an error appears or its
    // text changes, not on every refresh.
    const bool newError = m_loadError && m_error->text() != *m_loadError;
    m_error->setVisible(m_loadError.has_value());
    m_error->setText(m_loadError.value_or(QString()));
    if (newError) {
        QAccessibleEvent alert(m_error, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    m_body->setVisible(!m_loadError);

    // Takes the last day in the list as the current total; with no days the total is 0.
    const double total = m_days.isEmpty() ? 0 : m_days.last().totalMl;
    const std::optional<int> percent = waterPercent(total, m_target);
    m_total->setText(percent
                         ? translate(QStringLiteral("mealwright.waterProgress"),
                                     {.values = {{QStringLiteral("total"), millilitres(total)},
                                                 {QStringLiteral("target"), millilitres(*m_target)}}})
                         : translate(QStringLiteral("mealwright.waterTotalOnly"),
                                     {.values = {{QStringLiteral("total"), millilitres(total)}}}));
    m_bar->setVisible(percent.has_value());
    // The bar's value is capped at 100 but the label shows the uncapped percent, so 130 gives a
    // full bar reading "130%".
    m_bar->setValue(std::min(percent.value_or(0), 100));
    m_bar->setFormat(QString::number(percent.value_or(0)) + QStringLiteral("%"));
    m_bar->setAccessibleName(m_title->text());
    m_note->setVisible(!percent);
    m_note->setText(translate(QStringLiteral("mealwright.waterNoTarget")));
    // Shown whenever the current total is exactly 0, with or without a target.
    m_noLogs->setVisible(total == 0);
    m_noLogs->setText(translate(QStringLiteral("mealwright.waterNoLogs")));
    m_lastDays->setText(translate(QStringLiteral("mealwright.waterLastDays"),
                                  {.count = m_days.size()}));

    // Only bars that are direct children of m_body are found, and all bars are created with that
    // parent, so this removes every bar from the previous refresh.
    for (WaterDayBar* old : dayBars())
        delete old;
    // The peak is the largest of the target and every day's total, and at least 1. For example, a
    // target of 2000 with days of 1500 and 2500 gives a peak of 2500, so the 2500 day fills its
    // bar.
    double peak = std::max(m_target.value_or(0), 1.0);
    for (const WaterDay& day : m_days)
        peak = std::max(peak, day.totalMl);
    for (const WaterDay& day : m_days)
        m_chart->insertWidget(m_chart->count() - 1, new WaterDayBar(day, peak, m_body));
}

} // namespace sapor
