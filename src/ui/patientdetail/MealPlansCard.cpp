/*
 * Shows a patient's meal plans in a sortable table, or an empty state when there are none, beneath
 * a title, a new-plan button and a template picker with an assign button. showPlans is the entry
 * point: it caches the plans, the templates and the id of the plan being toggled, rebuilds the
 * combo box only when the templates change, and calls showRows. showRows rebuilds every row in the
 * order the SortableHeader asks for. Each cell carries its plan id under planIdRole, so a click
 * maps back to its plan whatever the sort order. The card only emits signals; its owner acts on
 * them and calls showPlans again.
 */
#include "ui/patientdetail/MealPlansCard.h"

#include "i18n/Translator.h"
#include "ui/widgets/SortableHeader.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace sapor {
namespace {

// ColumnCount sizes the table; ToggleColumn holds the activate/deactivate buttons.
enum Column { NameColumn, CaloriesColumn, ActiveColumn, ToggleColumn, ColumnCount };

// Role under which every cell of a row stores that row's plan id, read back by the click handler.
constexpr int planIdRole = Qt::UserRole + 1;

// A read-only, selectable cell that carries its plan's id, so any column of a row can resolve the
// plan.
QTableWidgetItem* cell(const QString& text, const QString& planId)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(planIdRole, planId);
    return item;
}

// Puts a widget into a table cell, centred vertically at the left. The widget it replaces is
// hidden at once; the table deletes it later.
void setCellContent(QTableWidget* table, int row, int column, QWidget* child)
{
    // The holder supplies the side margins and the left alignment; the table takes it as the cell
    // widget.
    auto* holder = new QWidget(table);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(Space::sm, 0, Space::sm, 0);
    layout->addWidget(child, 0, Qt::AlignLeft | Qt::AlignVCenter);
    if (QWidget* replaced = table->cellWidget(row, column))
        replaced->hide();
    table->setCellWidget(row, column, holder);
}

} // namespace

MealPlansCard::MealPlansCard(QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_templates(new QComboBox(this))
    , m_assign(new QPushButton(this))
    , m_newPlan(new QPushButton(this))
    , m_body(new QStackedWidget(this))
    , m_empty(new EmptyState(m_body))
    , m_table(new QTableWidget(0, ColumnCount, m_body))
    , m_header(new SortableHeader({NameColumn, CaloriesColumn, ActiveColumn}, m_table))
{
    setObjectName(QStringLiteral("mealPlansCard"));
    setProperty("role", "card");
    m_title->setProperty("role", "title");
    m_title->setTextFormat(Qt::PlainText);
    m_templates->setObjectName(QStringLiteral("assignTemplate"));
    m_templates->setMinimumContentsLength(18);
    m_assign->setObjectName(QStringLiteral("assignPlan"));
    m_newPlan->setObjectName(QStringLiteral("newMealPlan"));
    m_newPlan->setProperty("variant", "primary");
    m_empty->setIcon(QStringLiteral("file-text"));
    // Installs the custom header, whose sort state decides the row order in showRows.
    m_table->setHorizontalHeader(m_header);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::StrongFocus);
    // Every column fits its contents except the name, which takes the width left over.
    m_header->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_table);

    auto* top = new QHBoxLayout;
    top->setSpacing(Space::sm);
    top->addWidget(m_title);
    top->addStretch(1);
    top->addWidget(m_newPlan);
    auto* assignment = new QHBoxLayout;
    assignment->setSpacing(Space::sm);
    assignment->addWidget(m_templates, 1);
    assignment->addWidget(m_assign);
    assignment->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->setSpacing(Space::sm);
    layout->addLayout(top);
    layout->addLayout(assignment);
    layout->addWidget(m_body);
    layout->addStretch(1);

    // Assign is enabled only while a real template is selected; the placeholder state carries no
    // data, so the id is empty.
    connect(m_templates, &QComboBox::currentIndexChanged, this,
            [this] { m_assign->setEnabled(!m_templates->currentData().toString().isEmpty()); });
    connect(m_assign, &QPushButton::clicked, this, [this] {
        const QString chosen = m_templates->currentData().toString();
        // Checked again at click time, so an empty template id is never emitted.
        if (!chosen.isEmpty())
            Q_EMIT assignRequested(chosen);
    });
    connect(m_newPlan, &QPushButton::clicked, this, &MealPlansCard::newPlanRequested);
    connect(m_empty->action(), &QPushButton::clicked, this, &MealPlansCard::newPlanRequested);
    // The id is read from the name column of the clicked row, so a click on any cell, or keyboard
    // activation, opens the same plan.
    const auto open = [this](const QModelIndex& index) {
        const QString planId = index.siblingAtColumn(NameColumn).data(planIdRole).toString();
        if (!planId.isEmpty())
            Q_EMIT planOpened(planId);
    };
    connect(m_table, &QTableWidget::clicked, this, open);
    connect(m_table, &QTableWidget::activated, this, open);
    // A new sort only reorders the cached plans; no data is requested.
    connect(m_header, &SortableHeader::sortChanged, this, &MealPlansCard::showRows);
    // The comparator is rebuilt for the new language because name sorting depends on it; showPlans
    // then reruns with the cached data so badges, buttons and the kcal text are retranslated.
    followLanguage(this, [this] {
        retranslate();
        m_comparator = SortComparator(appTranslator().currentLanguage());
        showPlans(m_plans, m_templateList, m_toggling);
    });
}

