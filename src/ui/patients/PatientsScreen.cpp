/*
 * Shows the nutritionist's patients: a header with a count and an add button, optional pending
 * invitations, a search field with a status filter, and a stacked body. The body switches between
 * a loading skeleton, an empty state, a no-results state and the table. Patients come from
 * PatientStore and activity from PatientActivityStore. onPatientsChanged requests activity for the
 * listed patients whenever their ids change, and refreshRows rebuilds rows, attention reasons and
 * triage order, then filters and searches them before handing them to PatientTableModel. Custom
 * delegates paint the name and status cells, and clicking or activating a row navigates to the
 * patient's page.
 */
#include "ui/patients/PatientsScreen.h"

#include "core/Clock.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "ui/patients/PatientDisplay.h"
#include "ui/patients/PatientTableModel.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/SegmentedControl.h"
#include "ui/widgets/TextField.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Filter values: kActive and kInactive are compared directly with patient.status, and kAll turns
// status filtering off.
const QString kAll = QStringLiteral("all");
const QString kActive = QStringLiteral("active");
const QString kInactive = QStringLiteral("inactive");
// Shared by table rows, both delegates' size hints and the skeleton blocks, which use it minus 8.
constexpr int kRowHeight = 56;

// The cell's background (selection, hover) without its text.
void paintCellBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Copies the option and strips its display text so the style paints only the selection and
    // hover background; the delegates draw their own content on top.
    QStyleOptionViewItem background = option;
    background.index = index;
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    background.text.clear();
    const QWidget* widget = option.widget;
    // Falls back to the application style when the option carries no widget.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
}

// A rounded badge in a tone colour over a soft tint of it.
void paintPill(QPainter* painter, const QRect& pill, const QString& text, const QColor& tone, const QFont& font)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor soft = tone;
    // An alpha of 36 out of 255 gives a faint tint of the tone behind the text.
    soft.setAlpha(36);
    painter->setPen(Qt::NoPen);
    painter->setBrush(soft);
    // A radius of half the height gives fully rounded ends.
    painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    painter->setFont(font);
    painter->setPen(tone);
    painter->drawText(pill, Qt::AlignCenter, text);
    painter->restore();
}

// The status cell: a badge, success for active, warning for pending, neutral otherwise.
class StatusDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        paintCellBackground(painter, option, index);
        const Palette& palette = appearance().palette();
        const QString status = index.data(PatientTableModel::StatusRole).toString();
        // The tone comes from the raw status, while the text comes from the translated display
        // role.
        const QColor tone = status == QLatin1String("active")    ? palette.success
                          : status == QLatin1String("pending") ? palette.warning
                                                                 : palette.textMuted;
        QFont font = option.font;
        font.setPixelSize(12);
        font.setBold(true);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QFontMetrics metrics(font);
        // The pill is the font height plus 4 tall and the text width plus 16 wide (8 on each
        // side). It sits 8 from the cell's left edge, centred vertically.
        const int height = metrics.height() + 4;
        paintPill(painter,
                  QRect(option.rect.left() + 8, option.rect.center().y() - height / 2, metrics.horizontalAdvance(text) + 16,
                        height),
                  text, tone, font);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // 24 more than the default width leaves room for the pill's padding and offset. The height
        // is fixed to the row height.
        return {size.width() + 24, kRowHeight};
    }
};

// %2 is used for both the frame and the row separators; %3 and %4 colour both the view's selection
// and selected items.
QString tableStyle(const Palette& p)
{
    return QStringLiteral(
               "QTableView { background: %1; border: 1px solid %2; border-radius: 12px; selection-background-color: %3;"
               " selection-color: %4; outline: none; }"
               "QTableView::item { border-bottom: 1px solid %2; padding-left: 8px; }"
               "QTableView::item:selected { background: %3; color: %4; }"
               "QHeaderView::section { background: %1; color: %5; border: none; border-bottom: 1px solid %2;"
               " padding: 8px; font-size: 12px; font-weight: 700; }")
        .arg(p.surface.name(), p.border.name(), p.selection.name(), p.text.name(), p.textMuted.name());
}

