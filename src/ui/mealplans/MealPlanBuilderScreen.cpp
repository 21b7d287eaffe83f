/*
 * Edits one meal plan, new or existing, in a form object (m_form) that is the single source for
 * every widget. load() reads the plan from the plan store into the form and fills the widgets.
 * Each user edit writes back into the form, marks the screen unsaved and, for structural changes,
 * rebuilds the day list and the meal cards from the form. The unsaved state is mirrored into the
 * unsaved-changes guard and drives a 600 ms single-shot timer that stores a draft in the key-value
 * store; a stored draft found on load is offered in a banner, and draft writes wait until it is
 * restored or discarded. Save and PDF export share the same pre-save checks. buildLayout must run
 * before load(), since load() fills the widgets it creates.
 */
#include "ui/mealplans/MealPlanBuilderScreen.h"

#include "core/Clock.h"
#include "core/DecimalInput.h"
#include "core/KeyValueStore.h"
#include "domain/foods/FoodStore.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/patients/PatientStore.h"
#include "export/MealPlanPdf.h"
#include "export/PlainDecimal.h"
#include "i18n/TimeFormat.h"
#include "i18n/Translator.h"
#include "ui/mealplans/DayListRow.h"
#include "ui/mealplans/FoodPickerDialog.h"
#include "ui/mealplans/PlanLabels.h"
#include "ui/mealplans/PlanSave.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/Toasts.h"
#include "ui/shell/UnsavedChangesGuard.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/TextField.h"
#include "ui/widgets/Theme.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace sapor {
namespace {

// Labels take their text literally (Qt::PlainText), so plan, food and patient names are never read
// as rich text. The role property is left unset when role is null.
QLabel* plainLabel(const QString& text, const char* role, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (role)
        label->setProperty("role", role);
    return label;
}

// A small ghost button showing one symbol, named for assistive technology.
QPushButton* symbolButton(const QString& symbol, const QString& name, QWidget* parent = nullptr)
{
    auto* button = new QPushButton(symbol, parent);
    button->setProperty("variant", "ghost");
    // The padding is cleared so the symbol can sit inside the fixed 30×30 box without the style's
    // button padding.
    button->setStyleSheet(QStringLiteral("padding: 0px;"));
    button->setFixedSize(30, 30);
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}

// A frame tagged with the "card" role, left to the style sheet to draw.
QFrame* card(QWidget* parent = nullptr)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    return frame;
}

// The translator's current language, passed to time formatting, the calendar locale, form
// conversion and food adding.
QString language()
{
    return appTranslator().currentLanguage();
}

// Empty when the text does not parse as a decimal; the totals bars and the PDF export read targets
// through this.
std::optional<double> parsedTarget(const QString& text)
{
    return parseDecimalInput(text);
}

} // namespace

// m_openedAsNew is fixed here from the absence of a plan id and never changes. After a first save
// has set m_planId, the draft key and the breadcrumb still treat the screen as opened for a new
// plan. The steps run in order: timer setup, widget creation, shortcut, guard handlers, patient
// list, preselection and load. load() fills widgets that buildLayout creates and uses the patient
// list.
MealPlanBuilderScreen::MealPlanBuilderScreen(BuilderServices services, std::optional<QString> planId,
                                             std::optional<QString> preselectedPatient, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_planId(std::move(planId))
    , m_openedAsNew(!m_planId)
    , m_draftTimer(new QTimer(this))
{
    // start() restarts a running single-shot timer, so repeated edits push the write back and a
    // draft is written 600 ms after the last one.
    m_draftTimer->setSingleShot(true);
    m_draftTimer->setInterval(600);
    connect(m_draftTimer, &QTimer::timeout, this, &MealPlanBuilderScreen::writeDraft);
    buildLayout();

    // The platform's Save key works while the focus is anywhere inside this screen; it is ignored
    // while a save is running.
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] {
        if (!m_saving)
            save();
    });

    // The guard keeps these handlers, so they reach the screen through a QPointer. Once the screen
    // is gone, the save handler yields false and the discard handler does nothing.
    QPointer<MealPlanBuilderScreen> self(this);
    m_services.guard.setSaveHandler([self]() -> QCoro::Task<bool> { co_return self && self->save(); });
    // The drafts store is captured by address, but the key still comes from the live screen via
    // draftKey().
    m_services.guard.setDiscardHandler([self, keyValues = &m_services.drafts] {
        if (self)
            removePlanDraft(*keyValues, self->draftKey());
    });

    const QString professional = m_services.screens.session.snapshot().userId;
    // A failing patient load is only logged; the screen goes on with whatever the patient store
    // already holds.
    try {
        m_services.screens.patients.loadPatients(professional);
    } catch (const std::exception& failure) {
        qWarning().noquote() << "[mealPlans] could not read the patient list:" << failure.what();
    }
    // Only for a new plan; an existing plan's patient comes from the plan itself in load().
    if (preselectedPatient && !m_planId) {
        // The patient comes from an address: only one of the nutritionist's active patients counts.
        const QList<PatientEntry> active = activePatients(m_services.screens.patients.state().patients);
        if (std::any_of(active.begin(), active.end(),
                        [&](const PatientEntry& patient) { return patient.client_id == *preselectedPatient; }))
            m_form.patient = *preselectedPatient;
        else
            qWarning().noquote() << "[mealPlans] the patient asked for a new plan is not an active patient; ignored";
    }
    load();
}

// Leaves the guard clean, with no handlers or leave context, so nothing calls back into a
// destroyed screen.
MealPlanBuilderScreen::~MealPlanBuilderScreen()
{
    m_services.guard.setDirty(false);
    m_services.guard.setSaveHandler({});
    m_services.guard.setDiscardHandler({});
    m_services.guard.setLeaveContext({});
}

// Keyed by the user and the plan id. A screen opened as new passes no id, so its draft keeps the
// new-plan key for its whole life.
QString MealPlanBuilderScreen::draftKey() const
{
    return planDraftKey(m_services.screens.session.snapshot().userId, m_openedAsNew ? std::nullopt : m_planId);
}

QStringList MealPlanBuilderScreen::keysToClear() const
{
    return draftKeysToClear(m_services.screens.session.snapshot().userId, m_planId, m_openedAsNew);
}

