/*
 * Assembles the dashboard inside a scroll area: a greeting, four figure cards, the attention card
 * and two short list cards for patients and meal plans. Data comes from the stores in m_services.
 * Patient changes go through onPatientsChanged, which requests adherence and activity for the
 * active patients and then refreshes everything. Plan changes refresh everything, activity changes
 * refresh only the attention card, and food-log changes refresh only the figures. The constructor
 * connects all of these before calling load, which starts the patient and plan loads for the user.
 * A language change re-sets the texts and refreshes.
 */
#include "ui/dashboard/DashboardScreen.h"

#include "core/Clock.h"
#include "domain/patients/FoodLogStore.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientReminderStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "ui/dashboard/AttentionCard.h"
#include "ui/dashboard/FigureCard.h"
#include "ui/dashboard/PlanOverview.h"
#include "ui/patients/PatientDisplay.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/TextField.h"
#include "ui/widgets/TypedText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sapor {

namespace {

// The values index m_figures. Their order must match the grid columns and the label keys in the
// language callback.
enum Figure { TotalPatients, MealPlans, ActivePlans, AdherenceFigure };
// The greeting holds the nutritionist's name: a long one is cut past this.
constexpr int kHeadingCharacters = 80;

// Keeps the store's order and only patients whose status is exactly "active".
QList<PatientEntry> activePatients(const PatientStore& store)
{
    QList<PatientEntry> active;
    for (const PatientEntry& patient : store.state().patients) {
        if (patient.status == QLatin1String("active"))
            active.append(patient);
    }
    return active;
}

// A card with a title, a "View All" link and a short list, skeleton lines or an empty text.
class ListCard final : public QFrame
{
public:
    ListCard(std::function<void()> viewAll, QWidget* parent) : QFrame(parent)
    {
        setStyleProperty(this, "role", QStringLiteral("card"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
        layout->setSpacing(Space::sm);
        auto* header = new QHBoxLayout;
        m_title = plainLabel({}, "title", this);
        m_viewAll = new QPushButton(this);
        setStyleProperty(m_viewAll, "variant", QStringLiteral("link"));
        // The View All callback is moved into the connection and runs on every click.
        connect(m_viewAll, &QPushButton::clicked, this, std::move(viewAll));
        header->addWidget(m_title, 1);
        header->addWidget(m_viewAll);
        layout->addLayout(header);
        m_body = new QWidget(this);
        m_bodyLayout = new QVBoxLayout(m_body);
        m_bodyLayout->setContentsMargins(0, 0, 0, 0);
        m_bodyLayout->setSpacing(Space::xs);
        layout->addWidget(m_body);
        // The trailing stretch keeps the header and the list at the top when the neighbouring card
        // is taller.
        layout->addStretch(1);
    }

    void setTexts(const QString& title, const QString& viewAll)
    {
        m_title->setText(title);
        m_viewAll->setText(viewAll);
    }

    QWidget* body() const { return m_body; }

    // Empties the body and returns its layout for new content.
    QVBoxLayout* clear()
    {
        // Takes the first item until none is left. Each item's widget is deleted along with the
        // item; for an item without a widget, deleting null does nothing.
        while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        return m_bodyLayout;
    }

    void showLoading()
    {
        QVBoxLayout* layout = clear();
        for (int line = 0; line < 3; ++line)
            layout->addWidget(new SkeletonBlock(20, m_body));
    }

    void showEmpty(const QString& text) { clear()->addWidget(plainLabel(text, "muted", m_body)); }

private:
    QLabel* m_title;
    QPushButton* m_viewAll;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
};

// A list line that opens something: a flat button holding its labels.
QPushButton* listLine(QWidget* parent, const std::function<void()>& open)
{
    auto* line = new QPushButton(parent);
    line->setObjectName(QStringLiteral("listLine"));
    setStyleProperty(line, "variant", QStringLiteral("ghost"));
    line->setCursor(Qt::PointingHandCursor);
    QObject::connect(line, &QPushButton::clicked, line, open);
    return line;
}

// Must be called after the line has its inner layout, because layout() is used without a check.
void finishLine(QPushButton* line)
{
    for (QLabel* label : line->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The height comes from the inner layout, which holds the avatar and the labels, so the line
    // is not squeezed below its content.
    line->setMinimumHeight(line->layout()->sizeHint().height());
}

} // namespace

DashboardScreen::DashboardScreen(DashboardServices services, DashboardUser user, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_user(std::move(user))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    // The page is created without a parent; setWidget places it in the scroll area and hands it
    // over.
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(Space::xxl, Space::xl, Space::xxl, Space::xl);
    layout->setSpacing(Space::lg);

    m_heading = plainLabel({}, "heading", page);
    m_subheading = plainLabel({}, "muted", page);
    layout->addWidget(m_heading);
    layout->addWidget(m_subheading);

    auto* figures = new QGridLayout;
    figures->setSpacing(Space::lg);
    // One card per Figure value, in enum order, with equal column stretch.
    for (int index = 0; index < 4; ++index) {
        auto* card = new FigureCard(page);
        m_figures.append(card);
        figures->addWidget(card, 0, index);
        figures->setColumnStretch(index, 1);
    }
    layout->addLayout(figures);

    m_attention = new AttentionCard(m_services.reminders, m_services.online, m_services.toasts, m_services.navigate, page);
    // Retry reloads activity for the last requested ids; it does not recompute the active
    // patients.
    connect(m_attention, &AttentionCard::retryRequested, this, [this] { m_services.activity.load(m_activeIds); });
    layout->addWidget(m_attention);

    auto* lists = new QHBoxLayout;
    lists->setSpacing(Space::lg);
    // Both cards are kept in members and cast back to ListCard in refreshLists.
    auto* patientsCard = new ListCard([this] { m_services.navigate(QStringLiteral("/patients")); }, page);
    auto* plansCard = new ListCard([this] { m_services.navigate(QStringLiteral("/meal-plans")); }, page);
    m_patientsList = patientsCard;
    m_plansList = plansCard;
    lists->addWidget(patientsCard, 1);
    lists->addWidget(plansCard, 1);
    layout->addLayout(lists);
    layout->addStretch(1);

    connect(&m_services.patients, &PatientStore::changed, this, &DashboardScreen::onPatientsChanged);
    connect(&m_services.plans, &PlanOverview::changed, this, &DashboardScreen::refresh);
    connect(&m_services.activity, &PatientActivityStore::changed, this, &DashboardScreen::refreshAttention);
    connect(&m_services.foodLogs, &FoodLogStore::changed, this, &DashboardScreen::refreshFigures);
    followLanguage(this, [this, patientsCard, plansCard] {
        // An empty or all-blank name falls back to the translated default role. The greeting is
        // cut past kHeadingCharacters.
        const QString fullName = singleLineText(m_user.fullName).trimmed();
        const QString name = fullName.isEmpty() ? translate(QStringLiteral("mealwright.defaultRole")) : fullName;
        setTypedText(m_heading, translate(QStringLiteral("auth.welcome")) + QStringLiteral(", ") + name, kHeadingCharacters);
        m_subheading->setText(translate(QStringLiteral("mealwright.dashboard")));
        // Same order as the Figure enum; the loop relies on m_figures having these four entries.
        const char* labels[] = {"mealwright.totalPatients", "mealwright.mealPlans", "mealwright.activePlans",
                                "mealwright.adherence"};
        for (int index = 0; index < m_figures.size(); ++index)
            m_figures[index]->setLabel(translate(QString::fromLatin1(labels[index])));
        patientsCard->setTexts(translate(QStringLiteral("mealwright.myPatients")), translate(QStringLiteral("mealwright.viewAll")));
        plansCard->setTexts(translate(QStringLiteral("mealwright.mealPlans")), translate(QStringLiteral("mealwright.viewAll")));
        refresh();
    });
    // load runs after the connections, so its change signals reach the handlers above.
    load();
}

FigureCard* DashboardScreen::figure(int index) const
{
    return m_figures.value(index);
}

void DashboardScreen::load()
{
    // Without a user id nothing is loaded and every store keeps its current state.
    if (m_user.id.isEmpty())
        return;
    // A throw from loadPatients is swallowed so that the plans below still load.
    try {
        m_services.patients.loadPatients(m_user.id);
    } catch (const std::exception&) {
        // The store keeps its last list and its error; the figures show what it holds.
    }
    m_services.plans.load(m_user.id);
}

void DashboardScreen::onPatientsChanged()
{
    // Nothing is requested while the patients are loading. After a load, adherence and activity
    // are requested once, then again only when the active id list changes. QStringList comparison
    // counts order, so the same ids in a new order trigger another request. An empty list is still
    // requested the first time.
    if (!m_services.patients.state().isLoading) {
        QStringList ids;
        for (const PatientEntry& patient : activePatients(m_services.patients))
            ids.append(patient.client_id);
        if (!m_activityRequested || ids != m_activeIds) {
            m_activeIds = ids;
            m_activityRequested = true;
            m_services.foodLogs.loadAdherence(ids);
            m_services.activity.load(ids);
        }
    }
    refresh();
}

void DashboardScreen::refresh()
{
    refreshFigures();
    refreshAttention();
    refreshLists();
}

void DashboardScreen::refreshFigures()
{
    // While either store is loading every card shows loading, but the values below are set anyway.
    const bool loading = m_services.patients.state().isLoading || m_services.plans.isLoading();
    for (FigureCard* card : m_figures)
        card->setLoading(loading);
    const QList<MealPlanSummary> plans = m_services.plans.plans();
    const auto activePlans = std::count_if(plans.begin(), plans.end(), [](const MealPlanSummary& plan) { return plan.is_active; });
    m_figures[TotalPatients]->setValue(QString::number(activePatients(m_services.patients).size()));
    m_figures[MealPlans]->setValue(QString::number(plans.size()));
    m_figures[ActivePlans]->setValue(QString::number(activePlans));
    const std::optional<Adherence>& adherence = m_services.foodLogs.state().adherence;
    FigureCard* adherenceCard = m_figures[AdherenceFigure];
    // Without adherence the card shows "—" with no delta and no hint; a percent of 72 shows "72%".
    adherenceCard->setValue(adherence ? QString::number(adherence->percent) + QStringLiteral("%") : QStringLiteral("—"));
    adherenceCard->setDelta(adherence ? adherence->deltaPoints : std::nullopt);
    adherenceCard->setHint(adherence ? translate(QStringLiteral("mealwright.adherenceHint"),
                                                 {.values = {{QStringLiteral("logged"), QString::number(adherence->loggedCount)},
                                                             {QStringLiteral("total"), QString::number(adherence->totalCount)}}})
                                     : QString());
}

void DashboardScreen::refreshAttention()
{
    const PatientActivityStore::State& activity = m_services.activity.state();
    // An activity error shows the retry body even while other stores are still loading.
    if (activity.error) {
        m_attention->showFailed();
        return;
    }
    // Rows are only ranked once patients, plans and activity have all finished loading.
    if (m_services.patients.state().isLoading || m_services.plans.isLoading() || !activity.loaded) {
        m_attention->showLoading();
        return;
    }
    QList<AttentionRow> rows;
    for (const PatientEntry& patient : activePatients(m_services.patients)) {
        // Active patients with no activity entry are left out. A missing name becomes "?".
        if (!activity.byClient.contains(patient.client_id))
            continue;
        rows.append({patient.client_id, patientName(patient).value_or(QStringLiteral("?")),
                     attentionSubjectOf(patient, activity.byClient.value(patient.client_id))});
    }
    // Ranking uses the app clock's current time; the card keeps only the first SHOWN_ROWS of the
    // result.
    m_attention->showRows(attentionRanking(rows, appClock().now()));
}

void DashboardScreen::refreshLists()
{
    auto* patientsCard = static_cast<ListCard*>(m_patientsList);
    auto* plansCard = static_cast<ListCard*>(m_plansList);
    // The patients list shows loading, an empty text, or up to LISTED active patients in store
    // order.
    if (m_services.patients.state().isLoading) {
        patientsCard->showLoading();
    } else if (const QList<PatientEntry> active = activePatients(m_services.patients); active.isEmpty()) {
        patientsCard->showEmpty(translate(QStringLiteral("mealwright.noPatients")));
    } else {
        QVBoxLayout* layout = patientsCard->clear();
        // mid returns every entry when fewer than LISTED exist.
        for (const PatientEntry& patient : active.mid(0, LISTED)) {
            const QString clientId = patient.client_id;
            QPushButton* line = listLine(patientsCard->body(), [this, clientId] {
                m_services.navigate(QStringLiteral("/patients/") + clientId);
            });
            // A patient without a name gets an empty title and an empty accessible name.
            const QString name = patientName(patient).value_or(QString());
            line->setAccessibleName(name);
            auto* inner = new QHBoxLayout(line);
            inner->setContentsMargins(Space::sm, Space::xs, Space::sm, Space::xs);
            inner->addWidget(new Avatar(name, 32, line));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            QLabel* title = typedLabel(name, nullptr, line);
            title->setStyleSheet(QStringLiteral("font-weight: 600;"));
            texts->addWidget(title);
            texts->addWidget(typedLabel(patientEmail(patient), "caption", line));
            inner->addLayout(texts, 1);
            finishLine(line);
            layout->addWidget(line);
        }
    }

    // The plans list follows the same three states, driven by the plan overview.
    if (m_services.plans.isLoading()) {
        plansCard->showLoading();
    } else if (const QList<MealPlanSummary> plans = m_services.plans.plans(); plans.isEmpty()) {
        plansCard->showEmpty(translate(QStringLiteral("mealwright.noMealPlans")));
    } else {
        QVBoxLayout* layout = plansCard->clear();
        for (const MealPlanSummary& plan : plans.mid(0, LISTED)) {
            const QString planId = plan.id;
            QPushButton* line = listLine(plansCard->body(), [this, planId] {
                m_services.navigate(QStringLiteral("/meal-plans/") + planId);
            });
            line->setAccessibleName(plan.name);
            auto* inner = new QHBoxLayout(line);
            inner->setContentsMargins(Space::sm, Space::sm, Space::sm, Space::sm);
            QLabel* name = typedLabel(plan.name, nullptr, line);
            name->setStyleSheet(QStringLiteral("font-weight: 600;"));
            inner->addWidget(name, 1);
            // A plan without a client_id shows the templates badge; a plan with one shows active
            // or inactive.
            if (!plan.client_id)
                inner->addWidget(new Badge(translate(QStringLiteral("mealwright.templates")), BadgeTone::Neutral, line));
            else if (plan.is_active)
                inner->addWidget(new Badge(translate(QStringLiteral("status.active")), BadgeTone::Success, line));
            else
                inner->addWidget(new Badge(translate(QStringLiteral("status.inactive")), BadgeTone::Neutral, line));
            finishLine(line);
            layout->addWidget(line);
        }
    }
}

} // namespace sapor