void MealPlansCard::retranslate()
{
    m_title->setText(translate(QStringLiteral("mealwright.mealPlans")));
    m_templates->setPlaceholderText(translate(QStringLiteral("mealwright.assignPlan")));
    m_templates->setAccessibleName(m_templates->placeholderText());
    m_assign->setText(translate(QStringLiteral("common.assign")));
    m_newPlan->setText(translate(QStringLiteral("mealwright.newMealPlan")));
    m_empty->setTitle(translate(QStringLiteral("mealwright.noMealPlans")));
    m_empty->setText(translate(QStringLiteral("mealwright.createFirstMealPlan")));
    m_empty->action()->setText(translate(QStringLiteral("mealwright.newMealPlan")));
    // The button column has no header text.
    m_table->setHorizontalHeaderLabels({translate(QStringLiteral("mealPlan.name")),
                                        translate(QStringLiteral("macros.calories")),
                                        translate(QStringLiteral("status.active")), QString()});
}

void MealPlansCard::showPlans(const QList<MealPlanSummary>& patientPlans, const QList<MealPlanSummary>& templates,
                              const std::optional<QString>& toggling)
{
    m_toggling = toggling;
    // The combo is rebuilt only when the templates differ or its count is out of step, so a
    // refresh with the same templates keeps the user's choice; after a rebuild the old choice is
    // found again by id, and if it is gone findData gives -1, which leaves the placeholder.
    if (templates != m_templateList || m_templates->count() != templates.size()) {
        m_templateList = templates;
        const QString chosen = m_templates->currentData().toString();
        m_templates->clear();
        for (const MealPlanSummary& plan : templates)
            m_templates->addItem(plan.name, plan.id);
        m_templates->setCurrentIndex(m_templates->findData(chosen));
    }
    // With no templates the picker and the assign button are hidden.
    const bool anyTemplate = !templates.isEmpty();
    m_templates->setVisible(anyTemplate);
    m_assign->setVisible(anyTemplate);
    // Recomputed on every call so the button matches the combo whether or not it was rebuilt.
    m_assign->setEnabled(!m_templates->currentData().toString().isEmpty());

    m_plans = patientPlans;
    // An empty plan list shows the empty state with its new-plan action instead of an empty table.
    m_body->setCurrentWidget(m_plans.isEmpty() ? static_cast<QWidget*>(m_empty) : m_table);
    showRows();
}

QVariant MealPlansCard::sortValue(int row, int column) const
{
    // row indexes m_plans in its stored order, not the table row.
    const MealPlanSummary& plan = m_plans[row];
    switch (column) {
    case NameColumn: return plan.name;
    // A plan without a calorie target yields an empty QVariant.
    case CaloriesColumn: return plan.target_calories ? QVariant(*plan.target_calories) : QVariant();
    // Active maps to 0 and inactive to 1, so an ascending sort lists active plans first.
    case ActiveColumn: return plan.is_active ? 0 : 1;
    default: return {};
    }
}

void MealPlansCard::showRows()
{
    // order[i] is the index in m_plans of the plan shown at table row i.
    const QList<int> order = sortedRows(int(m_plans.size()), m_header->sort(),
                                        [this](int row, int column) { return sortValue(row, column); }, m_comparator);
    const QString kcal = translate(QStringLiteral("macros.kcal"));
    // The row count is set to the plan count, and every row then gets fresh items and cell widgets
    // below.
    m_table->setRowCount(int(order.size()));
    for (int row = 0; row < order.size(); ++row) {
        const MealPlanSummary& plan = m_plans[order[row]];
        m_table->setItem(row, NameColumn, cell(plan.name, plan.id));
        m_table->setItem(row, CaloriesColumn,
                         cell(plan.target_calories ? QString::number(*plan.target_calories) + QLatin1Char(' ') + kcal
                                                   : QStringLiteral("-"),
                              plan.id));
        // An empty item lies under the badge so this cell still carries the plan id.
        m_table->setItem(row, ActiveColumn, cell(QString(), plan.id));
        setCellContent(m_table, row, ActiveColumn,
                       new Badge(translate(plan.is_active ? QStringLiteral("status.active") : QStringLiteral("status.inactive")),
                                 plan.is_active ? BadgeTone::Success : BadgeTone::Neutral));
        auto* toggle = new QPushButton(translate(plan.is_active ? QStringLiteral("mealwright.deactivatePlan")
                                                                : QStringLiteral("mealwright.activatePlan")));
        toggle->setObjectName(QStringLiteral("togglePlan"));
        // While any toggle is running, every toggle button is disabled, and the plan being toggled
        // gets an ellipsis after its label.
        toggle->setEnabled(!m_toggling);
        if (m_toggling == plan.id)
            toggle->setText(toggle->text() + QStringLiteral("…"));
        // Copied by value because the lambda outlives this loop, and m_plans can be replaced
        // before the button is clicked.
        const QString planId = plan.id;
        const bool isActive = plan.is_active;
        // isActive is the plan's state when the row was built, so the receiver knows whether to
        // deactivate or to activate.
        connect(toggle, &QPushButton::clicked, this, [this, planId, isActive] { Q_EMIT toggleRequested(planId, isActive); });
        m_table->setItem(row, ToggleColumn, cell(QString(), plan.id));
        setCellContent(m_table, row, ToggleColumn, toggle);
    }
    // A fixed 40-pixel row height makes the height below exact.
    m_table->verticalHeader()->setDefaultSectionSize(40);
    // The table is as tall as header, frame and all rows, so it never scrolls on its own; for
    // example 3 plans add 120 px to the header height and twice the frame width.
    m_table->setFixedHeight(m_header->height() + 2 * m_table->frameWidth() + m_table->verticalHeader()->length());
}

} // namespace sapor