// The name cell: avatar, name, attention badge, and the e-mail below. Everything is drawn as
// plain text.
class NameDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        paintCellBackground(painter, option, index);
        const Palette& palette = appearance().palette();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Insets the content 8 units on each side.
        const QRect cell = option.rect.adjusted(8, 0, -8, 0);
        const int diameter = 32;
        const QRect avatar(cell.left(), cell.center().y() - diameter / 2, diameter, diameter);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.selection);
        painter->drawEllipse(avatar);
        const QString initial = index.data(PatientTableModel::AvatarRole).toString().trimmed();
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(palette.primary);
        // Same rule as Avatar: the first letter upper-cased, or "?" when there is no text.
        painter->drawText(avatar, Qt::AlignCenter, initial.isEmpty() ? QStringLiteral("?") : initial.left(1).toUpper());

        const int textLeft = avatar.right() + 10;
        const QFontMetrics boldMetrics(bold);
        const QString email = index.data(PatientTableModel::EmailRole).toString();
        // Without an e-mail the name is centred vertically; with one, the name starts 9 from the
        // top and the e-mail goes under it.
        const int nameTop = email.isEmpty() ? cell.center().y() - boldMetrics.height() / 2 : cell.top() + 9;
        const QString badge = index.data(PatientTableModel::BadgeRole).toString();
        QFont small = option.font;
        small.setPixelSize(12);
        const QFontMetrics smallMetrics(small);
        const int badgeWidth = badge.isEmpty() ? 0 : smallMetrics.horizontalAdvance(badge) + 16;
        // The badge and its 8-unit gap are taken off the name's room, clamped at 0 for very narrow
        // cells.
        const int nameSpace = std::max(0, cell.right() - textLeft - (badgeWidth ? badgeWidth + 8 : 0));
        const QString name = boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameSpace);
        painter->setPen(palette.text);
        painter->drawText(QRect(textLeft, nameTop, nameSpace, boldMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        // The badge is placed after the elided name's own width, so it follows short names closely
        // instead of sitting at the cell's far edge.
        if (!badge.isEmpty())
            paintPill(painter, QRect(textLeft + boldMetrics.horizontalAdvance(name) + 8, nameTop + 1, badgeWidth,
                                     boldMetrics.height() - 2),
                      badge, palette.warning, small);
        if (!email.isEmpty()) {
            painter->setFont(small);
            painter->setPen(palette.textMuted);
            // The e-mail may use the full text width, since nothing sits beside it.
            const QString elided = smallMetrics.elidedText(email, Qt::ElideRight, std::max(0, cell.right() - textLeft));
            painter->drawText(QRect(textLeft, nameTop + boldMetrics.height() + 2, cell.right() - textLeft,
                                    smallMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, elided);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QFont bold = option.font;
        bold.setBold(true);
        QFont small = option.font;
        small.setPixelSize(12);
        const QString badge = index.data(PatientTableModel::BadgeRole).toString();
        const int nameWidth = QFontMetrics(bold).horizontalAdvance(index.data(Qt::DisplayRole).toString())
            + (badge.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(badge) + 24);
        const int emailWidth = QFontMetrics(small).horizontalAdvance(index.data(PatientTableModel::EmailRole).toString());
        // Avatar and gaps, then the wider of the two lines; very long names are cut with an ellipsis.
        return {std::min(8 + 32 + 10 + std::max(nameWidth, emailWidth) + 16, 360), kRowHeight};
    }};

// The pending invitations above the table: as tall as they are, up to a third of the screen's
// height, then they scroll, so the patient table always keeps its room.
class InvitationsArea final : public QScrollArea
{
public:
    // Filters events of both the invitations widget and the screen, since either can change the
    // height to ask for.
    InvitationsArea(QWidget* invitations, QWidget* screen) : QScrollArea(screen), m_screen(screen)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The Maximum vertical policy keeps the area from growing past its size hint.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        setWidget(invitations);
        invitations->installEventFilter(this);
        m_screen->installEventFilter(this);
    }

    QSize sizeHint() const override
    {
        const int content = widget()->sizeHint().height();
        // For example, 500 units of invitations on a 900-tall screen give a 300 hint, and the rest
        // scrolls.
        return {widget()->sizeHint().width(), std::min(content, m_screen->height() / 3)};
    }
    // A minimum equal to the hint keeps the layout from squeezing the invitations below that
    // height.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The invitations changed what they show, or the screen its height: the room to ask for.
        if ((watched == widget() && event->type() == QEvent::LayoutRequest)
            || (watched == m_screen && event->type() == QEvent::Resize))
            updateGeometry();
        // Events are passed on, not consumed.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    QWidget* m_screen;
};

bool matchesSearch(const PatientEntry& patient, const QString& search)
{
    // A blank or whitespace-only search matches every patient.
    if (search.trimmed().isEmpty())
        return true;
    // The texts as the table shows them, so what the nutritionist reads is what matches.
    const QString needle = search.trimmed();
    // The full name is matched as given, and the e-mail is checked separately, so a search can hit
    // either one.
    const QString fullName = patient.profile ? singleLineText(patient.profile->full_name.value_or(QString())) : QString();
    return fullName.contains(needle, Qt::CaseInsensitive) || patientEmail(patient).contains(needle, Qt::CaseInsensitive);
}

} // namespace