// Page 0 of m_pages is the problem view and page 1 is the scrolling editor; load() switches
// between them by these indexes, so the order of addWidget matters.
void MealPlanBuilderScreen::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    m_problem = new EmptyState(m_pages);
    m_pages->addWidget(m_problem);

    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; the scroll area takes ownership in setWidget.
    m_editor = new QWidget;
    scroll->setWidget(m_editor);
    m_pages->addWidget(scroll);

    auto* layout = new QVBoxLayout(m_editor);
    layout->setContentsMargins(Space::xxl, Space::xl, Space::xxl, Space::xl);
    layout->setSpacing(Space::lg);

    m_breadcrumb = new QWidget(m_editor);
    m_breadcrumb->setAccessibleName(translate(QStringLiteral("common.breadcrumb")));
    auto* crumbs = new QHBoxLayout(m_breadcrumb);
    crumbs->setContentsMargins(0, 0, 0, 0);
    crumbs->setSpacing(Space::xs);
    m_crumbTitle = plainLabel(QString(), "muted", m_breadcrumb);
    // An Ignored horizontal policy lets a long plan title shrink instead of widening the
    // breadcrumb row; updateHeader puts the full title in the tooltip.
    m_crumbTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    crumbs->addWidget(m_crumbTitle, 1);
    layout->addWidget(m_breadcrumb);

    m_draftBanner = card(m_editor);
    auto* banner = new QHBoxLayout(m_draftBanner);
    m_draftText = plainLabel(QString(), nullptr, m_draftBanner);
    auto* discard = new QPushButton(translate(QStringLiteral("planActions.draftDiscard")), m_draftBanner);
    auto* restore = new QPushButton(translate(QStringLiteral("planActions.draftRestore")), m_draftBanner);
    restore->setProperty("variant", "primary");
    connect(discard, &QPushButton::clicked, this, &MealPlanBuilderScreen::discardDraft);
    connect(restore, &QPushButton::clicked, this, &MealPlanBuilderScreen::restoreDraft);
    banner->addWidget(m_draftText, 1);
    banner->addWidget(discard);
    banner->addWidget(restore);
    // Hidden until offerDraft finds a stored draft with content.
    m_draftBanner->hide();
    layout->addWidget(m_draftBanner);

    auto* header = new QHBoxLayout;
    auto* back = symbolButton(QStringLiteral("←"), translate(QStringLiteral("common.back")), m_editor);
    connect(back, &QPushButton::clicked, this, [this] {
        // Goes back to the patient's page when the plan belongs to a listed patient, otherwise to
        // the plan list.
        const std::optional<PatientEntry> patient = listedPlanPatient();
        m_services.screens.navigation.go(patient ? QStringLiteral("/patients/") + patient->client_id
                                                 : QStringLiteral("/meal-plans"));
    });
    header->addWidget(back);
    m_heading = plainLabel(QString(), "heading", m_editor);
    header->addWidget(m_heading);
    m_unsavedBadge = new Badge(translate(QStringLiteral("mealPlan.unsavedChanges")), BadgeTone::Warning, m_editor);
    header->addWidget(m_unsavedBadge);
    m_draftStatus = plainLabel(QString(), "caption", m_editor);
    header->addWidget(m_draftStatus);
    header->addStretch();
    m_export = new QPushButton(translate(QStringLiteral("mealwright.exportPDF")), m_editor);
    connect(m_export, &QPushButton::clicked, this, &MealPlanBuilderScreen::exportPdf);
    m_delete = new QPushButton(translate(QStringLiteral("mealPlan.deletePlan")), m_editor);
    m_delete->setProperty("variant", "danger");
    connect(m_delete, &QPushButton::clicked, this, &MealPlanBuilderScreen::confirmDeletePlan);
    m_save = new QPushButton(translate(QStringLiteral("mealPlan.savePlan")), m_editor);
    m_save->setProperty("variant", "primary");
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    header->addWidget(m_export);
    header->addWidget(m_delete);
    header->addWidget(m_save);
    layout->addLayout(header);

    layout->addWidget(buildPlanCard());
    layout->addWidget(buildMacroBars());

    auto* panes = new QHBoxLayout;
    auto* daysCard = card(m_editor);
    daysCard->setFixedWidth(290);
    auto* daysLayout = new QVBoxLayout(daysCard);
    auto* daysHeader = new QHBoxLayout;
    daysHeader->addWidget(plainLabel(translate(QStringLiteral("mealPlan.days")), "title", daysCard), 1);
    auto* addDayButton = symbolButton(QStringLiteral("+"), translate(QStringLiteral("mealPlan.addDay")), daysCard);
    connect(addDayButton, &QPushButton::clicked, this, [this] {
        // addDay returns the index of the new day, which becomes the selected day.
        m_selectedDay = addDay(m_form, appClock().nowMs());
        markUnsaved();
        rebuildDays();
    });
    daysHeader->addWidget(addDayButton);
    daysLayout->addLayout(daysHeader);
    m_daysList = new QVBoxLayout;
    daysLayout->addLayout(m_daysList);
    daysLayout->addStretch();
    // Receives the sentence moveDayTo writes after each day move.
    m_announcer = plainLabel(QString(), "caption", daysCard);
    daysLayout->addWidget(m_announcer);
    panes->addWidget(daysCard, 0, Qt::AlignTop);

    m_dayPane = new QWidget(m_editor);
    auto* dayLayout = new QVBoxLayout(m_dayPane);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(plainLabel(translate(QStringLiteral("mealPlan.dayName")), "fieldLabel", m_dayPane));
    m_dayName = new QComboBox(m_dayPane);
    m_dayName->setAccessibleName(translate(QStringLiteral("mealPlan.dayName")));
    // Item data holds the raw day name and the display text its translation; the handler below
    // stores the data.
    for (const char* day : DAY_NAMES)
        m_dayName->addItem(dayLabel(QLatin1String(day)), QLatin1String(day));
    // activated fires only on user choice. When rebuildMeals sets the index for the selected day,
    // it does not write back into the form.
    connect(m_dayName, &QComboBox::activated, this, [this](int index) {
        // No day exists when the selection is past the end, for example with zero days.
        if (m_selectedDay >= m_form.days.size())
            return;
        m_form.days[m_selectedDay].day_name = m_dayName->itemData(index).toString();
        markUnsaved();
        rebuildDays();
    });
    nameRow->addWidget(m_dayName);
    nameRow->addStretch();
    dayLayout->addLayout(nameRow);
    m_mealsLayout = new QVBoxLayout;
    m_mealsLayout->setSpacing(Space::md);
    dayLayout->addLayout(m_mealsLayout);
    auto* addMealButton = new QPushButton(translate(QStringLiteral("mealPlan.addMeal")), m_dayPane);
    connect(addMealButton, &QPushButton::clicked, this, [this] {
        if (m_selectedDay >= m_form.days.size())
            return;
        // The new meal's id goes into the expanded set, so it opens with its details shown.
        m_expandedMeals.insert(addMeal(m_form.days[m_selectedDay], appClock().nowMs()));
        markUnsaved();
        rebuildDays();
    });
    dayLayout->addWidget(addMealButton);
    dayLayout->addStretch();
    panes->addWidget(m_dayPane, 1);
    layout->addLayout(panes);
    layout->addStretch();
}

