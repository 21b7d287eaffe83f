/*
 * Shows one patient's detail page, with a stacked widget that switches between a loading skeleton,
 * a not-found state and a scrolling page of cards. The patient comes from the PatientStore list
 * or, failing that, from a one-time detail lookup that builds a fallback entry. Once m_patient is
 * set, showPatient fills the header and calls showPlans, showDay, showWater and showAnthropometry;
 * each reads the current store state and pushes it into its card. Store changed signals rerun
 * these show methods, and card signals lead to handlers here that call store methods and report
 * through toasts. Loads and writes catch exceptions, so a failed call is logged and the page stays
 * usable.
 */
#include "ui/patientdetail/PatientDetailScreen.h"

#include "core/Clock.h"
#include "domain/anthropometry/AnthropometryStore.h"
#include "domain/anthropometry/DerivedMetrics.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/patients/FoodLogStore.h"
#include "domain/patients/WaterLogStore.h"
#include "export/FoodLogCsv.h"
#include "domain/patients/MetricFormat.h"
#include "domain/patients/PatientStore.h"
#include "domain/reports/ReportInput.h"
#include "domain/reports/ReportPaper.h"
#include "host/HtmlPrinter.h"
#include "i18n/Translator.h"
#include "ui/anthropometry/MeasurementDialog.h"
#include "ui/patientdetail/AnthropometryCard.h"
#include "ui/patientdetail/BodyMetricCards.h"
#include "ui/patientdetail/FoodLogsCard.h"
#include "ui/patientdetail/IntakeSummaryCard.h"
#include "ui/patientdetail/MealPlansCard.h"
#include "ui/patientdetail/TrainingCard.h"
#include "ui/patientdetail/WaterCard.h"
#include "ui/patientdetail/WeightTrendChart.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Side of the square avatar in pixels; half of it is the corner radius, which makes it a circle.
constexpr int avatarSize = 56;
// Day count passed to the water store with the chosen day.
constexpr int waterDays = 7;

// A plain-text label with the given style role.
QLabel* plain(QWidget* parent, const char* role)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", role);
    return label;
}

QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    return frame;
}

// Two cards in a row, the first the wider.
QHBoxLayout* sideBySide(QWidget* wide, QWidget* narrow)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(Space::lg);
    row->addWidget(wide, 3);
    row->addWidget(narrow, 2);
    return row;
}

// Only the exact strings "male" and "female" map to a Sex; any other text, or none, gives nullopt.
std::optional<Sex> sexOf(const std::optional<QString>& text)
{
    if (text == QStringLiteral("male"))
        return Sex::male;
    if (text == QStringLiteral("female"))
        return Sex::female;
    return std::nullopt;
}

// "active" is shown as success and "pending" as warning; any other status is neutral.
BadgeTone statusTone(const QString& status)
{
    if (status == QLatin1String("active"))
        return BadgeTone::Success;
    if (status == QLatin1String("pending"))
        return BadgeTone::Warning;
    return BadgeTone::Neutral;
}

} // namespace

