/*
 * Shows the professional's meal plans in a filterable, sortable table, or an empty-state page when
 * the filtered table has no rows. refresh() copies the plans and patient names from the stores
 * into MealPlanTableModel, and MealPlanTableProxy filters and sorts them for the view. It runs
 * whenever either store, the filter or the language changes. Plans and patients are loaded once
 * for each signed-in user id. Each shown row gets a status badge and an actions button as index
 * widgets, and that button's menu duplicates, assigns, copies as a template or deletes the plan
 * through the store, with toasts reporting the outcome.
 */
#include "ui/mealplans/MealPlanListScreen.h"

#include "domain/mealplans/MealPlanStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "ui/mealplans/AssignPlanDialog.h"
#include "ui/mealplans/MealPlanTableModel.h"
#include "ui/mealplans/PlanLabels.h"
#include "ui/widgets/SortableHeader.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/SegmentedControl.h"
#include "ui/widgets/Theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace sapor {
namespace {

// Dynamic property on each actions button that holds its plan id, so the click handler captures
// only the button and looks the plan up again when clicked.
const char* const kPlanIdProperty = "planId";

// Ties a PlanFilter to the value string the segmented control reports and to the translation key
// of its label.
struct FilterOption
{
    PlanFilter filter;
    const char* value;
    const char* labelKey;
};

// The order here is the order of the segments, and the constructor selects the "all" entry by its
// value.
const FilterOption kFilterOptions[] = {{PlanFilter::All, "all", "common.all"},
                                       {PlanFilter::Active, "active", "common.active"},
                                       {PlanFilter::Templates, "templates", "mealwright.templates"},
                                       {PlanFilter::Inactive, "inactive", "common.inactive"}};

// Any value not in the table falls back to All, so a stray value such as "archived" shows every
// plan.
PlanFilter filterOf(const QString& value)
{
    for (const FilterOption& option : kFilterOptions) {
        if (value == QLatin1String(option.value))
            return option.filter;
    }
    return PlanFilter::All;
}

// The plan table in the colours of the appearance.
QString tableStyle(const Palette& p)
{
    // The border colour %2 is used in three places, and the placeholders follow the order of the
    // arg() call below.
    return QStringLiteral(
               "QTableView { background: %1; border: 1px solid %2; border-radius: 12px; selection-background-color: %3;"
               " selection-color: %4; outline: none; }"
               "QTableView::item { padding: 0px 10px; border-bottom: 1px solid %2; }"
               "QTableView::item:focus { border: 2px solid %6; }"
               "QHeaderView::section { background: %5; color: %7; border: none; border-bottom: 1px solid %2;"
               " padding: 10px; font-weight: 600; }")
        .arg(p.surface.name(), p.border.name(), p.selection.name(), p.text.name(), p.surfaceAlt.name(), p.focus.name(),
             p.textMuted.name());
}

} // namespace