PatientsScreen::PatientsScreen(PatientsScreenServices services, QString userId, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_userId(std::move(userId))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xxl, Space::xl, Space::xxl, Space::xl);
    layout->setSpacing(Space::lg);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = plainLabel({}, "heading", this);
    m_count = plainLabel({}, "muted", this);
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    m_addPatient = new QPushButton(this);
    setStyleProperty(m_addPatient, "variant", QStringLiteral("primary"));
    // Both this button and the empty state's action open the invite dialog through the services.
    connect(m_addPatient, &QPushButton::clicked, this, [this] { m_services.openInviteDialog(this); });
    header->addLayout(titles, 1);
    header->addWidget(m_addPatient, 0, Qt::AlignTop);
    layout->addLayout(header);

    // The invitations area is optional: it is skipped when there is no factory or the factory
    // returns null.
    if (m_services.makeInvitations) {
        if (QWidget* invitations = m_services.makeInvitations(this))
            layout->addWidget(new InvitationsArea(invitations, this));
    }

    auto* tools = new QHBoxLayout;
    tools->setSpacing(Space::md);
    m_search = new TextField(this);
    m_search->setLeadingIcon(QStringLiteral("search"));
    m_filter = new SegmentedControl(this);
    QPushButton* allOption = m_filter->addOption({}, kAll);
    QPushButton* activeOption = m_filter->addOption({}, kActive);
    QPushButton* inactiveOption = m_filter->addOption({}, kInactive);
    // The filter starts at "all", so nothing is hidden by status at first.
    m_filter->setValue(kAll);
    tools->addWidget(m_search, 1);
    tools->addWidget(m_filter, 0, Qt::AlignBottom);
    layout->addLayout(tools);

    m_body = new QStackedWidget(this);
    m_skeleton = new QWidget(m_body);
    auto* skeletonLayout = new QVBoxLayout(m_skeleton);
    skeletonLayout->setContentsMargins(0, 0, 0, 0);
    // Five placeholder rows stand in for the table while patients load.
    for (int row = 0; row < 5; ++row)
        skeletonLayout->addWidget(new SkeletonBlock(kRowHeight - 8, m_skeleton));
    skeletonLayout->addStretch(1);
    m_empty = new EmptyState(m_body);
    m_empty->setIcon(QStringLiteral("users"));
    connect(m_empty->action(), &QPushButton::clicked, this, [this] { m_services.openInviteDialog(this); });
    m_noResults = new EmptyState(m_body);
    m_noResults->setIcon(QStringLiteral("search"));
    m_table = new QTableView(m_body);
    // The model is parented to the table, so it is destroyed with it.
    m_model = new PatientTableModel(m_table);
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(PatientTableModel::Name, new NameDelegate(m_table));
    m_table->setItemDelegateForColumn(PatientTableModel::Status, new StatusDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setFocusPolicy(Qt::StrongFocus);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->horizontalHeader()->setSectionsClickable(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Columns fit their contents, the last one stretches to fill the width, and no column gets
    // narrower than 80.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setMinimumSectionSize(80);
    // The sort indicator is shown only while the model has a sort, so a third click on the same
    // column hides it again.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_model->cycleSort(column);
        const auto sort = m_model->sortState();
        m_table->horizontalHeader()->setSortIndicatorShown(sort.has_value());
        if (sort)
            m_table->horizontalHeader()->setSortIndicator(sort->first, sort->second);
    });
    // Clicks and keyboard activation both open the patient. The index row is a view row, and
    // openRow maps it through the model.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    m_body->addWidget(m_skeleton);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_noResults);
    m_body->addWidget(m_table);
    layout->addWidget(m_body, 1);

    // Search edits, filter changes and new activity only re-filter rows. Patient changes go
    // through onPatientsChanged, which may also request activity.
    connect(m_search, &TextField::edited, this, &PatientsScreen::refreshRows);
    connect(m_filter, &SegmentedControl::valueChanged, this, &PatientsScreen::refreshRows);
    connect(&m_services.patients, &PatientStore::changed, this, &PatientsScreen::onPatientsChanged);
    connect(&m_services.activity, &PatientActivityStore::changed, this, &PatientsScreen::refreshRows);
    followAppearance(this, [this] { m_table->setStyleSheet(tableStyle(appearance().palette())); });
    // Every text on the screen is reset here. The model is retranslated before refreshRows so the
    // comparator and status texts follow the new language.
    followLanguage(this, [this, allOption, activeOption, inactiveOption] {
        m_title->setText(translate(QStringLiteral("mealwright.myPatients")));
        m_addPatient->setText(translate(QStringLiteral("mealwright.addPatient")));
        m_search->setPlaceholder(translate(QStringLiteral("search.placeholder")));
        m_search->input()->setAccessibleName(translate(QStringLiteral("search.placeholder")));
        m_filter->setAccessibleName(translate(QStringLiteral("common.filter")));
        allOption->setText(translate(QStringLiteral("common.all")));
        activeOption->setText(translate(QStringLiteral("common.active")));
        inactiveOption->setText(translate(QStringLiteral("common.inactive")));
        m_empty->setTitle(translate(QStringLiteral("mealwright.noPatients")));
        m_empty->setText(translate(QStringLiteral("mealwright.invitePatient")));
        m_empty->action()->setText(translate(QStringLiteral("mealwright.addPatient")));
        m_empty->action()->show();
        m_noResults->setTitle(translate(QStringLiteral("search.noResults")));
        // Retranslating before refreshRows means setRows sorts with the new comparator.
        m_model->retranslate();
        refreshRows();
    });
    // load comes after all connections, so the store's changed signal reaches onPatientsChanged.
    load();
}

