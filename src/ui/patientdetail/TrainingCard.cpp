/*
 * Shows the training data that the patient's trainer shares, read-only, in a stacked body with
 * three pages: a skeleton while loading, an empty state for the kinds that show no routines, and a
 * list of routines with day chips. load starts a numbered generation, clears the stored view and
 * awaits loadCrossTraining. It keeps the result only if the card still exists and no later load
 * has begun. showView rebuilds the page from the stored view each time it runs, and it also runs
 * after a language change, so the texts it sets follow the current language.
 */
#include "ui/patientdetail/TrainingCard.h"

#include "domain/training/RoutineDayLabel.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sapor {
namespace {

// Sets how many day chips share one grid row; chip i goes to row i / 2 and column i % 2.
constexpr int chipsPerLine = 2;

// Plain-text format makes routine and trainer names from the data show literally instead of being
// read as rich text.
QLabel* plainLabel(const char* role, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", role);
    return label;
}

// position is 1-based and is used only when the day has neither a weekday nor its own name; the
// fallback reads as a numbered day. With a weekday, a day's own name comes first, joined by " · ".
QString dayLabelText(const TrainingDay& day, int position)
{
    const RoutineDayLabel label = routineDayLabel(day.day_name, day.weekday);
    if (!label.weekday)
        return label.ownName.value_or(
            translate(QStringLiteral("routine.dayNumber"), {.values = {{QStringLiteral("n"), QString::number(position)}}}));
    const QString weekday = translate(QStringLiteral("days.") + weekdayKey(*label.weekday));
    return label.ownName ? *label.ownName + QStringLiteral(" · ") + weekday : weekday;
}

} // namespace

// Counts the exercises from day.exerciseCount; the lowercased word comes from the
// "routine.exercises" translation.
QString trainingDayChipText(const TrainingDay& day, int position)
{
    return dayLabelText(day, position) + QStringLiteral(" · ") + QString::number(day.exerciseCount) + QLatin1Char(' ') +
           translate(QStringLiteral("routine.exercises")).toLower();
}

// The stack's page order is skeleton, empty, visible. showView switches pages by widget, so this
// order only decides which page shows before the first switch.
TrainingCard::TrainingCard(CrossTrainingSource source, QWidget* parent)
    : QFrame(parent)
    , m_source(std::move(source))
    , m_title(plainLabel("title", this))
    , m_readOnly(new Badge(QString(), BadgeTone::Neutral, this))
    , m_body(new QStackedWidget(this))
    , m_skeleton(new QWidget(m_body))
    , m_empty(new EmptyState(m_body))
    , m_visible(new QWidget(m_body))
    , m_trainer(plainLabel("fieldLabel", m_visible))
    , m_routines(new QWidget(m_visible))
{
    setObjectName(QStringLiteral("trainingCard"));
    setProperty("role", "card");
    auto* skeleton = new QVBoxLayout(m_skeleton);
    skeleton->setContentsMargins(0, 0, 0, 0);
    skeleton->addWidget(new SkeletonBlock(20, m_skeleton));
    skeleton->addWidget(new SkeletonBlock(48, m_skeleton));
    auto* visible = new QVBoxLayout(m_visible);
    visible->setContentsMargins(0, 0, 0, 0);
    visible->addWidget(m_trainer);
    visible->addWidget(m_routines);
    visible->addStretch(1);
    // Parented to m_routines, this layout is reached later only through m_routines->layout(),
    // where showView clears and refills it.
    new QVBoxLayout(m_routines);
    m_routines->layout()->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_skeleton);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_visible);

    auto* top = new QHBoxLayout;
    top->setSpacing(Space::sm);
    top->addWidget(m_title);
    top->addWidget(m_readOnly);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->setSpacing(Space::sm);
    layout->addLayout(top);
    layout->addWidget(m_body, 1);
    // Runs showView as well as retranslate because the empty-state texts, the trainer label and
    // the chips are translated when they are built.
    followLanguage(this, [this] {
        retranslate();
        showView();
    });
}

// Also true after a load whose result was dropped or empty, because m_view stays reset in that
// case.
bool TrainingCard::isLoading() const
{
    return !m_view;
}

void TrainingCard::retranslate()
{
    m_title->setText(translate(QStringLiteral("crossVisibility.trainingTitle")));
    m_readOnly->setText(translate(QStringLiteral("crossVisibility.readOnly")));
}