MealPlanListScreen::MealPlanListScreen(MealPlanScreenServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_title(new QLabel(this))
    , m_count(new QLabel(this))
    , m_filter(new SegmentedControl(this))
    , m_pages(new QStackedWidget(this))
    , m_table(new QTableView(m_pages))
    , m_empty(new EmptyState(m_pages))
    , m_model(new MealPlanTableModel(this))
    , m_proxy(new MealPlanTableProxy(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xxl, Space::xl, Space::xxl, Space::xl);
    layout->setSpacing(Space::lg);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    m_title->setProperty("role", "heading");
    m_count->setProperty("role", "muted");
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    auto* newPlan = new QPushButton(this);
    newPlan->setObjectName(QStringLiteral("newMealPlan"));
    newPlan->setProperty("variant", "primary");
    // The new-plan button and the empty state's action both go to the same route.
    connect(newPlan, &QPushButton::clicked, this, [this] { m_services.navigation.go(QStringLiteral("/meal-plans/new")); });
    header->addWidget(newPlan, 0, Qt::AlignTop);
    layout->addLayout(header);

    for (const FilterOption& option : kFilterOptions)
        m_filter->addOption(translate(QLatin1String(option.labelKey)), QLatin1String(option.value));
    // Set before the handler is connected, so this first choice does not run it.
    m_filter->setValue(QStringLiteral("all"));
    connect(m_filter, &SegmentedControl::valueChanged, this, [this](const QString& value) {
        m_proxy->setFilter(filterOf(value));
        refresh();
    });
    layout->addWidget(m_filter, 0, Qt::AlignLeft);

    m_proxy->setSourceModel(m_model);
    // Sorting compares the model's SORT_ROLE values rather than the shown text.
    m_proxy->setSortRole(MealPlanTableModel::SORT_ROLE);
    // Only these four columns take sort clicks; the others, Actions among them, stay unsortable.
    auto* sortHeader = new SortableHeader(
        {MealPlanTableModel::Name, MealPlanTableModel::Calories, MealPlanTableModel::Patient, MealPlanTableModel::Active},
        m_table);
    m_table->setHorizontalHeader(sortHeader);
    m_table->setModel(m_proxy);
    // Unsorted is column -1: the proxy then shows the screen's own order.
    connect(sortHeader, &SortableHeader::sortChanged, this, [this, sortHeader] {
        const std::optional<TableSort>& sort = sortHeader->sort();
        m_proxy->sort(sort ? sort->column : -1, sort ? sort->order : Qt::AscendingOrder);
    });
    // Name and Patient share the spare width, and the other columns keep their default size.
    m_table->horizontalHeader()->setSectionResizeMode(MealPlanTableModel::Name, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(MealPlanTableModel::Patient, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    // 48 px rows leave room for the 32 px high actions button.
    m_table->verticalHeader()->setDefaultSectionSize(48);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setFrameShape(QFrame::NoFrame);
    // Lets eventFilter open the current row from the keyboard.
    m_table->installEventFilter(this);
    // The stylesheet is rebuilt from the palette whenever the appearance changes.
    followAppearance(m_table, [this] { m_table->setStyleSheet(tableStyle(appearance().palette())); });
    // openRow ignores clicks in the Actions column, so using the menu button does not also open
    // the plan.
    connect(m_table, &QTableView::clicked, this, &MealPlanListScreen::openRow);
    // Cell widgets belong to rows; rows that appear get theirs.
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, [this] { installCellWidgets(); });
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { installCellWidgets(); });
    // All three signals run the same pass, and it only fills cells that still lack a widget.
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, [this] { installCellWidgets(); });
    m_pages->addWidget(m_table);

    m_empty->setIcon(QStringLiteral("clipboard"));
    connect(m_empty->action(), &QPushButton::clicked, this,
            [this] { m_services.navigation.go(QStringLiteral("/meal-plans/new")); });
    m_pages->addWidget(m_empty);
    layout->addWidget(m_pages, 1);

    // Any change in plans or patients rebuilds the model, because the table shows patient names
    // next to plans.
    connect(&m_services.plans, &MealPlanStore::changed, this, &MealPlanListScreen::refresh);
    connect(&m_services.patients, &PatientStore::changed, this, &MealPlanListScreen::refresh);
    // A session change may bring a newly signed-in user, whose data is then loaded.
    connect(&m_services.session, &ShellSession::changed, this, &MealPlanListScreen::loadOnceSignedIn);
    followLanguage(this, [this, newPlan] {
        newPlan->setText(translate(QStringLiteral("mealwright.newMealPlan")));
        retranslate();
    });
    // Covers a session that is already signed in when the screen is built.
    loadOnceSignedIn();
}

void MealPlanListScreen::retranslate()
{
    m_title->setText(translate(QStringLiteral("mealwright.mealPlans")));
    m_filter->setAccessibleName(translate(QStringLiteral("common.filter")));
    m_empty->setTitle(translate(QStringLiteral("mealwright.noMealPlans")));
    m_empty->setText(translate(QStringLiteral("mealwright.createFirstMealPlan")));
    m_empty->action()->setText(translate(QStringLiteral("mealwright.newMealPlan")));
    // Rebuilds the model so the count text uses the new language.
    refresh();
}