// Row 0 holds the name (columns 0–2) and the patient (3–5), row 1 the description over all six
// columns, row 2 the six target fields, and row 3 the active checkbox.
QWidget* MealPlanBuilderScreen::buildPlanCard()
{
    auto* frame = card(m_editor);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    grid->setHorizontalSpacing(Space::lg);
    grid->setVerticalSpacing(Space::md);

    // Each text field's edit copies its text into the form through fieldEdited, then marks the
    // screen unsaved with a draft scheduled.
    const auto textField = [this, frame](const char* labelKey, const QString& placeholder) {
        auto* field = new TextField(frame);
        field->setLabel(translate(QLatin1String(labelKey)));
        field->setPlaceholder(placeholder);
        connect(field, &TextField::edited, this, [this, field] {
            fieldEdited(field);
            markUnsaved();
        });
        return field;
    };
    const auto example = [](const char* value) {
        return translate(QStringLiteral("mealPlan.examplePlaceholder"), {.values = {{QStringLiteral("value"), value}}});
    };
    m_name = textField("mealPlan.name", translate(QStringLiteral("mealPlan.namePlaceholder")));
    grid->addWidget(m_name, 0, 0, 1, 3);

    auto* patientBox = new QVBoxLayout;
    patientBox->addWidget(plainLabel(translate(QStringLiteral("mealPlan.selectPatient")), "fieldLabel", frame));
    m_patient = new QComboBox(frame);
    m_patient->setAccessibleName(translate(QStringLiteral("mealPlan.selectPatient")));
    // Item data is the patient's client id; the backlog entry carries an empty string. activated
    // keeps the combo refill in fillFields from writing back.
    connect(m_patient, &QComboBox::activated, this, [this] {
        m_form.patient = m_patient->currentData().toString();
        markUnsaved();
    });
    patientBox->addWidget(m_patient);
    patientBox->addStretch();
    grid->addLayout(patientBox, 0, 3, 1, 3);

    auto* descriptionBox = new QVBoxLayout;
    descriptionBox->addWidget(plainLabel(translate(QStringLiteral("mealPlan.description")), "fieldLabel", frame));
    m_description = new QPlainTextEdit(frame);
    m_description->setPlaceholderText(translate(QStringLiteral("mealPlan.descriptionPlaceholder")));
    m_description->setAccessibleName(translate(QStringLiteral("mealPlan.description")));
    // Room for two text lines plus 24 px for the padding and border set in the style below.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 2 + 24);
    // Tab moves the focus on instead of inserting a tab character.
    m_description->setTabChangesFocus(true);
    followAppearance(m_description, [this] {
        const Palette& p = appearance().palette();
        m_description->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                           "padding: 4px; } QPlainTextEdit:focus { border: 2px solid %4; }")
                .arg(p.surface.name(), p.text.name(), p.border.name(), p.focus.name()));
    });
    // textChanged also fires on programmatic changes. fillFields blocks signals, and the equality
    // check drops changes that leave the form's text unchanged, so those do not mark the screen
    // unsaved.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        if (m_form.description == m_description->toPlainText())
            return;
        m_form.description = m_description->toPlainText();
        markUnsaved();
    });
    descriptionBox->addWidget(m_description);
    grid->addLayout(descriptionBox, 1, 0, 1, 6);

    m_calories = textField("mealPlan.dailyCalories", example("2000"));
    m_protein = textField("mealPlan.dailyProtein", example("150"));
    m_carbs = textField("mealPlan.dailyCarbs", example("250"));
    m_fat = textField("mealPlan.dailyFat", example("65"));
    m_water = textField("mealPlan.waterTarget", example("2500"));
    m_endDate = textField("mealPlan.endsOn", QStringLiteral("yyyy-mm-dd"));
    // The generic handler from textField is removed and replaced, so end-date edits restart no
    // draft write.
    disconnect(m_endDate, &TextField::edited, this, nullptr);
    connect(m_endDate, &TextField::edited, this, [this] {
        fieldEdited(m_endDate);
        markUnsaved(false); // the end date is not part of drafts
    });
    // A trailing button inside the end-date input opens the calendar; Alt+Down does the same while
    // that input has focus.
    auto* pickDate = m_endDate->input()->addAction(QIcon(), QLineEdit::TrailingPosition);
    pickDate->setToolTip(translate(QStringLiteral("planBuilder.chooseEndDate")));
    pickDate->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
    pickDate->setShortcutContext(Qt::WidgetShortcut);
    followAppearance(pickDate, [pickDate] {
        pickDate->setIcon(themedIcon(QStringLiteral("calendar"), appearance().palette().textMuted));
    });
    connect(pickDate, &QAction::triggered, this, &MealPlanBuilderScreen::openEndDatePicker);
    // The first five fields are numeric targets and get number input hints; the sixth, the end
    // date, gets a date hint. The index is also the grid column.
    const QList<TextField*> row = {m_calories, m_protein, m_carbs, m_fat, m_water, m_endDate};
    for (int i = 0; i < row.size(); ++i) {
        row[i]->input()->setInputMethodHints(i < 5 ? Qt::ImhFormattedNumbersOnly : Qt::ImhDate);
        grid->addWidget(row[i], 2, i);
    }
    m_active = new QCheckBox(translate(QStringLiteral("status.active")), frame);
    m_active->setAccessibleName(translate(QStringLiteral("mealPlan.toggleActivePlan")));
    // clicked fires only for user toggles, so setChecked in fillFields does not mark the screen
    // unsaved.
    connect(m_active, &QCheckBox::clicked, this, [this](bool checked) {
        m_form.active = checked;
        markUnsaved();
    });
    grid->addWidget(m_active, 3, 0);
    return frame;
}

