/*
 * An overlay that lets the user search patients, meal plans and fixed actions and jump to one.
 * open loads items from the source plus searchActions. Each text change runs filterSearchItems,
 * and refresh rebuilds the list with a non-selectable heading per category and rows that carry
 * their index in the filtered list. The event filter catches keys typed in the field to move
 * between selectable rows, open the current one or close. selected maps the current row back
 * through the same filter, and openSelected asks Navigation, which consults the unsaved-changes
 * guard.
 */
#include "ui/shell/SearchPalette.h"

#include "i18n/Translator.h"
#include "ui/shell/Navigation.h"
#include "ui/widgets/Appearance.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Rows store their index in the filtered list under this role. Headings have no such data, which
// is how every handler tells the two apart.
constexpr int ITEM_INDEX_ROLE = Qt::UserRole + 1;
constexpr int BOX_WIDTH = 600;

QString groupTitleKey(SearchItem::Category category)
{
    switch (category) {
    case SearchItem::Category::Patients:
        return QStringLiteral("search.patients");
    case SearchItem::Category::MealPlans:
        return QStringLiteral("search.mealPlans");
    case SearchItem::Category::Actions:
        break;
    }
    // Actions, and any value outside the enum, end here.
    return QStringLiteral("search.actions");
}

} // namespace

QList<SearchItem> searchActions()
{
    using C = SearchItem::Category;
    // Labels are translated at call time, so each open uses the current language.
    return {
        {QStringLiteral("action-new-plan"), translate(QStringLiteral("mealwright.newMealPlan")), {}, C::Actions, QStringLiteral("/meal-plans/new")},
        {QStringLiteral("action-patients"), translate(QStringLiteral("mealwright.patients")), {}, C::Actions, QStringLiteral("/patients")},
        {QStringLiteral("action-meal-plans"), translate(QStringLiteral("mealwright.mealPlans")), {}, C::Actions, QStringLiteral("/meal-plans")},
        {QStringLiteral("action-foods"), translate(QStringLiteral("mealwright.foods")), {}, C::Actions, QStringLiteral("/foods")},
        {QStringLiteral("action-settings"), translate(QStringLiteral("settings.title")), {}, C::Actions, QStringLiteral("/settings")},
    };
}

QList<SearchItem> filterSearchItems(const QList<SearchItem>& items, const QString& query)
{
    // The needle is lowered but not trimmed, so "Fo" matches "Foods", while a whitespace-only
    // query shows everything.
    const QString needle = query.toLower();
    const bool blank = query.trimmed().isEmpty();
    QList<SearchItem> grouped;
    // The output is grouped in this fixed category order whatever the input order, and the input
    // order is kept within a group. An action followed by a patient comes back as the patient,
    // then the action.
    for (const auto category : {SearchItem::Category::Patients, SearchItem::Category::MealPlans, SearchItem::Category::Actions}) {
        for (const SearchItem& item : items) {
            if (item.category != category)
                continue;
            if (blank || item.label.toLower().contains(needle) || item.description.toLower().contains(needle))
                grouped << item;
        }
    }
    return grouped;
}

SearchPalette::SearchPalette(SearchSource source, Navigation& navigation, QWidget* parent)
    : QFrame(parent)
    , m_source(std::move(source))
    , m_navigation(navigation)
    , m_box(new QFrame(this))
    , m_field(new QLineEdit(m_box))
    , m_clear(new QToolButton(m_box))
    , m_escHint(new QLabel(QStringLiteral("ESC"), m_box))
    , m_results(new QListWidget(m_box))
    , m_empty(new QLabel(m_box))
{
    setObjectName(QStringLiteral("searchPalette"));
    setProperty("role", "overlay");
    m_box->setProperty("role", "dialog");
    m_box->setFixedWidth(BOX_WIDTH);

    auto* outer = new QVBoxLayout(this);
    // The top margin of 96 places the box near the top of the overlay.
    outer->setContentsMargins(Space::xl, 96, Space::xl, Space::xl);
    outer->addWidget(m_box, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch();

    auto* layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(Space::sm, Space::xs, Space::sm, Space::sm);
    layout->setSpacing(Space::xs);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(Space::xs);
    auto* searchIcon = new QLabel(m_box);
    m_field->setProperty("role", "paletteSearch");
    // The field is watched so that arrow, Return, Escape and Tab keys are handled here before the
    // line edit sees them.
    m_field->installEventFilter(this);
    m_escHint->setProperty("role", "caption");
    fieldRow->addWidget(searchIcon);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_clear);
    fieldRow->addWidget(m_escHint);
    layout->addLayout(fieldRow);
    // The list never takes focus, so typing always goes to the field while the filter steers the
    // selection.
    m_results->setFocusPolicy(Qt::NoFocus);
    m_results->setMinimumHeight(80);
    m_results->setMaximumHeight(420);
    layout->addWidget(m_results);
    m_empty->setProperty("role", "muted");
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(64);
    layout->addWidget(m_empty);

    connect(m_field, &QLineEdit::textChanged, this, &SearchPalette::refresh);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_field->clear();
        m_field->setFocus();
    });
    connect(m_results, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Clicks on headings do nothing.
        if (item->data(ITEM_INDEX_ROLE).isValid()) {
            m_results->setCurrentItem(item);
            openSelected();
        }
    });
    followLanguage(this, [this] {
        m_field->setPlaceholderText(translate(QStringLiteral("search.placeholder")));
        m_field->setAccessibleName(m_field->placeholderText());
        m_clear->setToolTip(translate(QStringLiteral("common.clearField")));
        m_clear->setAccessibleName(m_clear->toolTip());
        m_empty->setText(translate(QStringLiteral("search.noResults")));
    });
    followAppearance(this, [this, searchIcon] {
        const Palette& palette = appearance().palette();
        searchIcon->setPixmap(themedIcon(QStringLiteral("search"), palette.textMuted).pixmap(20, 20));
        m_clear->setIcon(themedIcon(QStringLiteral("close"), palette.textMuted));
    });
    // The parent is watched for resizes and must not be null here.
    parent->installEventFilter(this);
    hide();
}