PatientDetailScreen::PatientDetailScreen(PatientDetailServices services, QString clientId, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_clientId(std::move(clientId))
    , m_views(new QStackedWidget(this))
    , m_skeleton(new ScreenSkeleton(m_views))
    , m_notFound(new EmptyState(m_views))
{
    setObjectName(QStringLiteral("patientDetailScreen"));
    // Built first because it creates the cards that the connections below refer to, such as
    // m_foodLogsCard.
    m_patientView = buildPatientView();
    m_views->addWidget(m_skeleton);
    m_views->addWidget(m_notFound);
    m_views->addWidget(m_patientView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_views);
    m_notFound->setIcon(QStringLiteral("search"));
    connect(m_notFound->action(), &QPushButton::clicked, this,
            [this] { m_services.router.navigate(QStringLiteral("/patients")); });

    // A refresh of the patient list re-resolves only once a patient is shown; before that, the
    // constructor and the lookup resolve it.
    connect(&m_services.patients, &PatientStore::changed, this, [this] {
        if (m_patient)
            resolvePatient();
    });
    connect(&m_services.anthropometry, &AnthropometryStore::changed, this, [this] { showAnthropometry(); });
    connect(&m_services.foodLogs, &FoodLogStore::changed, this, &PatientDetailScreen::showDay);
    connect(&m_services.water, &WaterLogStore::changed, this, &PatientDetailScreen::showWater);
    // Plans feed three cards: the plan table, the intake targets and the water target.
    connect(&m_services.mealPlans, &MealPlanStore::changed, this, [this] {
        showPlans();
        showDay();
        showWater();
    });
    // Picking a day reloads that day's data; the stores' changed signals then repaint the cards.
    connect(m_foodLogsCard, &FoodLogsCard::dayChosen, this, &PatientDetailScreen::loadDay);
    // Texts are retranslated first; patient-specific text is refilled only when there is a
    // patient.
    followLanguage(this, [this] {
        retranslate();
        if (m_patient)
            showPatient();
    });

    // The lists are loaded at construction; a failure is only logged, and resolvePatient then
    // works from whatever the store holds.
    const QString userId = m_services.signedInUserId();
    try {
        m_services.patients.loadPatients(userId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to load patients:" << error.what();
    }
    try {
        m_services.mealPlans.loadMealPlans(userId);
        m_services.mealPlans.loadBacklogPlans(userId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to load meal plans:" << error.what();
    }
    // Shows the patient at once, or shows the skeleton and starts the lookup, or shows not-found.
    resolvePatient();
    // Only a direct hit in the list loads data here; the lookup path calls loadPatientData itself.
    if (m_patient)
        loadPatientData();
}

void PatientDetailScreen::loadPatientData()
{
    const PatientEntry& patient = *m_patient;
    // Cross data is shared only when the flag is set, the status is active and the service is
    // nutrition; all three must hold.
    const bool sharesCrossData = patient.share_cross_data && patient.status == QLatin1String("active") &&
                                 patient.service_type == QLatin1String("nutrition");
    (void)m_trainingCard->load(m_clientId, sharesCrossData);
    loadDay();
}

void PatientDetailScreen::loadDay()
{
    if (!m_patient)
        return;
    const QString day = m_foodLogsCard->day().toString(Qt::ISODate);
    // Measurements and food logs are loaded in separate try blocks, so a failure in one still lets
    // the other and the water load run.
    try {
        m_services.anthropometry.getHistory(m_clientId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to load measurements:" << error.what();
    }
    try {
        m_services.foodLogs.loadDailyLogs(m_clientId, day);
        m_services.foodLogs.loadDailySummary(m_clientId, day);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to load food logs:" << error.what();
    }
    m_services.water.loadRecent(m_clientId, day, waterDays);
}

std::optional<MealPlanSummary> PatientDetailScreen::activePlan() const
{
    // The first active plan of this client in the store is returned; with none, nullopt.
    for (const MealPlanSummary& plan : m_services.mealPlans.state().mealPlans)
        if (plan.client_id == m_clientId && plan.is_active)
            return plan;
    return std::nullopt;
}

void PatientDetailScreen::showDay()
{
    const FoodLogStore::State& state = m_services.foodLogs.state();
    m_foodLogsCard->showLogs(state.dailyLogs);
    const std::optional<MealPlanSummary> plan = activePlan();
    // The intake card is shown if there is an active plan or the day has logs, and hidden when
    // both are missing.
    m_intakeCard->setVisible(plan.has_value() || !state.dailyLogs.isEmpty());
    // A missing summary counts as zero totals and a missing plan as empty targets, so the bars
    // then show totals with nothing to measure against.
    const Nutrients totals = state.dailySummary ? state.dailySummary->totals : Nutrients{};
    const PlanTargets targets = plan ? PlanTargets{plan->target_calories, plan->target_protein, plan->target_carbs,
                                                   plan->target_fat}
                                     : PlanTargets{};
    m_intakeCard->showIntake(intakeAgainstPlan(totals, targets));
}

void PatientDetailScreen::showWater()
{
    const WaterLogStore::State& state = m_services.water.state();
    const std::optional<MealPlanSummary> plan = activePlan();
    // A target is passed only when there is an active plan that has a water target.
    const std::optional<double> target = plan && plan->water_target_ml ? std::optional<double>(*plan->water_target_ml)
                                                                       : std::nullopt;
    m_waterCard->showWater(state.days, target, state.error);
}

void PatientDetailScreen::showPlans()
{
    // The store holds plans of every client, so only this client's plans are kept; the templates
    // come from backlogPlans unfiltered.
    QList<MealPlanSummary> plans;
    for (const MealPlanSummary& plan : m_services.mealPlans.state().mealPlans)
        if (plan.client_id == m_clientId)
            plans.append(plan);
    m_mealPlansCard->showPlans(plans, m_services.mealPlans.state().backlogPlans, m_togglingPlan);
}

void PatientDetailScreen::assignTemplate(const QString& templateId)
{
    // After a successful assignment both lists are reloaded, so the table and the template picker
    // reflect it.
    const QString userId = m_services.signedInUserId();
    try {
        m_services.mealPlans.assignMealPlanToClient(templateId, m_clientId);
        m_services.toasts.success(translate(QStringLiteral("mealwright.mealPlanUpdated")));
        m_services.mealPlans.loadMealPlans(userId);
        m_services.mealPlans.loadBacklogPlans(userId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to assign meal plan:" << error.what();
        m_services.toasts.error(translate(QStringLiteral("errors.generic")));
    }
}

void PatientDetailScreen::togglePlan(const QString& planId, bool isActive)
{
    // A second toggle is ignored while one runs; the card also disables its buttons then.
    if (m_togglingPlan)
        return;
    m_togglingPlan = planId;
    // Shows the disabled buttons and the ellipsis before the store call runs.
    showPlans();
    try {
        if (isActive)
            m_services.mealPlans.deactivateMealPlan(planId);
        else
            m_services.mealPlans.activateMealPlan(planId, m_clientId);
        m_services.mealPlans.loadMealPlans(m_services.signedInUserId());
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to toggle meal plan active state:" << error.what();
        m_services.toasts.error(translate(QStringLiteral("errors.generic")));
    }
    // Reached on both success and failure, since the catch does not return, so the buttons are
    // re-enabled either way.
    m_togglingPlan.reset();
    showPlans();
}

void PatientDetailScreen::exportFoodLogs()
{
    if (!m_patient)
        return;
    QList<FoodLogCsvRow> rows;
    // One CSV row per log of the loaded day; a log without a food name gets the translated
    // placeholder.
    for (const DailyLogItem& log : m_services.foodLogs.state().dailyLogs)
        rows.append({log.logged_at, log.meal_type, log.food_name.value_or(translate(QStringLiteral("food.unknownFood"))),
                     log.quantity, log.calories, log.protein, log.carbs, log.fat});
    const std::optional<PatientProfile>& profile = m_patient->profile;
    // The full name is used for the file when it is not blank after trimming; otherwise the client
    // id is.
    const bool named = profile && profile->full_name && !profile->full_name->trimmed().isEmpty();
    try {
        const SavedExportFile saved = exportFoodLogsCsv(m_services.downloadsFolder(), rows,
                                                        named ? *profile->full_name : m_clientId,
                                                        m_foodLogsCard->day().toString(Qt::ISODate));
        m_services.toasts.success(
            translate(QStringLiteral("patientDetail.csvSaved"), {.values = {{QStringLiteral("file"), saved.fileName}}}));
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to export food logs:" << error.what();
        m_services.toasts.error(translate(QStringLiteral("errors.generic")));
    }
}

QWidget* PatientDetailScreen::buildPatientView()
{
    // The whole page scrolls inside this area, which is the page entry in the stack.
    auto* scroll = new QScrollArea(m_views);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("pageBackground"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    layout->setSpacing(Space::lg);

    auto* breadcrumb = new QHBoxLayout;
    breadcrumb->setSpacing(Space::xs);
    m_breadcrumbPatients = new QPushButton(content);
    m_breadcrumbPatients->setProperty("variant", "link");
    m_breadcrumbName = plain(content, "muted");
    QLabel* separator = plain(content, "muted");
    separator->setText(QStringLiteral("/"));
    breadcrumb->addWidget(m_breadcrumbPatients);
    breadcrumb->addWidget(separator);
    breadcrumb->addWidget(m_breadcrumbName);
    breadcrumb->addStretch(1);
    connect(m_breadcrumbPatients, &QPushButton::clicked, this,
            [this] { m_services.router.navigate(QStringLiteral("/patients")); });
    layout->addLayout(breadcrumb);

    layout->addWidget(buildHeader(content));
    m_intakeCard = new IntakeSummaryCard(content);
    layout->addWidget(m_intakeCard);
    m_mealPlansCard = new MealPlansCard(content);
    m_trainingCard = new TrainingCard(m_services.training, content);
    layout->addLayout(sideBySide(m_mealPlansCard, m_trainingCard));
    m_foodLogsCard = new FoodLogsCard(content);
    layout->addWidget(m_foodLogsCard);
    m_waterCard = new WaterCard(content);
    layout->addWidget(m_waterCard);
    m_metricCards = new MetricCardsRow(content);
    layout->addWidget(m_metricCards);
    m_derivedCard = new DerivedMetricsCard(content);
    layout->addWidget(m_derivedCard);
    layout->addWidget(buildWeightTrendCard(content));
    m_anthropometryCard = new AnthropometryCard(content);
    layout->addWidget(m_anthropometryCard);
    layout->addStretch(1);
    scroll->setWidget(content);

    // Card signals are wired here because the cards exist only from this point.
    connect(m_foodLogsCard, &FoodLogsCard::exportRequested, this, &PatientDetailScreen::exportFoodLogs);
    connect(m_mealPlansCard, &MealPlansCard::assignRequested, this, &PatientDetailScreen::assignTemplate);
    connect(m_mealPlansCard, &MealPlansCard::toggleRequested, this, &PatientDetailScreen::togglePlan);
    connect(m_mealPlansCard, &MealPlansCard::planOpened, this,
            [this](const QString& planId) { m_services.router.navigate(QStringLiteral("/meal-plans/") + planId); });
    connect(m_mealPlansCard, &MealPlansCard::newPlanRequested, this, [this] {
        // The client id is percent-encoded because it goes into a query string.
        m_services.router.navigate(QStringLiteral("/meal-plans/new?client=") +
                                   QString::fromUtf8(QUrl::toPercentEncoding(m_clientId)));
    });
    connect(m_anthropometryCard, &AnthropometryCard::formulaChosen, this, &PatientDetailScreen::setFormula);
    connect(m_anthropometryCard, &AnthropometryCard::goalChosen, this, &PatientDetailScreen::setGoal);
    connect(m_anthropometryCard, &AnthropometryCard::demographicsChosen, this, &PatientDetailScreen::setDemographics);
    // The print task is discarded; printReport checks through a QPointer that the screen still
    // exists.
    connect(m_anthropometryCard, &AnthropometryCard::printRequested, this, [this] { (void)printReport(); });
    connect(m_anthropometryCard, &AnthropometryCard::addRequested, this, &PatientDetailScreen::openMeasurementDialog);
    connect(m_anthropometryCard, &AnthropometryCard::deleteRequested, this, &PatientDetailScreen::confirmDeleteMeasurement);
    return scroll;
}

QFrame* PatientDetailScreen::buildHeader(QWidget* parent)
{
    QFrame* header = card(parent);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
    layout->setSpacing(Space::lg);
    m_avatar = plain(header, "avatar");
    m_avatar->setFixedSize(avatarSize, avatarSize);
    m_avatar->setAlignment(Qt::AlignCenter);
    // Avatar colours come from the palette and are reset on each appearance change; a radius of
    // avatarSize / 2 = 28 px rounds the 56 px square into a circle.
    followAppearance(m_avatar, [this] {
        const Palette& colours = appearance().palette();
        m_avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; font-size: 22px; font-weight: 700;")
                                    .arg(colours.primary.name(), colours.onPrimary.name())
                                    .arg(avatarSize / 2));
    });
    auto* identity = new QVBoxLayout;
    identity->setSpacing(Space::xs);
    m_name = plain(header, "heading");
    m_name->setObjectName(QStringLiteral("patientName"));
    m_email = plain(header, "muted");
    m_status = new Badge(QString(), BadgeTone::Neutral, header);
    identity->addWidget(m_name);
    identity->addWidget(m_email);
    identity->addWidget(m_status, 0, Qt::AlignLeft);
    m_deletePatient = new QPushButton(header);
    m_deletePatient->setObjectName(QStringLiteral("deletePatient"));
    m_deletePatient->setProperty("variant", "danger");
    connect(m_deletePatient, &QPushButton::clicked, this, [this] { openDeleteDialog(); });
    layout->addWidget(m_avatar, 0, Qt::AlignTop);
    layout->addLayout(identity, 1);
    layout->addWidget(m_deletePatient, 0, Qt::AlignTop);
    return header;
}

QFrame* PatientDetailScreen::buildWeightTrendCard(QWidget* parent)
{
    m_weightCard = card(parent);
    m_weightCard->setObjectName(QStringLiteral("weightTrendCard"));
    auto* layout = new QVBoxLayout(m_weightCard);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    auto* top = new QHBoxLayout;
    m_weightTitle = plain(m_weightCard, "fieldLabel");
    m_period = new QComboBox(m_weightCard);
    m_period->setObjectName(QStringLiteral("trendPeriod"));
    // One item per trend period, its data the period as an int; retranslate fills in the texts.
    for (TrendPeriod period : trendPeriods)
        m_period->addItem(QString(), int(period));
    m_period->setCurrentIndex(m_period->findData(int(defaultTrendPeriod)));
    top->addWidget(m_weightTitle);
    top->addStretch(1);
    top->addWidget(m_period);
    layout->addLayout(top);
    m_noWeights = plain(m_weightCard, "muted");
    layout->addWidget(m_noWeights);
    auto* chartScroll = new QScrollArea(m_weightCard);
    chartScroll->setFrameShape(QFrame::NoFrame);
    chartScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_weightChart = new WeightTrendChart(chartScroll);
    chartScroll->setWidget(m_weightChart);
    // Not resizable, so the chart keeps its own width and the area scrolls sideways when the chart
    // is wider.
    chartScroll->setWidgetResizable(false);
    // The height leaves room for the horizontal scroll bar under the chart; the vertical bar is
    // turned off.
    chartScroll->setFixedHeight(m_weightChart->sizeHint().height() + chartScroll->horizontalScrollBar()->sizeHint().height());
    layout->addWidget(chartScroll);
    connect(m_period, &QComboBox::currentIndexChanged, this, [this] { showWeightTrend(); });
    return m_weightCard;
}

void PatientDetailScreen::retranslate()
{
    m_breadcrumbPatients->setText(translate(QStringLiteral("mealwright.patients")));
    m_deletePatient->setText(translate(QStringLiteral("patientDelete.action")));
    m_notFound->setTitle(translate(QStringLiteral("errors.notFound")));
    m_notFound->action()->setText(translate(QStringLiteral("common.back")));
    m_weightTitle->setText(translate(QStringLiteral("anthropometry.weightTrend")));
    // Each item's text comes from "anthropometry.periods." followed by trendPeriodKey of its
    // stored period.
    for (int index = 0; index < m_period->count(); ++index)
        m_period->setItemText(index, translate(QStringLiteral("anthropometry.periods.") +
                                               trendPeriodKey(TrendPeriod(m_period->itemData(index).toInt()))));
    m_period->setAccessibleName(translate(QStringLiteral("anthropometry.selectPeriod")));
    m_noWeights->setText(translate(QStringLiteral("anthropometry.noMeasurementsInPeriod")));
}

// Anything other than the page or not-found reports Loading, which is the skeleton.
PatientDetailScreen::View PatientDetailScreen::view() const
{
    if (m_views->currentWidget() == m_patientView)
        return View::Patient;
    return m_views->currentWidget() == m_notFound ? View::NotFound : View::Loading;
}

void PatientDetailScreen::resolvePatient()
{
    const QList<PatientEntry>& patients = m_services.patients.state().patients;
    // Linear search of the loaded list by client id.
    const auto found = std::find_if(patients.begin(), patients.end(),
                                    [this](const PatientEntry& entry) { return entry.client_id == m_clientId; });
    if (found != patients.end()) {
        // A hit in the list replaces any earlier fallback entry.
        m_patient = *found;
        showPatient();
        return;
    }
    if (m_patient)
        return; // the fallback entry stays
    // Before the lookup has run, the skeleton shows and the lookup starts; after it, a miss shows
    // not-found.
    m_views->setCurrentWidget(m_lookupDone ? static_cast<QWidget*>(m_notFound) : m_skeleton);
    if (!m_lookupDone)
        (void)lookUpPatient();
}

QCoro::Task<void> PatientDetailScreen::lookUpPatient()
{
    // Set before the first await, so a store change during the lookup cannot start a second one.
    m_lookupDone = true;
    // Tells, after the await, whether the screen was destroyed meanwhile.
    QPointer<PatientDetailScreen> self(this);
    // Kept in locals so the awaited call does not reach them through this.
    PatientStore& patients = m_services.patients;
    const QString clientId = m_clientId;
    std::optional<PatientProfile> profile;
    try {
        profile = co_await patients.loadPatientDetail(clientId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to load patient:" << error.what();
    }
    // If the screen is gone, nothing may touch its members.
    if (!self)
        co_return;
    // A failed lookup or an empty result both show not-found.
    if (!profile) {
        m_views->setCurrentWidget(m_notFound);
        co_return;
    }
    // The list has no entry, so one is built from the profile; the status and service set here
    // drive the header badge and the cross-data check in loadPatientData.
    PatientEntry fallback;
    fallback.client_id = clientId;
    fallback.status = QStringLiteral("active");
    fallback.service_type = QStringLiteral("nutrition");
    fallback.profile = profile;
    m_patient = fallback;
    showPatient();
    loadPatientData();
}

QString PatientDetailScreen::patientName() const
{
    // Expects m_patient to be set.
    const std::optional<PatientProfile>& profile = m_patient->profile;
    // A blank or whitespace-only name falls back to the translated no-name text.
    if (profile && profile->full_name && !profile->full_name->trimmed().isEmpty())
        return *profile->full_name;
    return translate(QStringLiteral("settings.noName"));
}

void PatientDetailScreen::showPatient()
{
    const std::optional<PatientProfile>& profile = m_patient->profile;
    const QString name = patientName();
    m_breadcrumbName->setText(name);
    m_name->setText(name);
    m_email->setText(profile ? profile->email : QString());
    // The initial comes from the trimmed name, else the email, else "?"; for example " ana" gives
    // "A".
    const QString initialSource = profile && profile->full_name && !profile->full_name->trimmed().isEmpty()
        ? profile->full_name->trimmed()
        : (profile ? profile->email : QString());
    m_avatar->setText(initialSource.isEmpty() ? QStringLiteral("?") : initialSource.left(1).toUpper());
    const QString status = m_patient->status;
    // Only pending and active have their own keys; any other status is shown as status.inactive.
    m_status->setText(translate(QStringLiteral("status.") +
                                (status == QLatin1String("pending") || status == QLatin1String("active") ? status
                                                                                                          : QStringLiteral("inactive"))));
    m_status->setTone(statusTone(status));
    // The delete button is hidden for patients with a gym; openDeleteDialog checks the same.
    m_deletePatient->setVisible(!m_patient->gym_id);
    m_anthropometryCard->showPatient(*m_patient);
    // The page is switched in before the cards below are filled.
    m_views->setCurrentWidget(m_patientView);
    showPlans();
    showDay();
    showWater();
    showAnthropometry();
}

void PatientDetailScreen::showAnthropometry()
{
    if (!m_patient)
        return;
    const AnthropometryStore::State& state = m_services.anthropometry.state();
    const QList<MeasurementRecord>& history = state.measurements;
    const BodyMetrics& metrics = state.metrics;
    const std::optional<PatientProfile>& profile = m_patient->profile;
    // The metric cards show only when there is a current weight.
    m_metricCards->setVisible(metrics.current.weight_kg.has_value());
    if (metrics.current.weight_kg)
        m_metricCards->showMetrics(metrics, m_patient->goal, history.first().tem_mm);
    if (history.isEmpty())
        m_derivedCard->hide();
    else
        m_derivedCard->showMetrics(derivedMetrics(history.first(), sexOf(profile ? profile->sex : std::nullopt)));
    m_anthropometryCard->showHistory(history, state.isLoading,
                                     history.isEmpty() ? ReportNeeds{} : reportNeeds(history.first(), profile));
    showWeightTrend();
}

void PatientDetailScreen::showWeightTrend()
{
    const QList<MeasurementRecord>& history = m_services.anthropometry.state().measurements;
    const bool anyWeight = std::any_of(history.begin(), history.end(),
                                       [](const MeasurementRecord& record) { return record.weight_kg.has_value(); });
    m_weightCard->setVisible(anyWeight);
    const auto period = TrendPeriod(m_period->currentData().toInt());
    // The series is built from the history, the selected period's day count and the app clock's
    // current time.
    QList<WeightPoint> points = weightTrendSeries(history, periodDays(period), appClock().now());
    // The card shows when any record has a weight; inside it, either the no-data note or the chart
    // is visible.
    m_noWeights->setVisible(points.isEmpty());
    // Hides the chart's scroll area: the chart's parent is the viewport, whose parent is the
    // QScrollArea.
    m_weightChart->parentWidget()->parentWidget()->setVisible(!points.isEmpty());
    if (!points.isEmpty()) {
        const QString language = appTranslator().currentLanguage();
        // The accessible name sums up the series: point count and first and last weight, formatted
        // for the language.
        m_weightChart->setAccessibleName(translate(
            QStringLiteral("anthropometry.weightTrendSummary"),
            {.values = {{QStringLiteral("count"), QString::number(points.size())},
                        {QStringLiteral("first"), formatMetric(points.first().weightKg, MetricKind::Weight, language)},
                        {QStringLiteral("last"), formatMetric(points.last().weightKg, MetricKind::Weight, language)}}}));
    }
    m_weightChart->setPoints(std::move(points));
    // Resized by hand because its scroll area does not resize it.
    m_weightChart->resize(m_weightChart->sizeHint());
}

void PatientDetailScreen::openMeasurementDialog()
{
    if (!m_patient)
        return;
    const std::optional<PatientProfile>& profile = m_patient->profile;
    // Profile fields the patient lacks are passed as nullopt.
    MeasurementPatient patient{m_clientId, sexOf(profile ? profile->sex : std::nullopt),
                               profile ? profile->birth_date : std::nullopt,
                               defaultFormulaFromKey(profile ? profile->default_anthro_formula : std::nullopt)};
    auto* dialog = new MeasurementDialog(patient, m_services.signedInUserId(), m_services.anthropometry,
                                         m_services.toasts, this);
    // Deleted when closed; open() shows it modally without blocking this call.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

PatientDeleteDialog* PatientDetailScreen::openDeleteDialog()
{
    // No dialog before a patient is known or for a patient with a gym; the caller then gets
    // nullptr.
    if (!m_patient || m_patient->gym_id)
        return nullptr;
    const std::optional<PatientProfile>& profile = m_patient->profile;
    const bool named = profile && profile->full_name && !profile->full_name->trimmed().isEmpty();
    // The dialog names the patient by full name, else by email, else by the no-name text.
    const QString displayName = named ? *profile->full_name
                                      : (profile && !profile->email.isEmpty() ? profile->email : patientName());
    auto* dialog = new PatientDeleteDialog(m_clientId, displayName, m_services.patients, m_services.exportPatientData, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Taken when the dialog opens and used in the success toast.
    const QString deletedName = patientName();
    connect(dialog, &PatientDeleteDialog::patientDeleted, this, [this, deletedName] {
        m_services.toasts.success(
            translate(QStringLiteral("patientDelete.deleted"), {.values = {{QStringLiteral("name"), deletedName}}}));
        m_services.router.navigate(QStringLiteral("/patients"));
    });
    dialog->open();
    return dialog;
}

QCoro::Task<void> PatientDetailScreen::printReport()
{
    // Without a patient, or when the builder returns nothing, no report is printed.
    const std::optional<BodyCompositionReportInput> input = m_patient
        ? bodyCompositionReportInput(m_services.anthropometry.state().measurements, m_patient->profile,
                                     translate(QStringLiteral("settings.noName")), appTranslator().currentLanguage())
        : std::nullopt;
    if (!input)
        co_return;
    // Adapts the report's key-and-values callback to translate.
    const ReportText text = [](const QString& key, const QHash<QString, QString>& values) {
        return translate(key, {.values = values});
    };
    const QString html = bodyCompositionReportHtml(*input, text);
    const QString title = translate(QStringLiteral("anthropometry.report.documentTitle"),
                                    {.values = {{QStringLiteral("patient"), input->patientName}}});
    QPointer<PatientDetailScreen> self(this);
    // Taken before the await, since the toast after it runs only if self is still valid.
    Toasts& toasts = m_services.toasts;
    // The task is made before it is awaited: temporaries inside a co_await expression are not
    // safe with every compiler.
    QCoro::Task<PrintResult> printing = m_services.printer.print(
        title, [html](QPagedPaintDevice& device) { return printBodyCompositionReport(html, device); });
    const PrintResult result = co_await printing;
    // Only a Failed result shows an error toast, and only if the screen still exists; other
    // results stay silent.
    if (self && result == PrintResult::Failed)
        toasts.error(translate(QStringLiteral("errors.generic")));
}

void PatientDetailScreen::confirmDeleteMeasurement(const QString& measurementId)
{
    // Deletion runs only in the confirm callback, with the measurement id captured by value.
    ConfirmDialog::ask(this, translate(QStringLiteral("anthropometry.deleteMeasurement")),
                       translate(QStringLiteral("anthropometry.deleteMeasurementConfirm")),
                       translate(QStringLiteral("common.delete")), ConfirmTone::Danger, [this, measurementId] {
                           try {
                               // On success the store's changed signal refreshes the anthropometry
                               // cards through the connection in the constructor.
                               m_services.anthropometry.deleteMeasurement(measurementId, m_clientId);
                               m_services.toasts.success(translate(QStringLiteral("anthropometry.measurementDeleted")));
                           } catch (const std::exception& error) {
                               qWarning().noquote() << "Failed to delete measurement:" << error.what();
                               m_services.toasts.error(translate(QStringLiteral("errors.generic")));
                           }
                       });
}

void PatientDetailScreen::setFormula(const QString& formula)
{
    try {
        m_services.patients.setDefaultAnthroFormula(m_clientId, formula);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to update default formula:" << error.what();
        m_services.toasts.error(translate(QStringLiteral("anthropometry.formulaSaveError")));
        // On failure the card is reset from m_patient, which still holds the stored values, so the
        // choice made in the card is undone.
        m_anthropometryCard->showPatient(*m_patient);
    }
}

void PatientDetailScreen::setGoal(const std::optional<QString>& goal)
{
    try {
        m_services.patients.setPatientGoal(m_clientId, goal);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to update patient goal:" << error.what();
        m_services.toasts.error(translate(QStringLiteral("goal.saveError")));
        // Same rollback as for the formula: the card is shown the stored goal again.
        m_anthropometryCard->showPatient(*m_patient);
    }
}

void PatientDetailScreen::setDemographics(const std::optional<QString>& sex, const std::optional<QString>& birthDate)
{
    try {
        m_services.patients.setPatientDemographics(m_clientId, sex, birthDate);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to update patient demographics:" << error.what();
        m_services.toasts.error(translate(QStringLiteral("anthropometry.demographicsSaveError")));
        // Same rollback: the card shows the stored sex and birth date again.
        m_anthropometryCard->showPatient(*m_patient);
    }
}

} // namespace sapor