// Opens a popup calendar that is deleted when it closes. It starts on the typed end date when that
// parses as yyyy-MM-dd after trimming; any other text, an empty one included, starts it on today's
// local date.
void MealPlanBuilderScreen::openEndDatePicker()
{
    auto* calendar = new QCalendarWidget(this);
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setObjectName(QStringLiteral("endDatePicker"));
    calendar->setAccessibleName(translate(QStringLiteral("planBuilder.chooseEndDate")));
    calendar->setLocale(QLocale(language()));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const QDate typed = QDate::fromString(m_form.endDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
    calendar->setSelectedDate(typed.isValid() ? typed : appClock().now().toLocalTime().date());
    // Both activated (Enter or double click) and a single click pick a date. The text is set, then
    // fieldEdited copies it into the form and refreshes the errors, and the focus goes back to the
    // input.
    const auto choose = [this, calendar](QDate date) {
        m_endDate->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
        fieldEdited(m_endDate);
        markUnsaved(false); // the end date is not part of drafts
        calendar->close();
        m_endDate->input()->setFocus();
    };
    connect(calendar, &QCalendarWidget::activated, this, choose);
    connect(calendar, &QCalendarWidget::clicked, this, choose);
    // Placed just below the end-date input, in global coordinates, because a Qt::Popup is a
    // top-level window.
    calendar->move(m_endDate->input()->mapToGlobal(QPoint(0, m_endDate->input()->height())));
    calendar->show();
    calendar->setFocus();
}

// Four columns in a fixed order: calories, protein, carbs and fat. m_barLabels and m_bars are
// indexed 0–3 in that order, and updateTotals relies on it.
QWidget* MealPlanBuilderScreen::buildMacroBars()
{
    auto* frame = card(m_editor);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(Space::xl, Space::lg, Space::xl, Space::lg);
    layout->setSpacing(Space::xl);
    for (const char* key : {"macros.calories", "macros.protein", "macros.carbs", "macros.fat"}) {
        auto* column = new QVBoxLayout;
        column->addWidget(plainLabel(translate(QLatin1String(key)), "fieldLabel", frame));
        auto* value = plainLabel(QString(), "muted", frame);
        auto* bar = new QProgressBar(frame);
        // The bar shows a percentage from 0 to 100; updateTotals supplies it.
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        bar->setAccessibleName(translate(QLatin1String(key)));
        column->addWidget(value);
        column->addWidget(bar);
        layout->addLayout(column, 1);
        m_barLabels.append(value);
        m_bars.append(bar);
    }
    return frame;
}

// A new plan shows the editor with the form as constructed, possibly holding a preselected
// patient. An existing plan is loaded first, and a throw or a missing current plan switches to the
// problem page instead.
void MealPlanBuilderScreen::load()
{
    if (!m_planId) {
        m_pages->setCurrentIndex(1);
        fillFields();
        offerDraft();
        rebuildDays();
        buildBreadcrumb();
        updateHeader();
        return;
    }
    try {
        m_services.screens.plans.loadMealPlanWithDetails(*m_planId);
    } catch (const std::exception& failure) {
        qWarning().noquote() << "[mealPlans] could not load the plan:" << failure.what();
        m_problem->setTitle(translate(QStringLiteral("mealPlan.loadErrorTitle")));
        m_problem->setText(translate(QStringLiteral("errors.generic")));
        m_problem->action()->setText(translate(QStringLiteral("common.tryAgain")));
        // Earlier connections from this screen are removed first, so a second failure does not
        // leave the button calling two handlers.
        m_problem->action()->disconnect(this);
        connect(m_problem->action(), &QPushButton::clicked, this, &MealPlanBuilderScreen::load);
        m_pages->setCurrentIndex(0);
        return;
    }
    const std::optional<MealPlanDetail>& plan = m_services.screens.plans.state().currentPlan;
    if (!plan) {
        m_problem->setTitle(translate(QStringLiteral("mealPlan.notFoundTitle")));
        m_problem->setText(translate(QStringLiteral("mealPlan.notFoundDescription")));
        m_problem->action()->setText(translate(QStringLiteral("common.back")));
        m_problem->action()->disconnect(this);
        connect(m_problem->action(), &QPushButton::clicked, this,
                [this] { m_services.screens.navigation.go(QStringLiteral("/meal-plans")); });
        m_pages->setCurrentIndex(0);
        return;
    }
    // m_loadedQuantities keeps the quantities as loaded. It is handed to quantityError and
    // firstItemProblem next to each current quantity.
    m_form = formFromPlan(*plan, language());
    m_loadedQuantities = loadedQuantities(m_form);
    // A freshly loaded plan starts collapsed, with its first day selected.
    m_expandedMeals.clear();
    m_selectedDay = 0;
    m_pages->setCurrentIndex(1);
    fillFields();
    offerDraft();
    rebuildDays();
    buildBreadcrumb();
    updateHeader();
}

// Pairs each text field with the form string it edits: fillFields copies form to field and
// fieldEdited copies field to form. A new text field must be listed here for both to happen.
QList<std::pair<TextField*, QString*>> MealPlanBuilderScreen::textFields()
{
    return {{m_name, &m_form.name},         {m_calories, &m_form.targetCalories}, {m_protein, &m_form.targetProtein},
            {m_carbs, &m_form.targetCarbs}, {m_fat, &m_form.targetFat},           {m_water, &m_form.waterTargetMl},
            {m_endDate, &m_form.endDate}};
}

void MealPlanBuilderScreen::fillFields()
{
    for (const auto& [field, value] : textFields()) {
        // Only differing texts are set, so a field that already matches keeps its text untouched.
        if (field->text() != *value)
            field->setText(*value);
    }
    // Signals are blocked so the description handler does not see the fill as an edit.
    m_description->blockSignals(true);
    m_description->setPlainText(m_form.description);
    m_description->blockSignals(false);
    m_active->setChecked(m_form.active);
    // Rebuilt on each fill from the active patients, with the backlog entry (empty data) first.
    m_patient->clear();
    m_patient->addItem(translate(QStringLiteral("mealPlan.backlog")), QString());
    for (const PatientEntry& patient : activePatients(m_services.screens.patients.state().patients))
        m_patient->addItem(patientDisplayName(patient), patient.client_id);
    // findData gives -1 when the form's patient is not among the active ones; std::max turns that
    // into 0, the backlog entry. For example, a plan whose patient is inactive shows the backlog.
    m_patient->setCurrentIndex(std::max(0, m_patient->findData(m_form.patient)));
    showFieldErrors();
}

void MealPlanBuilderScreen::fieldEdited(TextField* field)
{
    for (const auto& [candidate, value] : textFields()) {
        if (candidate == field)
            *value = field->text();
    }
    showFieldErrors();
}

// Each target is checked against its upper bound, 10000 for calories and 1000 for each gram
// target. An empty string clears a field's error. Totals and header are refreshed after the
// checks.
void MealPlanBuilderScreen::showFieldErrors()
{
    m_calories->setError(targetError(m_form.targetCalories, 10000).value_or(QString()));
    m_protein->setError(targetError(m_form.targetProtein, 1000).value_or(QString()));
    m_carbs->setError(targetError(m_form.targetCarbs, 1000).value_or(QString()));
    m_fat->setError(targetError(m_form.targetFat, 1000).value_or(QString()));
    m_water->setError(waterTargetError(m_form.waterTargetMl).value_or(QString()));
    m_endDate->setError(endDateError(m_form.endDate).value_or(QString()));
    updateTotals();
    updateHeader();
}

void MealPlanBuilderScreen::offerDraft()
{
    const std::optional<PlanDraft> draft = readPlanDraft(m_services.drafts, draftKey());
    // A stored draft without content is not offered.
    m_draftOnOffer = draft && draftHasContent(*draft) ? draft : std::nullopt;
    if (m_draftOnOffer) {
        // savedAt is read as milliseconds since the epoch in UTC and shown as a relative time.
        const QDateTime savedAt = QDateTime::fromMSecsSinceEpoch(m_draftOnOffer->savedAt, Qt::UTC);
        m_draftText->setText(translate(QStringLiteral("planActions.draftFound"),
                                       {.values = {{QStringLiteral("time"), formatTimeAgo(savedAt, language())}}}));
    }
    m_draftBanner->setVisible(m_draftOnOffer.has_value());
}

// formFromDraft also receives the current form, and the selection returns to the first day.
// m_draftOnOffer is cleared before setUnsaved(true), so setUnsaved can start a draft write when
// the screen was clean.
void MealPlanBuilderScreen::restoreDraft()
{
    if (!m_draftOnOffer)
        return;
    m_form = formFromDraft(*m_draftOnOffer, m_form);
    m_selectedDay = 0;
    m_draftOnOffer.reset();
    m_draftBanner->hide();
    fillFields();
    rebuildDays();
    setUnsaved(true);
    m_services.screens.toasts.success(translate(QStringLiteral("planActions.draftRestored")));
}

// Removes the stored draft. If edits were made while the banner was shown, their draft write was
// held back, so one is scheduled now.
void MealPlanBuilderScreen::discardDraft()
{
    removePlanDraft(m_services.drafts, draftKey());
    m_draftOnOffer.reset();
    m_draftBanner->hide();
    if (m_unsaved)
        m_draftTimer->start();
}

// Each edit restarts the draft timer unless a draft is on offer. With scheduleDraft false only
// this restart is skipped; setUnsaved still starts the timer when a clean screen turns unsaved.
void MealPlanBuilderScreen::markUnsaved(bool scheduleDraft)
{
    setUnsaved(true);
    if (scheduleDraft && !m_draftOnOffer)
        m_draftTimer->start();
}

// Turning clean forgets the last draft time and stops a pending write. Turning unsaved from clean
// starts one write, unless a draft is on offer. Each call also updates the guard's dirty flag, the
// leave context and the header.
void MealPlanBuilderScreen::setUnsaved(bool unsaved)
{
    const bool changed = m_unsaved != unsaved;
    m_unsaved = unsaved;
    if (!unsaved) {
        m_draftWrittenAt.reset();
        m_draftTimer->stop();
    } else if (changed && !m_draftOnOffer) {
        m_draftTimer->start();
    }
    m_services.guard.setDirty(unsaved);
    publishToGuard();
    updateHeader();
}

// Skipped when the screen is clean or a draft is on offer, so an offered draft is not overwritten.
// The write time is kept only when writePlanDraft reports success; a failed write clears it, and
// the header then hides the draft-saved note.
void MealPlanBuilderScreen::writeDraft()
{
    if (!m_unsaved || m_draftOnOffer)
        return;
    const qint64 now = appClock().nowMs();
    if (writePlanDraft(m_services.drafts, draftKey(), draftFromForm(m_form, now)))
        m_draftWrittenAt = now;
    else
        m_draftWrittenAt.reset();
    publishToGuard();
    updateHeader();
}

void MealPlanBuilderScreen::publishToGuard()
{
    // The leave context carries the plan name and whether a draft of this session has been
    // written.
    m_services.guard.setLeaveContext({m_form.name, m_draftWrittenAt.has_value()});
}

// Gives a patient only for a plan opened as existing whose id matches the store's current plan and
// which has a client id. The lookup runs over the full patient list, not just the active patients.
// A plan created in this screen keeps m_openedAsNew, so it gets none.
std::optional<PatientEntry> MealPlanBuilderScreen::listedPlanPatient() const
{
    const std::optional<MealPlanDetail>& plan = m_services.screens.plans.state().currentPlan;
    if (!m_planId || m_openedAsNew || !plan || plan->id != *m_planId || !plan->client_id)
        return std::nullopt;
    for (const PatientEntry& patient : m_services.screens.patients.state().patients)
        if (patient.client_id == *plan->client_id)
            return patient;
    return std::nullopt;
}

// Removes every item except the last one, m_crumbTitle, then inserts each link and its separator
// before it. For a patient's plan, for example, the row reads "Patients › name › title".
void MealPlanBuilderScreen::buildBreadcrumb()
{
    auto* crumbs = static_cast<QHBoxLayout*>(m_breadcrumb->layout());
    while (crumbs->count() > 1) {
        QLayoutItem* item = crumbs->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    const auto crumb = [&](const QString& text, const QString& path) {
        auto* link = new QPushButton(m_breadcrumb);
        link->setProperty("variant", "link");
        link->setCursor(Qt::PointingHandCursor);
        // A name may be long: shown cut, whole in the tooltip; "&" is no shortcut marker.
        link->setText(link->fontMetrics().elidedText(text, Qt::ElideRight, 240).replace(u'&', QStringLiteral("&&")));
        link->setToolTip(text);
        connect(link, &QPushButton::clicked, this, [this, path] { m_services.screens.navigation.go(path); });
        crumbs->insertWidget(at++, link);
        crumbs->insertWidget(at++, plainLabel(QStringLiteral("›"), "muted", m_breadcrumb));
    };
    if (const std::optional<PatientEntry> patient = listedPlanPatient()) {
        // The trimmed full name is used first, then the trimmed email, then the translated no-name
        // text.
        QString name = patient->profile && patient->profile->full_name ? patient->profile->full_name->trimmed() : QString();
        if (name.isEmpty() && patient->profile)
            name = patient->profile->email.trimmed();
        if (name.isEmpty())
            name = translate(QStringLiteral("settings.noName"));
        crumb(translate(QStringLiteral("mealwright.patients")), QStringLiteral("/patients"));
        crumb(name, QStringLiteral("/patients/") + patient->client_id);
    } else {
        crumb(translate(QStringLiteral("mealwright.mealPlans")), QStringLiteral("/meal-plans"));
    }
}

// The crumb title is the trimmed plan name, or the heading when the name is blank.
void MealPlanBuilderScreen::updateHeader()
{
    const QString trimmed = m_form.name.trimmed();
    const QString heading = translate(m_planId ? QStringLiteral("mealPlan.editPlan")
                                               : QStringLiteral("mealwright.newMealPlan"));
    const QString title = trimmed.isEmpty() ? heading : trimmed;
    m_heading->setText(heading);
    m_crumbTitle->setText(title);
    m_crumbTitle->setToolTip(title);
    m_unsavedBadge->setVisible(m_unsaved);
    m_draftStatus->setVisible(m_draftWrittenAt.has_value());
    // The draft time is local milliseconds, shown as a clock time in the current language.
    if (m_draftWrittenAt)
        m_draftStatus->setText(translate(
            QStringLiteral("mealPlan.draftSaved"),
            {.values = {{QStringLiteral("time"),
                         formatClockTime(QDateTime::fromMSecsSinceEpoch(*m_draftWrittenAt), language())}}}));
    // Export and delete are shown only once a plan id exists.
    m_export->setVisible(m_planId.has_value());
    m_delete->setVisible(m_planId.has_value());
}

// Totals cover the selected day only; with no day selected every total is zero.
void MealPlanBuilderScreen::updateTotals()
{
    const Nutrients totals = m_selectedDay < m_form.days.size() ? dayTotals(m_form.days[m_selectedDay]) : Nutrients{};
    const std::array<std::optional<double>, 4> targets = {parsedTarget(m_form.targetCalories),
                                                          parsedTarget(m_form.targetProtein),
                                                          parsedTarget(m_form.targetCarbs), parsedTarget(m_form.targetFat)};
    const std::array<double, 4> values = {totals.calories, totals.protein, totals.carbs, totals.fat};
    for (int i = 0; i < 4; ++i) {
        // Index 0 is calories, in kcal; indexes 1–3 are in grams, matching the order set in
        // buildMacroBars.
        const QString unit = translate(i == 0 ? QStringLiteral("macros.kcal") : QStringLiteral("macros.grams"));
        QString text = plainDecimal(values[i]);
        // A target is shown only when it parses and is not zero. For example, 180 g of protein
        // against a target of 150 reads "180 / 150" plus the grams unit.
        if (targets[i] && *targets[i] != 0)
            text += QStringLiteral(" / ") + plainDecimal(*targets[i]);
        m_barLabels[i]->setText(text + QLatin1Char(' ') + unit);
        m_bars[i]->setValue(targetPercent(values[i], targets[i]));
        // A bar turns the warning color only when its target is positive and the total is above
        // it, as 180 over 150 is.
        const bool over = targets[i] && *targets[i] > 0 && values[i] > *targets[i];
        const Palette& palette = appearance().palette();
        m_bars[i]->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                                "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                                     .arg(palette.surfaceAlt.name(), (over ? palette.warning : palette.primary).name()));
    }
}

// Every row is deleted and built again from the form, then the meals and totals follow. Each
// structural edit calls this, which keeps the day indexes captured by the row handlers in step
// with the form.
void MealPlanBuilderScreen::rebuildDays()
{
    while (QLayoutItem* item = m_daysList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_form.days.isEmpty()) {
        // Created without a parent; adding it to the layout gives it one.
        auto* hint = plainLabel(translate(QStringLiteral("mealPlan.addDay")), "muted");
        m_daysList->addWidget(hint);
    }
    for (int d = 0; d < m_form.days.size(); ++d) {
        const DraftDay& day = m_form.days[d];
        auto* row = new DayListRow(d);
        connect(row, &DayListRow::dayDropped, this, [this](int from, int to) { moveDayTo(from, to); });
        const QString label = dayLabel(day.day_name);
        // Each entry reads the localized day name, a dot and the number of meals in that day.
        auto* select = new QPushButton(label + QStringLiteral(" · ") + QString::number(day.meals.size()), row);
        select->setProperty("variant", "nav");
        // The "current" property marks the selected day for the style sheet.
        select->setProperty("current", d == m_selectedDay);
        select->setToolTip(label);
        connect(select, &QPushButton::clicked, this, [this, d] {
            m_selectedDay = d;
            rebuildDays();
        });
        row->addWidget(select, 1);
        // Each small button's object name is its translation key, which refocusDayButton uses to
        // find the same button after the rebuild.
        const auto smallButton = [&](const QString& text, const char* key, bool enabled, auto&& onClick) {
            auto* button =
                symbolButton(text, translate(QLatin1String(key), {.values = {{QStringLiteral("day"), label}}}), row);
            button->setFixedSize(26, 30);
            button->setEnabled(enabled);
            button->setObjectName(QLatin1String(key));
            connect(button, &QPushButton::clicked, this, onClick);
            row->addHoverButton(button);
        };
        // Moving up is disabled on the first day, and moving down on the last.
        smallButton(QStringLiteral("↑"), "mealPlan.moveDayUp", d > 0, [this, d] {
            moveDayTo(d, d - 1);
            refocusDayButton(d - 1, "mealPlan.moveDayUp");
        });
        smallButton(QStringLiteral("↓"), "mealPlan.moveDayDown", d + 1 < m_form.days.size(), [this, d] {
            moveDayTo(d, d + 1);
            refocusDayButton(d + 1, "mealPlan.moveDayDown");
        });
        smallButton(QStringLiteral("×"), "mealPlan.deleteDayNamed", true, [this, d] {
            ConfirmDialog::ask(this, translate(QStringLiteral("mealPlan.deleteDay")),
                               translate(QStringLiteral("mealPlan.deleteDayConfirm")),
                               translate(QStringLiteral("common.delete")), ConfirmTone::Danger, [this, d] {
                                   // deleteDay returns the selection that should follow the
                                   // deletion.
                                   m_selectedDay = deleteDay(m_form, d, m_selectedDay);
                                   markUnsaved();
                                   rebuildDays();
                               });
        });
        m_daysList->addWidget(row);
    }
    rebuildMeals();
    updateTotals();
}

// Out-of-range or equal positions do nothing. The announcement uses the new 1-based position; for
// example, moving day 0 to 2 in a four-day plan announces position 3 of 4.
void MealPlanBuilderScreen::moveDayTo(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_form.days.size() || to >= m_form.days.size())
        return;
    m_selectedDay = moveDay(m_form, from, to, m_selectedDay);
    m_announcer->setText(translate(QStringLiteral("mealPlan.dayMoved"),
                                   {.values = {{QStringLiteral("day"), dayLabel(m_form.days[to].day_name)},
                                               {QStringLiteral("position"), QString::number(to + 1)},
                                               {QStringLiteral("total"), QString::number(m_form.days.size())}}}));
    markUnsaved();
    rebuildDays();
}

void MealPlanBuilderScreen::refocusDayButton(int position, const char* buttonKey)
{
    // After a move by button the same button of the moved day takes the focus, so the key can
    // be pressed again; at the end of the list, where it is disabled, the day itself does.
    const auto* row = position < m_daysList->count()
        ? qobject_cast<DayListRow*>(m_daysList->itemAt(position)->widget())
        : nullptr;
    if (!row)
        return;
    // The day first: with the focus in its row the row's buttons show and can take it.
    if (auto* day = row->findChild<QPushButton*>())
        day->setFocus(Qt::TabFocusReason);
    if (auto* button = row->findChild<QPushButton*>(QLatin1String(buttonKey)); button && button->isEnabled())
        button->setFocus(Qt::TabFocusReason);
}

// With no day selected, every direct child of the day pane is disabled and only the add-a-day hint
// is shown.
void MealPlanBuilderScreen::rebuildMeals()
{
    m_itemNutrientLabels.clear();
    while (QLayoutItem* item = m_mealsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool hasDay = m_selectedDay < m_form.days.size();
    // Only direct children are toggled: the day-name label and combo and the add-meal button. The
    // meal cards were already deleted above.
    for (QWidget* child : m_dayPane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(hasDay);
    if (!hasDay) {
        m_mealsLayout->addWidget(plainLabel(translate(QStringLiteral("mealPlan.addDay")), "muted"));
        return;
    }
    const DraftDay& day = m_form.days[m_selectedDay];
    // setCurrentIndex does not emit activated, so showing the day's name does not write it back.
    m_dayName->setCurrentIndex(m_dayName->findData(day.day_name));
    for (int m = 0; m < day.meals.size(); ++m)
        m_mealsLayout->addWidget(mealCard(m));
}

// A collapsed card shows only its header; an expanded one also shows the meal type and one row per
// item. The expanded state is kept by meal id, so it survives rebuilds and moves.
QWidget* MealPlanBuilderScreen::mealCard(int mealIndex)
{
    const DraftMeal& meal = m_form.days[m_selectedDay].meals[mealIndex];
    const bool expanded = m_expandedMeals.contains(meal.id);
    auto* frame = card();
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    auto* header = new QHBoxLayout;
    auto* toggle = symbolButton(expanded ? QStringLiteral("▾") : QStringLiteral("▸"), mealTypeLabel(meal.meal_type), frame);
    const QString mealId = meal.id;
    connect(toggle, &QPushButton::clicked, this, [this, mealId] {
        // remove returns false when the id was absent, and the id is then inserted; one click
        // therefore flips the state.
        if (!m_expandedMeals.remove(mealId))
            m_expandedMeals.insert(mealId);
        rebuildMeals();
    });
    header->addWidget(toggle);
    auto* icon = new QLabel(frame);
    icon->setPixmap(themedIcon(mealTypeIconName(meal.meal_type), appearance().palette().textMuted).pixmap(20, 20));
    header->addWidget(icon);
    header->addWidget(plainLabel(mealTypeLabel(meal.meal_type), "title", frame));
    header->addWidget(plainLabel(translate(QStringLiteral("count.foodItems"), {.count = meal.items.size()}), "caption", frame));
    header->addStretch();
    auto* addItem = new QPushButton(translate(QStringLiteral("mealPlan.addItem")), frame);
    connect(addItem, &QPushButton::clicked, this, [this, mealIndex] { openPicker(mealIndex); });
    header->addWidget(addItem);
    auto* remove = symbolButton(QStringLiteral("×"), translate(QStringLiteral("mealPlan.deleteMeal")), frame);
    // The meal is deleted after confirmation, and rebuildDays follows, since the day list shows
    // each day's meal count.
    connect(remove, &QPushButton::clicked, this, [this, mealIndex] {
        ConfirmDialog::ask(this, translate(QStringLiteral("mealPlan.deleteMeal")),
                           translate(QStringLiteral("mealPlan.deleteMealConfirm")),
                           translate(QStringLiteral("common.delete")), ConfirmTone::Danger, [this, mealIndex] {
                               deleteMeal(m_form.days[m_selectedDay], mealIndex);
                               markUnsaved();
                               rebuildDays();
                           });
    });
    header->addWidget(remove);
    layout->addLayout(header);
    if (!expanded)
        return frame;

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(plainLabel(translate(QStringLiteral("mealPlan.mealType")), "fieldLabel", frame));
    auto* type = new QComboBox(frame);
    type->setAccessibleName(translate(QStringLiteral("mealPlan.mealType")));
    for (const char* key : MEAL_TYPES)
        type->addItem(mealTypeLabel(QLatin1String(key)), QLatin1String(key));
    // A stored type missing from MEAL_TYPES is added with its raw text, so the combo can still
    // show it.
    if (type->findData(meal.meal_type) < 0)
        type->addItem(meal.meal_type, meal.meal_type);
    type->setCurrentIndex(type->findData(meal.meal_type));
    connect(type, &QComboBox::activated, this, [this, mealIndex, type] {
        m_form.days[m_selectedDay].meals[mealIndex].meal_type = type->currentData().toString();
        markUnsaved();
        // The rebuild waits for the next event loop turn because it deletes the combo that is
        // emitting this signal.
        QTimer::singleShot(0, this, [this] { rebuildMeals(); });
    });
    typeRow->addWidget(type);
    typeRow->addStretch();
    layout->addLayout(typeRow);
    if (meal.items.isEmpty())
        layout->addWidget(plainLabel(translate(QStringLiteral("mealPlan.addItem")), "muted", frame));
    for (int i = 0; i < meal.items.size(); ++i)
        layout->addWidget(itemRow(mealIndex, i));
    return frame;
}

// The name is cut at 320 px, with the whole name in the tooltip. The quantity input's object name
// joins "quantity:" and the item id.
QWidget* MealPlanBuilderScreen::itemRow(int mealIndex, int itemIndex)
{
    const DraftItem& item = m_form.days[m_selectedDay].meals[mealIndex].items[itemIndex];
    auto* row = new QWidget;
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* line = new QHBoxLayout;
    auto* name = plainLabel(QString(), nullptr, row);
    name->setMinimumWidth(120);
    name->setToolTip(item.food_name);
    name->setText(name->fontMetrics().elidedText(item.food_name, Qt::ElideRight, 320));
    line->addWidget(name, 1);
    auto* quantity = new QLineEdit(item.quantity, row);
    quantity->setObjectName(QStringLiteral("quantity:") + item.id);
    quantity->setAccessibleName(translate(QStringLiteral("mealPlan.quantity")));
    quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    quantity->setFixedWidth(80);
    line->addWidget(quantity);
    line->addWidget(plainLabel(item.serving_unit, "muted", row));
    auto* nutrients = plainLabel(QString(), "caption", row);
    nutrients->setMinimumWidth(220);
    line->addWidget(nutrients);
    auto* remove = symbolButton(QStringLiteral("×"), translate(QStringLiteral("common.delete")), row);
    line->addWidget(remove);
    outer->addLayout(line);
    auto* error = plainLabel(QString(), "error", row);
    outer->addWidget(error);

    const QString itemId = item.id;
    // Recomputes the item's nutrients and its quantity error from the current item. An erroneous
    // quantity gets the "invalid" style property and a visible message below the row.
    const auto show = [this, itemId, nutrients, error, quantity](const DraftItem& current) {
        const Nutrients n = itemNutrients(current);
        nutrients->setText(QStringLiteral("%1 %2  P:%3  C:%4  F:%5")
                               .arg(plainDecimal(n.calories), translate(QStringLiteral("macros.kcal")),
                                    plainDecimal(n.protein), plainDecimal(n.carbs), plainDecimal(n.fat)));
        // Items added after the load have no loaded quantity and are checked with none.
        const auto loaded = m_loadedQuantities.constFind(itemId);
        const std::optional<QString> message = quantityError(
            current.quantity, loaded != m_loadedQuantities.constEnd() ? std::optional(*loaded) : std::nullopt);
        error->setText(message.value_or(QString()));
        error->setVisible(message.has_value());
        setStyleProperty(quantity, "invalid", message.has_value());
    };
    show(item);
    // textEdited fires only for typing. The form, nutrients and totals update without a rebuild,
    // so the input keeps its focus.
    connect(quantity, &QLineEdit::textEdited, this, [this, mealIndex, itemIndex, show](const QString& text) {
        DraftItem& current = m_form.days[m_selectedDay].meals[mealIndex].items[itemIndex];
        current.quantity = text;
        show(current);
        updateTotals();
        markUnsaved();
    });
    connect(remove, &QPushButton::clicked, this, [this, mealIndex, itemIndex] {
        deleteItem(m_form.days[m_selectedDay].meals[mealIndex], itemIndex);
        markUnsaved();
        // Deferred for the same reason as the type change: the rebuild deletes the button that was
        // clicked.
        QTimer::singleShot(0, this, [this] { rebuildDays(); });
    });
    // Set by showItemProblem during its rebuild. The focus waits a turn so the row is in place
    // before it takes it.
    if (itemId == m_focusItemId)
        QTimer::singleShot(0, quantity, [quantity] { quantity->setFocus(); });
    return row;
}

// The dialog is deleted when closed; each picked food is added to the meal at mealIndex.
void MealPlanBuilderScreen::openPicker(int mealIndex)
{
    auto* picker = new FoodPickerDialog(m_services.foods, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &FoodPickerDialog::picked, this,
            [this, mealIndex](const FoodSummary& food) { addFoodToMeal(mealIndex, food); });
    picker->open();
}

void MealPlanBuilderScreen::addFoodToMeal(int mealIndex, const FoodSummary& food)
{
    // The day and meal indexes are checked again, because the pick is reported after the dialog
    // opens and the form may have changed by then.
    if (m_selectedDay >= m_form.days.size() || mealIndex >= m_form.days[m_selectedDay].meals.size())
        return;
    addFood(m_form.days[m_selectedDay].meals[mealIndex], food, language(), appClock().nowMs());
    markUnsaved();
    rebuildDays();
}

// Selects the day, expands the meal and names the item whose quantity input takes the focus during
// the rebuild. The name is cleared right after, so later rebuilds do not move the focus. The toast
// says whether the quantity is missing or invalid.
void MealPlanBuilderScreen::showItemProblem(const ItemProblem& problem)
{
    const DraftDay& day = m_form.days[problem.day];
    const DraftMeal& meal = day.meals[problem.meal];
    const DraftItem& item = meal.items[problem.item];
    m_selectedDay = problem.day;
    m_expandedMeals.insert(meal.id);
    m_focusItemId = item.id;
    rebuildDays();
    m_focusItemId.clear();
    m_services.screens.toasts.error(translate(
        problem.empty ? QStringLiteral("errors.itemQuantityRequiredAt") : QStringLiteral("errors.itemQuantityInvalidAt"),
        {.values = {{QStringLiteral("food"), item.food_name},
                    {QStringLiteral("meal"), mealTypeLabel(meal.meal_type)},
                    {QStringLiteral("day"), dayLabel(day.day_name)}}}));
}

// Targets are checked first; only when they pass is the first item with a quantity problem looked
// for and shown.
bool MealPlanBuilderScreen::passesPreSaveCheck()
{
    if (!targetsValid(m_form)) {
        m_services.screens.toasts.error(translate(QStringLiteral("errors.checkPlanTargets")));
        return false;
    }
    if (const std::optional<ItemProblem> problem = firstItemProblem(m_form, m_loadedQuantities)) {
        showItemProblem(*problem);
        return false;
    }
    return true;
}

// A blank name, a failed check, an unknown user or a save already running each stop the save and
// return false. m_saving and the disabled button keep a second save from starting meanwhile.
bool MealPlanBuilderScreen::save()
{
    if (m_form.name.trimmed().isEmpty()) {
        m_services.screens.toasts.error(translate(QStringLiteral("errors.planNameRequired")));
        return false;
    }
    const QString professional = m_services.screens.session.snapshot().userId;
    if (!passesPreSaveCheck() || professional.isEmpty() || m_saving)
        return false;
    m_saving = true;
    m_save->setEnabled(false);
    MealPlanStore& store = m_services.screens.plans;
    const bool existing = m_planId.has_value();
    QString planId;
    try {
        // An existing plan passes the store's current plan together with the form; a new one
        // passes none. The id of the saved plan is returned.
        planId = savePlanForm(store, m_form, existing ? store.state().currentPlan : std::nullopt, professional);
    } catch (const std::exception& failure) {
        qWarning().noquote() << "[mealPlans] could not save the plan:" << failure.what();
        m_services.screens.toasts.error(translate(QStringLiteral("errors.generic")));
        m_saving = false;
        m_save->setEnabled(true);
        return false;
    }
    m_planId = planId;
    m_saving = false;
    m_save->setEnabled(true);
    // The screen is marked clean, and the draft keys cleared, before the reload or route change,
    // so the guard reports no unsaved changes when the route changes.
    setUnsaved(false);
    for (const QString& key : keysToClear())
        removePlanDraft(m_services.drafts, key);
    m_services.screens.toasts.success(translate(existing ? QStringLiteral("mealwright.mealPlanUpdated")
                                                         : QStringLiteral("mealwright.mealPlanCreated")));
    if (existing)
        load();
    else // the editor route opens the new plan; this screen is replaced
        m_services.screens.navigation.router().navigate(QStringLiteral("/meal-plans/") + planId);
    return true;
}

// Asks first; a failed delete is logged and leaves the screen as it was. A successful one clears
// the drafts, marks the screen clean and returns to the plan list.
void MealPlanBuilderScreen::confirmDeletePlan()
{
    if (!m_planId)
        return;
    ConfirmDialog::ask(this, translate(QStringLiteral("mealPlan.deletePlan")),
                       translate(QStringLiteral("mealPlan.deleteConfirm")), translate(QStringLiteral("common.delete")),
                       ConfirmTone::Danger, [this] {
                           try {
                               m_services.screens.plans.deleteMealPlan(*m_planId);
                           } catch (const std::exception& failure) {
                               qWarning().noquote() << "Failed to delete meal plan:" << failure.what();
                               m_services.screens.toasts.error(translate(QStringLiteral("errors.generic")));
                               return;
                           }
                           for (const QString& key : keysToClear())
                               removePlanDraft(m_services.drafts, key);
                           setUnsaved(false);
                           m_services.screens.toasts.success(translate(QStringLiteral("mealwright.mealPlanDeleted")));
                           m_services.screens.navigation.router().navigate(QStringLiteral("/meal-plans"));
                       });
}

// Exports the form as it is now, unsaved edits included, after the same checks as a save. Targets
// that do not parse are exported empty.
void MealPlanBuilderScreen::exportPdf()
{
    if (!passesPreSaveCheck())
        return;
    MealPlanExportInput input;
    input.plan.name = m_form.name;
    input.plan.target_calories = parsedTarget(m_form.targetCalories);
    input.plan.target_protein = parsedTarget(m_form.targetProtein);
    input.plan.target_carbs = parsedTarget(m_form.targetCarbs);
    input.plan.target_fat = parsedTarget(m_form.targetFat);
    for (const DraftDay& day : m_form.days) {
        MealPlanExportDay exportDay{day.day_name, {}};
        for (const DraftMeal& meal : day.meals) {
            MealPlanExportMeal exportMeal{meal.meal_type, mealTypeLabel(meal.meal_type), {}};
            for (const DraftItem& item : meal.items) {
                const Nutrients n = itemNutrients(item);
                exportMeal.items.append({item.food_name, parseItemQuantity(item.quantity), item.serving_unit,
                                         n.calories, n.protein, n.carbs, n.fat});
            }
            exportDay.meals.append(exportMeal);
        }
        input.plan.meal_plan_days.append(exportDay);
    }
    // The patient name comes from the full patient list entry whose client id matches the form's
    // patient. Blank names are skipped, and a later match replaces an earlier one.
    for (const PatientEntry& patient : m_services.screens.patients.state().patients) {
        if (patient.client_id == m_form.patient && patient.profile && patient.profile->full_name
            && !patient.profile->full_name->trimmed().isEmpty())
            input.content.patientName = patient.profile->full_name->trimmed();
    }
    input.content.columns = mealPlanPdfColumns(appTranslator());
    input.content.targetsLine = mealPlanPdfTargetsLine(appTranslator(), input.plan);
    input.content.localizeDay = [](const QString& dayName) { return dayLabel(dayName); };

    m_export->setEnabled(false);
    // Only pending paint and other non-input events run, so the disabled export button is drawn
    // before the export runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // one repaint shows the busy state
    try {
        exportMealPlanPdf(m_services.downloadsFolder(), input, appClock().now());
        m_services.screens.toasts.success(translate(QStringLiteral("mealwright.planDownloaded")));
    } catch (const std::exception& failure) {
        qWarning().noquote() << "[mealPlans] could not export the plan:" << failure.what();
        m_services.screens.toasts.error(translate(QStringLiteral("errors.generic")));
    }
    m_export->setEnabled(true);
}

} // namespace sapor