QCoro::Task<void> TrainingCard::load(QString clientId, bool sharesCrossData)
{
    // Every call gets a new number, so when an older call resumes after its await it sees a
    // different generation and drops its result.
    const quint64 generation = ++m_generation;
    // Resetting first makes the card show the skeleton at once, not the previous patient's
    // routines.
    m_view.reset();
    showView();
    // The QPointer lets stillWanted check that the card still exists before it touches
    // m_generation after the await. The lambda is also passed to loadCrossTraining.
    QPointer<TrainingCard> self(this);
    const auto stillWanted = [self, generation] { return self && self->m_generation == generation; };
    QCoro::Task<std::optional<CrossTrainingView>> loading =
        loadCrossTraining(m_source, std::move(clientId), sharesCrossData, stillWanted);
    std::optional<CrossTrainingView> view = co_await loading;
    // When no view comes back, m_view stays empty and the skeleton remains. When the load was
    // superseded, the newer load owns the display.
    if (!view || !stillWanted())
        co_return;
    m_view = std::move(view);
    showView();
}

void TrainingCard::showView()
{
    if (!m_view) {
        m_body->setCurrentWidget(m_skeleton);
        return;
    }
    using Kind = CrossTrainingView::Kind;
    // Each non-visible kind sets the empty state's icon first and then uses this helper for its
    // translated title and text.
    const auto empty = [this](const char* title, const char* text) {
        m_empty->setTitle(translate(QLatin1String(title)));
        m_empty->setText(translate(QLatin1String(text)));
        m_body->setCurrentWidget(m_empty);
    };
    switch (m_view->kind) {
    case Kind::SharingDisabled:
        m_empty->setIcon(QStringLiteral("lock"));
        empty("crossVisibility.sharingDisabled", "crossVisibility.sharingDisabledDesc");
        return;
    case Kind::Unavailable:
        m_empty->setIcon(QStringLiteral("cloud-off"));
        empty("crossVisibility.unavailable", "crossVisibility.unavailableDesc");
        return;
    case Kind::NoTrainer:
        m_empty->setIcon(QStringLiteral("user"));
        empty("crossVisibility.noTrainer", "crossVisibility.noTrainerDesc");
        return;
    case Kind::Visible:
        break;
    }
    // With no trainer name, only the translated label shows, without the ": name" suffix.
    m_trainer->setText(translate(QStringLiteral("crossVisibility.trainer")) +
                       (m_view->trainerName ? QStringLiteral(": ") + *m_view->trainerName : QString()));
    QLayout* list = m_routines->layout();
    // Takes items one by one from the front and deletes each item's widget, nested layout and
    // layout item. This removes the rows from the previous showView, including the "no routines"
    // label.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    if (m_view->routines.isEmpty()) {
        QLabel* none = plainLabel("muted", m_routines);
        none->setText(translate(QStringLiteral("crossVisibility.noRoutines")));
        list->addWidget(none);
    }
    // One row per routine: a heading with the name and an active or inactive badge, then a grid of
    // chips. With two chips per row, days 1 and 2 share row 0 and day 3 starts row 1.
    for (const TrainingRoutine& routine : m_view->routines) {
        auto* row = new QWidget(m_routines);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, Space::xs, 0, Space::xs);
        auto* heading = new QHBoxLayout;
        QLabel* name = plainLabel("fieldLabel", row);
        name->setText(routine.name);
        heading->addWidget(name);
        heading->addWidget(new Badge(translate(routine.is_active ? QStringLiteral("status.active") : QStringLiteral("status.inactive")),
                                     routine.is_active ? BadgeTone::Success : BadgeTone::Neutral, row));
        heading->addStretch(1);
        rowLayout->addLayout(heading);
        auto* chips = new QGridLayout;
        chips->setSpacing(Space::xs);
        for (int index = 0; index < routine.days.size(); ++index) {
            auto* chip = new Badge(QString(), BadgeTone::Neutral, row);
            chip->setTextFormat(Qt::PlainText);
            chip->setText(trainingDayChipText(routine.days[index], index + 1));
            chips->addWidget(chip, index / chipsPerLine, index % chipsPerLine, Qt::AlignLeft);
        }
        // Stretching the empty third column keeps the chips packed to the left.
        chips->setColumnStretch(chipsPerLine, 1);
        rowLayout->addLayout(chips);
        list->addWidget(row);
    }
    m_body->setCurrentWidget(m_visible);
}

} // namespace sapor