void MealPlanListScreen::loadOnceSignedIn()
{
    const SessionSnapshot session = m_services.session.snapshot();
    // Waits until the profile is loaded and there is a user id, and does nothing when that id has
    // already been loaded, so repeated session signals never reload the same user.
    if (!session.profileLoaded || session.userId.isEmpty() || session.userId == m_professionalId)
        return;
    // Stored before loading, so a failed load is not retried on the next session signal for the
    // same user.
    m_professionalId = session.userId;
    // Both loads share one try, so if the plan load throws, the patients are not loaded.
    try {
        m_services.plans.loadMealPlans(m_professionalId);
        m_services.patients.loadPatients(m_professionalId);
    } catch (const std::exception& failure) {
        qWarning().noquote() << "[mealPlans] could not read the plan list:" << failure.what();
        m_services.toasts.error(translate(QStringLiteral("errors.generic")));
    }
}

void MealPlanListScreen::refresh()
{
    const QList<MealPlanSummary>& plans = m_services.plans.state().mealPlans;
    m_model->setPlans(plans, patientNamesById(m_services.patients.state().patients));
    // The count stays hidden while the plans are still loading.
    m_count->setVisible(!m_services.plans.state().isLoading);
    m_count->setText(translate(QStringLiteral("count.mealPlans"), {.count = plans.size()}));
    // Uses the proxy's row count, so a filter with no matches shows the empty state even when
    // plans exist. The cast gives both branches one pointer type.
    m_pages->setCurrentWidget(m_proxy->rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_table);
}

void MealPlanListScreen::installCellWidgets()
{
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex index = m_proxy->index(row, MealPlanTableModel::Actions);
        const QModelIndex activeIndex = m_proxy->index(row, MealPlanTableModel::Active);
        // The proxy row is mapped to the source row to find the plan behind it.
        const MealPlanSummary& plan = m_model->plan(m_proxy->mapToSource(index).row());
        if (!m_table->indexWidget(activeIndex)) {
            auto* cell = new QWidget;
            auto* cellLayout = new QHBoxLayout(cell);
            cellLayout->setContentsMargins(Space::sm, 0, 0, 0);
            cellLayout->addWidget(new Badge(translate(plan.is_active ? QStringLiteral("status.active")
                                                                     : QStringLiteral("status.inactive")),
                                            plan.is_active ? BadgeTone::Success : BadgeTone::Neutral, cell),
                                  0, Qt::AlignVCenter);
            cellLayout->addStretch();
            m_table->setIndexWidget(activeIndex, cell);
        }
        // A row that already has its actions button keeps it.
        if (m_table->indexWidget(index))
            continue;
        auto* actionsCell = new QWidget;
        auto* actionsLayout = new QHBoxLayout(actionsCell);
        actionsLayout->setContentsMargins(0, 0, Space::sm, 0);
        actionsLayout->addStretch();
        auto* button = new QPushButton(QStringLiteral("•••"), actionsCell);
        button->setProperty("variant", "ghost");
        button->setFixedSize(44, 32);
        button->setStyleSheet(QStringLiteral("padding: 0px;"));
        actionsLayout->addWidget(button);
        // The plan id is read back from this property at click time.
        button->setProperty(kPlanIdProperty, plan.id);
        button->setAccessibleName(
            translate(QStringLiteral("planActions.menuLabel"), {.values = {{QStringLiteral("name"), plan.name}}}));
        button->setToolTip(button->accessibleName());
        connect(button, &QPushButton::clicked, this, [this, button] {
            // The menu is built from the current store on every click, and nothing opens when the
            // plan is no longer there.
            QMenu* menu = actionsMenu(button->property(kPlanIdProperty).toString());
            if (!menu)
                return;
            const QSize size = menu->sizeHint();
            // Aligns the menu's right edge with the button's right edge, just below it. For
            // example, a 44 px button and a 160 px menu put the menu at x = -116 relative to the
            // button.
            menu->popup(button->mapToGlobal(QPoint(button->width() - size.width(), button->height())));
        });
        m_table->setIndexWidget(index, actionsCell);
    }
}