PatientsScreen::Body PatientsScreen::body() const
{
    // Any current widget other than the three state pages counts as the table.
    QWidget* current = m_body->currentWidget();
    if (current == m_skeleton)
        return Body::Loading;
    if (current == m_empty)
        return Body::Empty;
    if (current == m_noResults)
        return Body::NoResults;
    return Body::Table;
}

void PatientsScreen::load()
{
    // Without a user id nothing is requested, and the body stays on its first page, the skeleton.
    if (m_userId.isEmpty())
        return;
    try {
        // A failure leaves the list as it was; the exception is swallowed here.
        m_services.patients.loadPatients(m_userId);
    } catch (const std::exception&) {
        // The list stays as it was; this screen does not show the store's error.
    }
}

void PatientsScreen::onPatientsChanged()
{
    // Activity is requested only after the patient list has finished loading.
    if (!m_services.patients.state().isLoading) {
        QStringList ids;
        for (const PatientEntry& patient : m_services.patients.state().patients) {
            // Pending patients are never listed, so no activity is asked for them.
            if (patient.status != QLatin1String("pending"))
                ids.append(patient.client_id);
        }
        // Activity is reloaded on the first finished load, or when the ids differ, including in
        // their order. Repeated signals with the same ids do not request it again.
        if (!m_activityRequested || ids != m_listedIds) {
            m_listedIds = ids;
            m_activityRequested = true;
            m_services.activity.load(ids);
        }
    }
    // Rows are refreshed even while loading, so the skeleton shows.
    refreshRows();
}

void PatientsScreen::refreshRows()
{
    const PatientStore::State& state = m_services.patients.state();
    const PatientActivityStore::State& activity = m_services.activity.state();
    const QDateTime now = appClock().now();

    QList<PatientRow> listed;
    QList<std::optional<AttentionSubject>> subjects;
    for (const PatientEntry& patient : state.patients) {
        if (patient.status == QLatin1String("pending"))
            continue;
        // A row's snapshot and reasons stay empty until the activity store has an entry for that
        // client.
        PatientRow row{patient, std::nullopt, {}};
        std::optional<AttentionSubject> subject;
        if (activity.byClient.contains(patient.client_id)) {
            row.snapshot = activity.byClient.value(patient.client_id);
            subject = attentionSubjectOf(patient, *row.snapshot);
            row.reasons = attentionReasons(*subject, now);
        }
        listed.append(row);
        // subjects stays parallel to listed, so the indices from patientListOrder address listed
        // directly.
        subjects.append(subject);
    }

    // The count covers all non-pending patients, before the filter and the search.
    m_count->setText(translate(QStringLiteral("count.patients"), {.count = listed.size()}));
    m_count->setVisible(!state.isLoading);
    if (state.isLoading) {
        m_body->setCurrentWidget(m_skeleton);
        return;
    }
    if (listed.isEmpty()) {
        m_body->setCurrentWidget(m_empty);
        return;
    }

    const QString status = m_filter->value();
    const QString search = m_search->text();
    QList<PatientRow> rows;
    // patientListOrder gives indices into listed in triage order. The filter and search keep that
    // order, and it becomes the model's unsorted order.
    for (int index : patientListOrder(subjects, now)) {
        const PatientRow& row = listed[index];
        // The selected filter value must equal the patient's status exactly.
        if (status != kAll && row.patient.status != status)
            continue;
        if (matchesSearch(row.patient, search))
            rows.append(row);
    }
    if (rows.isEmpty()) {
        m_body->setCurrentWidget(m_noResults);
        return;
    }
    // The same now is passed on, so the table's day counts agree with the attention reasons
    // computed here.
    m_model->setRows(std::move(rows), now);
    m_body->setCurrentWidget(m_table);
}

void PatientsScreen::openRow(int row)
{
    // Rejects -1 and any row beyond the model's current rows.
    if (row >= 0 && row < m_model->rowCount())
        m_services.navigate(QStringLiteral("/patients/") + m_model->row(row).patient.client_id);
}

} // namespace sapor