void SearchPalette::open()
{
    // Items are reloaded each time the palette opens; without a source only the actions appear.
    m_items = m_source ? m_source() : QList<SearchItem>();
    m_items += searchActions();
    m_field->clear();
    // Clearing an already empty field emits no textChanged, so refresh is called explicitly.
    refresh();
    fitToParent();
    show();
    raise();
    m_field->setFocus();
}

void SearchPalette::close()
{
    hide();
}

std::optional<SearchItem> SearchPalette::selected() const
{
    const QListWidgetItem* item = m_results->currentItem();
    if (!item || !item->data(ITEM_INDEX_ROLE).isValid())
        return std::nullopt;
    // The stored index only fits the items and text of the last refresh, which is why the filter
    // is run again with the current text.
    return filterSearchItems(m_items, m_field->text()).value(item->data(ITEM_INDEX_ROLE).toInt());
}

void SearchPalette::refresh()
{
    m_clear->setVisible(!m_field->text().isEmpty());
    m_results->clear();
    const QList<SearchItem> shown = filterSearchItems(m_items, m_field->text());
    std::optional<SearchItem::Category> group;
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < shown.size(); ++i) {
        const SearchItem& item = shown.at(i);
        // Filtered items arrive grouped, so one heading is added per non-empty category. Two
        // patients and five actions give nine rows (heading, two patients, heading, five actions),
        // with indexes 0 to 6 on the item rows.
        if (group != item.category) {
            group = item.category;
            auto* heading = new QListWidgetItem(translate(groupTitleKey(item.category)), m_results);
            heading->setFlags(Qt::NoItemFlags);
            QFont font = heading->font();
            font.setBold(true);
            font.setPixelSize(12);
            heading->setFont(font);
            heading->setForeground(appearance().palette().textMuted);
        }
        const QString text = item.description.isEmpty() ? item.label : item.label + QStringLiteral("  ·  ") + item.description;
        auto* row = new QListWidgetItem(text, m_results);
        row->setData(ITEM_INDEX_ROLE, i);
        if (!first)
            first = row;
    }
    m_results->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
    // The first item row, not its heading, starts selected.
    if (first)
        m_results->setCurrentItem(first);
    // The box is resized to fit the rows now shown.
    m_box->adjustSize();
}

void SearchPalette::moveSelection(int step)
{
    int row = m_results->currentRow();
    // The scan moves in the step direction, skips headings and stops at either end without
    // wrapping. With rows heading, patient, heading, action, down from the patient lands on the
    // action; up from the patient finds only the heading and stays put.
    for (int next = row + step; next >= 0 && next < m_results->count(); next += step) {
        if (m_results->item(next)->data(ITEM_INDEX_ROLE).isValid()) {
            row = next;
            break;
        }
    }
    // With an empty list the current row is -1 and nothing changes.
    if (row >= 0) {
        m_results->setCurrentRow(row);
        m_results->scrollToItem(m_results->item(row));
    }
}

void SearchPalette::openSelected()
{
    const std::optional<SearchItem> item = selected();
    if (!item)
        return;
    // The palette closes even when the guard holds the navigation.
    m_navigation.go(item->route);
    close();
}

bool SearchPalette::eventFilter(QObject* watched, QEvent* event)
{
    // Resizes of the parent refit the overlay only while it is visible, since open fits it anyway.
    if (watched == parent() && event->type() == QEvent::Resize && isVisible())
        fitToParent();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down:
            moveSelection(1);
            return true;
        case Qt::Key_Up:
            moveSelection(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            openSelected();
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return true; // the focus stays in the palette

        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SearchPalette::mousePressEvent(QMouseEvent* event)
{
    // The press position and the box geometry are both in palette coordinates. A press on the
    // overlay outside the box closes the palette; a press inside it does nothing here.
    if (!m_box->geometry().contains(event->position().toPoint()))
        close();
}

void SearchPalette::fitToParent()
{
    // The overlay covers the whole rect of its parent.
    if (auto* host = parentWidget())
        setGeometry(host->rect());
}

} // namespace sapor