QMenu* MealPlanListScreen::actionsMenu(const QString& planId)
{
    const QList<MealPlanSummary>& plans = m_services.plans.state().mealPlans;
    const auto found = std::find_if(plans.cbegin(), plans.cend(), [&](const auto& p) { return p.id == planId; });
    if (found == plans.cend())
        return nullptr;
    // Copied by value so the menu's lambdas do not point into the store's list, which can change
    // before an action runs.
    const MealPlanSummary plan = *found;
    auto* menu = new QMenu(this);
    // A new menu is built on each click, and this frees it once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(translate(QStringLiteral("planActions.duplicate")), this, [this, plan] {
        copyPlan(plan, "planActions.copyName", true, "planActions.duplicated");
    });
    // Assigning is offered only for plans that have no patient yet.
    if (!plan.client_id)
        menu->addAction(translate(QStringLiteral("planActions.assign")), this, [this, plan] { openAssign(plan); });
    // A template copy passes keepPatient false, so the copy has no patient.
    menu->addAction(translate(QStringLiteral("planActions.saveAsTemplate")), this, [this, plan] {
        copyPlan(plan, "planActions.templateName", false, "planActions.savedAsTemplate");
    });
    // The "tone" property marks the delete action for danger styling.
    QAction* remove = menu->addAction(translate(QStringLiteral("common.delete")), this, [this, plan] { confirmDelete(plan); });
    remove->setProperty("tone", "danger");
    return menu;
}

void MealPlanListScreen::openRow(const QModelIndex& index)
{
    // An invalid index, such as a table with no current cell, is ignored, as is the actions
    // column.
    if (!index.isValid() || index.column() == MealPlanTableModel::Actions)
        return;
    const MealPlanSummary& plan = m_model->plan(m_proxy->mapToSource(index).row());
    m_services.navigation.go(QStringLiteral("/meal-plans/") + plan.id);
}

void MealPlanListScreen::copyPlan(const MealPlanSummary& plan, const char* nameKey, bool keepPatient,
                                  const char* doneKey)
{
    // The copy's name comes from a translation that embeds the original plan's name.
    const QString name = translate(QLatin1String(nameKey), {.values = {{QStringLiteral("name"), plan.name}}});
    try {
        m_services.plans.copyMealPlan(plan.id, {m_professionalId, name, keepPatient ? plan.client_id : std::nullopt});
        m_services.toasts.success(translate(QLatin1String(doneKey)));
    } catch (const std::exception& failure) {
        qWarning().noquote() << "Failed to copy meal plan:" << failure.what();
        // The toast shows the store's own error message when it has one, and the generic message
        // otherwise.
        m_services.toasts.error(m_services.plans.state().error.value_or(translate(QStringLiteral("errors.generic"))));
    }
}

void MealPlanListScreen::confirmDelete(const MealPlanSummary& plan)
{
    // The id is copied so the confirm callback does not keep a reference to the caller's plan.
    const QString planId = plan.id;
    // The store is only changed after the user confirms in the danger dialog.
    ConfirmDialog::ask(this, translate(QStringLiteral("mealPlan.deletePlan")),
                       translate(QStringLiteral("mealPlan.deleteConfirm")), translate(QStringLiteral("common.delete")),
                       ConfirmTone::Danger, [this, planId] {
                           try {
                               m_services.plans.deleteMealPlan(planId);
                               m_services.toasts.success(translate(QStringLiteral("mealwright.mealPlanDeleted")));
                           } catch (const std::exception& failure) {
                               qWarning().noquote() << "Failed to delete meal plan:" << failure.what();
                               m_services.toasts.error(m_services.plans.state().error.value_or(
                                   translate(QStringLiteral("errors.generic"))));
                           }
                       });
}

void MealPlanListScreen::openAssign(const MealPlanSummary& plan)
{
    auto* dialog = new AssignPlanDialog(m_services.plans, m_services.toasts, plan, m_professionalId,
                                        m_services.patients.state().patients, this);
    // After an assignment, the plans are reloaded so the row shows its patient; a failed reload is
    // only logged.
    connect(dialog, &AssignPlanDialog::assigned, this, [this] {
        try {
            m_services.plans.loadMealPlans(m_professionalId);
        } catch (const std::exception& failure) {
            qWarning().noquote() << "Failed to reload plans:" << failure.what();
        }
    });
    dialog->open();
}

bool MealPlanListScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Events other than key presses pass through unchanged.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Only Return, Enter and Space on the table itself are handled here.
    if (watched != m_table || (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space))
        return QWidget::eventFilter(watched, event);
    // Opens the current cell's plan, with the same rules as a mouse click.
    openRow(m_table->currentIndex());
    // Consumes the key so the table does not act on it as well.
    return true;
}

} // namespace sapor
