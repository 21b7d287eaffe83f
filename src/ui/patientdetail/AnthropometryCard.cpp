/*
 * Shows a patient's anthropometry: controls for the default formula, goal, sex and birth date, and
 * a sortable table of measurements. The table swaps with a loading skeleton or an empty state. The
 * card holds no store: user choices go out as signals, and data comes in through showPatient and
 * showHistory. showHistory keeps its list in m_history. showRows rebuilds every table row from
 * that list, in the order sortedRows gives for the header's sort, whenever the history, the sort
 * or the language changes.
 */
#include "ui/patientdetail/AnthropometryCard.h"

#include "core/Clock.h"
#include "domain/anthropometry/Formula.h"
#include "domain/patients/MetricFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/SortableHeader.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/Theme.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace sapor {

namespace {

// The date edit's stand-in for "no date of birth".
const QDate noBirthDate(1900, 1, 1);

// This is the column order of the table and of sortValue's switch. ActionsColumn holds the delete
// button, and ColumnCount sizes the table.
enum Column { MeasuredAtColumn, WeightColumn, BodyFatColumn, MuscleColumn, SumColumn, FormulaColumn, WaistColumn, ActionsColumn, ColumnCount };

// An empty key shows as "-", and a key without a catalogue entry shows as the key itself.
QString formulaLabel(const QString& key)
{
    if (key.isEmpty())
        return QStringLiteral("-");
    return translate(QStringLiteral("anthropometry.formulas.") + key, {.defaultText = key});
}

QTableWidgetItem* cell(const QString& text, bool number)
{
    auto* item = new QTableWidgetItem(text);
    // Cells are only enabled, so they can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

std::optional<double> bodyFatOf(const MeasurementRecord& record)
{
    // Adipose mass percent is used when present, and body fat percent is the fallback.
    return record.adipose_mass_pct ? record.adipose_mass_pct : record.body_fat_pct;
}

QDateTime measuredAt(const MeasurementRecord& record)
{
    // Text that doesn't parse as ISO gives an invalid QDateTime, which sortValue turns into an
    // empty value.
    return QDateTime::fromString(record.measured_at, Qt::ISODateWithMs);
}

QVariant number(const std::optional<double>& value)
{
    // An absent value becomes a null QVariant, and sortedRows decides where those rows go.
    return value ? QVariant(*value) : QVariant();
}

// All six folds must be present; one missing gives no sum rather than a partial one. For example,
// folds of 10, 12, 8, 20, 15 and 9 mm sum to 74.
std::optional<double> sumOfSixSites(const MeasurementRecord& record)
{
    double sum = 0;
    for (const auto& fold : {record.triceps_mm, record.subscapular_mm, record.supraespinal_mm, record.abdominal_mm,
                             record.thigh_mm, record.calf_mm}) {
        if (!fold)
            return std::nullopt;
        sum += *fold;
    }
    return sum;
}

QString withSuffix(std::optional<double> value, MetricKind kind, const QString& suffix)
{
    const QString text = formatMetric(value, kind, appTranslator().currentLanguage());
    // The suffix is added only to a present value, so a missing one shows formatMetric's text
    // alone.
    return value ? text + suffix : text;
}

} // namespace

AnthropometryCard::AnthropometryCard(QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_formula(new QComboBox(this))
    , m_goal(new QComboBox(this))
    , m_sex(new QComboBox(this))
    , m_birthDate(new QDateEdit(this))
    , m_print(new QPushButton(this))
    , m_hint(new QLabel(this))
    , m_add(new QPushButton(this))
    , m_body(new QStackedWidget(this))
    , m_skeleton(new QWidget(m_body))
    , m_empty(new EmptyState(m_body))
    , m_table(new QTableWidget(0, ColumnCount, m_body))
    , m_header(new SortableHeader({MeasuredAtColumn, WeightColumn, BodyFatColumn, MuscleColumn, SumColumn, FormulaColumn,
                                   WaistColumn},
                                  m_table))
{
    setObjectName(QStringLiteral("anthropometryCard"));
    setProperty("role", "card");
    m_title->setProperty("role", "title");
    m_title->setTextFormat(Qt::PlainText);
    m_hint->setProperty("role", "caption");
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    m_hint->setObjectName(QStringLiteral("reportHint"));
    m_print->setObjectName(QStringLiteral("printReport"));
    m_add->setObjectName(QStringLiteral("addMeasurement"));
    m_add->setProperty("variant", "primary");

    // Each combo item carries its key as data. Texts are set in retranslate, so a language change
    // can relabel them.
    for (Formula formula : formulaList)
        m_formula->addItem(QString(), formulaKey(formula));
    // The empty key means no goal here and no sex below. It sits at index 0, which showPatient
    // falls back to.
    for (const char* goal : {"", "lose", "maintain", "gain"})
        m_goal->addItem(QString(), QString::fromLatin1(goal));
    for (const char* sex : {"", "male", "female"})
        m_sex->addItem(QString(), QString::fromLatin1(sex));
    m_birthDate->setCalendarPopup(true);
    m_birthDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The minimum date doubles as the empty value: the special text shows at the minimum, and
    // chosenBirthDate maps it to no date.
    m_birthDate->setMinimumDate(noBirthDate);
    m_birthDate->setSpecialValueText(QStringLiteral("—"));
    // Birth dates can't be later than today as given by the app clock, read once at construction.
    m_birthDate->setMaximumDate(appClock().now().toLocalTime().date());
    m_birthDate->setMinimumWidth(m_birthDate->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 72);

    auto* top = new QHBoxLayout;
    top->setSpacing(Space::sm);
    top->addWidget(m_title);
    top->addStretch(1);
    top->addWidget(m_print);
    top->addWidget(m_add);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(Space::sm);
    for (QWidget* control : std::initializer_list<QWidget*>{m_formula, m_goal, m_sex, m_birthDate})
        controls->addWidget(control);
    controls->addStretch(1);

    auto* skeletonLayout = new QVBoxLayout(m_skeleton);
    // Four placeholder rows show while loading.
    for (int row = 0; row < 4; ++row)
        skeletonLayout->addWidget(new SkeletonBlock(28, m_skeleton));
    m_empty->setIcon(QStringLiteral("clipboard"));
    m_table->setHorizontalHeader(m_header);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column fits its content except the formula column, which takes the spare width.
    m_table->horizontalHeader()->setSectionResizeMode(FormulaColumn, QHeaderView::Stretch);
    m_body->addWidget(m_skeleton);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_table);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->setSpacing(Space::sm);
    layout->addLayout(top);
    layout->addWidget(m_hint, 0, Qt::AlignRight);
    layout->addLayout(controls);
    layout->addWidget(m_body, 1);

    connect(m_formula, &QComboBox::activated, this, [this] { Q_EMIT formulaChosen(m_formula->currentData().toString()); });
    connect(m_goal, &QComboBox::activated, this, [this] {
        const QString goal = m_goal->currentData().toString();
        // The empty key goes out as nullopt.
        Q_EMIT goalChosen(goal.isEmpty() ? std::nullopt : std::optional(goal));
    });
    // Sex and birth date always go out together in one signal.
    connect(m_sex, &QComboBox::activated, this, [this] { Q_EMIT demographicsChosen(chosenSex(), chosenBirthDate()); });
    connect(m_birthDate, &QDateEdit::editingFinished, this, [this] {
        // The flag keeps the signal quiet while showPatient is setting the controls.
        if (!m_showingPatient)
            Q_EMIT demographicsChosen(chosenSex(), chosenBirthDate());
    });
    connect(m_print, &QPushButton::clicked, this, &AnthropometryCard::printRequested);
    connect(m_add, &QPushButton::clicked, this, &AnthropometryCard::addRequested);
    connect(m_empty->action(), &QPushButton::clicked, this, &AnthropometryCard::addRequested);
    connect(m_header, &SortableHeader::sortChanged, this, &AnthropometryCard::showRows);
    followLanguage(this, [this] {
        retranslate();
        // The comparator is rebuilt for the new language before the rows are drawn again.
        m_comparator = SortComparator(appTranslator().currentLanguage());
        showRows();
    });
}

void AnthropometryCard::retranslate()
{
    m_title->setText(translate(QStringLiteral("mealwright.anthropometry")));
    // Labels are looked up from each item's stored key, so they match whatever order formulaList
    // gave.
    for (int index = 0; index < m_formula->count(); ++index)
        m_formula->setItemText(index, formulaLabel(m_formula->itemData(index).toString()));
    m_formula->setAccessibleName(translate(QStringLiteral("anthropometry.defaultFormula")));
    m_formula->setToolTip(m_formula->accessibleName());
    const QStringList goals{QStringLiteral("goal.unset"), QStringLiteral("goal.lose"), QStringLiteral("goal.maintain"),
                            QStringLiteral("goal.gain")};
    // Keys are matched to items by index, so these lists must keep the constructor's order with
    // the empty key first.
    for (int index = 0; index < goals.size(); ++index)
        m_goal->setItemText(index, translate(goals[index]));
    m_goal->setAccessibleName(translate(QStringLiteral("goal.label")));
    const QStringList sexes{QStringLiteral("anthropometry.sexUnset"), QStringLiteral("anthropometry.sexMale"),
                            QStringLiteral("anthropometry.sexFemale")};
    for (int index = 0; index < sexes.size(); ++index)
        m_sex->setItemText(index, translate(sexes[index]));
    m_sex->setAccessibleName(translate(QStringLiteral("anthropometry.sex")));
    m_birthDate->setAccessibleName(translate(QStringLiteral("anthropometry.birthDate")));
    m_birthDate->setToolTip(m_birthDate->accessibleName());
    m_print->setText(translate(QStringLiteral("anthropometry.printReport")));
    m_add->setText(translate(QStringLiteral("anthropometry.addMeasurement")));
    m_empty->setTitle(translate(QStringLiteral("mealwright.noMeasurements")));
    m_empty->setText(translate(QStringLiteral("anthropometry.addFirst")));
    m_empty->action()->setText(translate(QStringLiteral("anthropometry.addMeasurement")));
    // The eighth, empty label belongs to the actions column.
    m_table->setHorizontalHeaderLabels({translate(QStringLiteral("anthropometry.measuredAt")),
                                        translate(QStringLiteral("anthropometry.weight")),
                                        translate(QStringLiteral("anthropometry.bodyFat")),
                                        translate(QStringLiteral("anthropometry.muscleMass")),
                                        translate(QStringLiteral("anthropometry.sumSkinfolds")),
                                        translate(QStringLiteral("anthropometry.isak.formulaLabel")),
                                        translate(QStringLiteral("anthropometry.waist")), QString()});
}

void AnthropometryCard::showPatient(const PatientEntry& patient)
{
    // Set while the controls are filled, so the birth date's editingFinished handler emits
    // nothing.
    m_showingPatient = true;
    const std::optional<PatientProfile>& profile = patient.profile;
    m_formula->setCurrentIndex(
        m_formula->findData(formulaKey(defaultFormulaFromKey(profile ? profile->default_anthro_formula : std::nullopt))));
    // An unknown or missing goal falls back to index 0, the unset item, because findData's -1 is
    // clamped.
    m_goal->setCurrentIndex(std::max(0, m_goal->findData(patient.goal.value_or(QString()))));
    m_sex->setCurrentIndex(std::max(0, m_sex->findData(profile && profile->sex ? *profile->sex : QString())));
    const QDate birth = profile && profile->birth_date ? QDate::fromString(*profile->birth_date, Qt::ISODate) : QDate();
    // A missing or unparsable birth date shows as the empty value.
    m_birthDate->setDate(birth.isValid() ? birth : noBirthDate);
    m_showingPatient = false;
}

std::optional<QString> AnthropometryCard::chosenSex() const
{
    const QString sex = m_sex->currentData().toString();
    return sex.isEmpty() ? std::nullopt : std::optional(sex);
}

std::optional<QString> AnthropometryCard::chosenBirthDate() const
{
    const QDate date = m_birthDate->date();
    // The minimum date reads as no birth date; any other date goes out as yyyy-MM-dd.
    return date == noBirthDate ? std::nullopt : std::optional(date.toString(Qt::ISODate));
}

void AnthropometryCard::showHistory(const QList<MeasurementRecord>& newestFirst, bool isLoading, const ReportNeeds& needs)
{
    const bool any = !newestFirst.isEmpty();
    // Print shows only when there are measurements, and it is enabled only when the report needs
    // nothing more.
    m_print->setVisible(any);
    m_print->setEnabled(!needs.any());
    QStringList missing;
    if (needs.sex)
        missing.append(translate(QStringLiteral("anthropometry.sex")));
    if (needs.birthDate)
        missing.append(translate(QStringLiteral("anthropometry.birthDate")));
    // Lists the missing fields joined by ", ", for example sex and birth date when both are
    // needed. The hint shows only with measurements and at least one need.
    m_hint->setText(translate(QStringLiteral("report.needs"), {.values = {{QStringLiteral("fields"), missing.join(QStringLiteral(", "))}}}));
    m_hint->setVisible(any && needs.any());

    m_history = newestFirst;
    if (!any) {
        // With no rows, loading shows the skeleton and otherwise the empty state. The table keeps
        // its old rows but is not shown.
        m_body->setCurrentWidget(isLoading ? m_skeleton : static_cast<QWidget*>(m_empty));
        return;
    }
    m_body->setCurrentWidget(m_table);
    showRows();
}

QVariant AnthropometryCard::sortValue(int row, int column) const
{
    // `row` indexes m_history in its newest-first order, not the displayed order.
    const MeasurementRecord& record = m_history[row];
    switch (column) {
    case MeasuredAtColumn: {
        const QDateTime at = measuredAt(record);
        // Sorts by milliseconds since epoch, and an unparsable time sorts as empty.
        return at.isValid() ? QVariant(at.toMSecsSinceEpoch()) : QVariant();
    }
    case WeightColumn: return number(record.weight_kg);
    case BodyFatColumn: return number(bodyFatOf(record));
    case MuscleColumn: return number(record.muscle_mass_pct);
    case SumColumn: return number(sumOfSixSites(record));
    // The formula column sorts by its shown label, not by its key.
    case FormulaColumn: return formulaLabel(record.formula_used);
    case WaistColumn: return number(record.waist_cm);
    default: return {};
    }
}

void AnthropometryCard::showRows()
{
    // order[i] is the m_history index shown at table row i.
    const QList<int> order = sortedRows(int(m_history.size()), m_header->sort(),
                                        [this](int row, int column) { return sortValue(row, column); }, m_comparator);
    m_table->setRowCount(int(order.size()));
    const QLocale locale(appTranslator().currentLanguage());
    const QIcon removeIcon = themedIcon(QStringLiteral("close"), appearance().palette().danger);
    const QString removeName = translate(QStringLiteral("anthropometry.deleteMeasurement"));
    for (int row = 0; row < order.size(); ++row) {
        const MeasurementRecord& record = m_history[order[row]];
        const QDate day = measuredAt(record).toLocalTime().date();
        m_table->setItem(row, MeasuredAtColumn, cell(locale.toString(day, QLocale::ShortFormat), false));
        m_table->setItem(row, WeightColumn, cell(withSuffix(record.weight_kg, MetricKind::Weight, QStringLiteral(" kg")), true));
        m_table->setItem(row, BodyFatColumn, cell(withSuffix(bodyFatOf(record), MetricKind::Percent, QStringLiteral("%")), true));
        m_table->setItem(row, MuscleColumn, cell(withSuffix(record.muscle_mass_pct, MetricKind::Percent, QStringLiteral("%")), true));
        m_table->setItem(row, SumColumn,
                         cell(withSuffix(sumOfSixSites(record), MetricKind::SkinfoldSum, QStringLiteral(" mm")), true));
        m_table->setItem(row, FormulaColumn, cell(formulaLabel(record.formula_used), false));
        // Waist goes through QString::number and carries no unit suffix.
        m_table->setItem(row, WaistColumn, cell(record.waist_cm ? QString::number(*record.waist_cm) : QStringLiteral("-"), true));
        auto* remove = new QPushButton(m_table);
        remove->setProperty("variant", "ghost");
        remove->setIcon(removeIcon);
        remove->setAccessibleName(removeName);
        remove->setToolTip(removeName);
        const QString id = record.id;
        // The id is copied into the lambda, so the button still names its record after m_history
        // is replaced.
        connect(remove, &QPushButton::clicked, this, [this, id] { Q_EMIT deleteRequested(id); });
        if (QWidget* replaced = m_table->cellWidget(row, ActionsColumn))
            replaced->hide(); // the table deletes it later
        m_table->setCellWidget(row, ActionsColumn, remove);
    }
    // The height fits the header, the frame and every row, so the table shows all rows without
    // scrolling and the card grows instead.
    m_table->setFixedHeight(m_table->horizontalHeader()->height() + 2 * m_table->frameWidth() +
                            m_table->verticalHeader()->length());
}

} // namespace sapor
