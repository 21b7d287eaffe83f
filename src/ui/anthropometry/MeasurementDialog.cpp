/*
 * Builds the modal form for one new anthropometry measurement: a formula card, a metadata tab,
 * number tabs, a preview tab and notes. Every edit to the formula, sex, date, show-all box or a
 * number field calls refresh(). refresh() reads the whole form once through form() and updates
 * field visibility, formula notes, the age placeholder and the preview from it. Visible texts are
 * set in followLanguage callbacks keyed by translation paths. save() runs prepareMeasurement and
 * either toasts the stop and stays open, or stores the record, emits saved and accepts.
 */
#include "ui/anthropometry/MeasurementDialog.h"

#include "core/Clock.h"
#include "core/DecimalInput.h"
#include "domain/anthropometry/AnthropometryStore.h"
#include "domain/anthropometry/MeasurementQuality.h"
#include "i18n/Translator.h"
#include "ui/anthropometry/MeasurementPreview.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"
#include "ui/widgets/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Number of grid columns; a cell at index i sits at row i / 3, column i % 3.
constexpr int fieldsPerRow = 3;

QString isak(const QString& key)
{
    return translate(QStringLiteral("anthropometry.isak.") + key);
}

// The "role" property selects the label's look.
QLabel* noteLabel(QWidget* parent, const char* role)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("role", role);
    return label;
}

// A label above an input, like a TextField's.
QWidget* labelled(QWidget* parent, QLabel*& label, QWidget* input)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    label = noteLabel(box, "fieldLabel");
    label->setBuddy(input);
    input->setParent(box);
    layout->addWidget(label);
    layout->addWidget(input);
    layout->addStretch(1);
    return box;
}

QString populationKey(DerivationPopulation population)
{
    // Any population other than bodybuilders gets the athletes message.
    return population == DerivationPopulation::bodybuilders ? QStringLiteral("derivedFromBodybuilders")
                                                             : QStringLiteral("derivedFromAthletes");
}

} // namespace

MeasurementDialog::MeasurementDialog(MeasurementPatient patient, QString measuredBy, AnthropometryStore& store,
                                     Toasts& toasts, QWidget* parent)
    : ModalDialog(ModalSize::Large, parent)
    , m_patient(std::move(patient))
    , m_measuredBy(std::move(measuredBy))
    , m_store(store)
    , m_toasts(toasts)
    , m_formula(new QComboBox(this))
    , m_formulaNote(noteLabel(this, "muted"))
    , m_requiredSites(noteLabel(this, "caption"))
    , m_derivation(noteLabel(this, "warningText"))
    , m_showAll(new QCheckBox(this))
    , m_tabs(new QTabWidget(this))
    , m_notes(new QPlainTextEdit(this))
    , m_preview(new MeasurementPreview(this))
    , m_notesLabel(noteLabel(this, "fieldLabel"))
{
    setObjectName(QStringLiteral("measurementDialog"));
    m_formula->setObjectName(QStringLiteral("formula"));
    m_requiredSites->setObjectName(QStringLiteral("requiredSkinfolds"));
    m_derivation->setObjectName(QStringLiteral("derivationWarning"));
    m_showAll->setObjectName(QStringLiteral("showAllFields"));
    m_tabs->setObjectName(QStringLiteral("measurementTabs"));
    m_notes->setObjectName(QStringLiteral("notes"));

    QLabel* formulaLabel = nullptr;
    auto* formulaBox = new QFrame(this);
    formulaBox->setProperty("role", "card");
    auto* formulaLayout = new QVBoxLayout(formulaBox);
    formulaLayout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    formulaLayout->addWidget(labelled(formulaBox, formulaLabel, m_formula));
    formulaLayout->addWidget(m_formulaNote);
    formulaLayout->addWidget(m_requiredSites);
    formulaLayout->addWidget(m_derivation);
    formulaLayout->addWidget(m_showAll);
    // Items start with empty text and are named in retranslate(); their data is the formula key,
    // with basic ahead of formulaList.
    m_formula->addItem(QString(), formulaKey(Formula::basic));
    for (Formula formula : formulaList)
        m_formula->addItem(QString(), formulaKey(formula));
    // findData returns -1 when the patient's default formula is not in the list, which leaves no
    // item selected.
    m_formula->setCurrentIndex(m_formula->findData(formulaKey(m_patient.defaultFormula)));
    body()->addWidget(formulaBox);

    // Tabs are added in MeasurementTab order because tabIndex() and retranslate() map index to tab
    // by number. The metadata tab is built here, which creates m_date, m_sex and the metadata
    // number fields that the connects below rely on.
    m_tabs->addTab(buildMetadataTab(), QString());
    for (MeasurementTab tab : {MeasurementTab::basics, MeasurementTab::diameters, MeasurementTab::perimeters,
                               MeasurementTab::skinfolds})
        m_tabs->addTab(buildNumbersTab(tab), QString());
    auto* previewScroll = new QScrollArea(m_tabs);
    previewScroll->setWidgetResizable(true);
    previewScroll->setFrameShape(QFrame::NoFrame);
    previewScroll->setWidget(m_preview);
    m_tabs->addTab(previewScroll, QString());
    m_tabs->setMinimumHeight(360);
    body()->addWidget(m_tabs, 1);

    m_notes->setTabChangesFocus(true);
    // The box is two text lines tall plus the vertical padding.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 2 + 2 * Space::md);
    m_notesLabel->setBuddy(m_notes);
    body()->addWidget(m_notesLabel);
    body()->addWidget(m_notes);

    m_cancel = addButton(QString());
    m_save = addButton(QString(), "primary");
    m_save->setObjectName(QStringLiteral("saveMeasurement"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // The save button is greyed while the store loads; its state only changes when the store emits
    // changed.
    connect(&m_store, &AnthropometryStore::changed, m_save, [this] { m_save->setEnabled(!m_store.state().isLoading); });

    connect(m_formula, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_sex, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_date, &QDateEdit::dateChanged, this, [this] { refresh(); });
    connect(m_showAll, &QCheckBox::toggled, this, [this] { refresh(); });
    for (TextField* field : std::as_const(m_numbers)) {
        // An empty field is valid. Any other text must parse as a decimal or the field shows an
        // error. The form is refreshed either way.
        connect(field, &TextField::edited, this, [this, field](const QString& text) {
            field->setError(text.trimmed().isEmpty() || parseDecimalInput(text) ? QString()
                                                                                 : translate(QStringLiteral("errors.invalidNumber")));
            refresh();
        });
    }
    followLanguage(this, [this] {
        retranslate();
        refresh();
    });
    followLanguage(formulaLabel, [formulaLabel] { formulaLabel->setText(isak(QStringLiteral("formulaLabel"))); });
}

QWidget* MeasurementDialog::buildMetadataTab()
{
    auto* page = new QWidget(m_tabs);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    grid->setHorizontalSpacing(Space::lg);
    grid->setVerticalSpacing(Space::md);
    // The grids are kept so updateVisibility can relay out fields. The metadata grid is stored but
    // never relaid out there.
    m_grids.insert(MeasurementTab::metadata, grid);

    m_date = new QDateEdit(page);
    m_date->setObjectName(QStringLiteral("measuredAt"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setDate(appClock().now().toLocalTime().date());
    m_sex = new QComboBox(page);
    m_sex->setObjectName(QStringLiteral("sex"));
    m_sex->addItem(QString(), QString());
    m_sex->addItem(QString(), QStringLiteral("male"));
    m_sex->addItem(QString(), QStringLiteral("female"));
    // Indexes 1 and 2 follow the addItem order above; with no known sex, index 0 (unset) stays
    // selected.
    if (m_patient.sex)
        m_sex->setCurrentIndex(*m_patient.sex == Sex::male ? 1 : 2);

    QLabel* dateLabel = nullptr;
    QLabel* sexLabel = nullptr;
    QList<QWidget*> cells{labelled(page, dateLabel, m_date), labelled(page, sexLabel, m_sex)};
    followLanguage(dateLabel, [dateLabel] { dateLabel->setText(isak(QStringLiteral("measuredAt"))); });
    followLanguage(sexLabel, [sexLabel] { sexLabel->setText(isak(QStringLiteral("sex"))); });

    m_protocol = addTextField(page, QStringLiteral("protocol"));
    m_protocol->setText(QStringLiteral("ISAK"));
    m_caliper = addTextField(page, QStringLiteral("caliper"), QStringLiteral("caliperPlaceholder"));
    m_caliper->setText(QStringLiteral("Harpenden"));
    m_tape = addTextField(page, QStringLiteral("tape"), QStringLiteral("tapePlaceholder"));
    m_scale = addTextField(page, QStringLiteral("scale"));
    m_anthropometrist = addTextField(page, QStringLiteral("anthropometrist"), QStringLiteral("anthropometristPlaceholder"));
    for (const NumberFieldDefinition& definition : numberFieldDefinitions()) {
        if (definition.tab == MeasurementTab::metadata)
            m_numbers.insert(definition.name, addTextField(page, definition.labelKey, definition.name == temField ? QStringLiteral("temPlaceholder") : QString()));
    }
    m_numbers.value(ageOverrideField)->setObjectName(ageOverrideField);
    m_numbers.value(temField)->setObjectName(temField);
    // There are nine cells in order: date, sex, age override, protocol, caliper, tape, scale, TEM,
    // anthropometrist.
    cells << m_numbers.value(ageOverrideField) << m_protocol << m_caliper << m_tape << m_scale
          << m_numbers.value(temField) << m_anthropometrist;
    // For example, index 4 (caliper) lands at row 1, column 1.
    for (int index = 0; index < cells.size(); ++index)
        grid->addWidget(cells[index], index / fieldsPerRow, index % fieldsPerRow, Qt::AlignTop);
    // Ceiling division gives the first empty row: (9 + 2) / 3 = 3. Stretching row 3 keeps the
    // fields packed at the top.
    grid->setRowStretch(int(cells.size() + fieldsPerRow - 1) / fieldsPerRow, 1);
    return page;
}

QWidget* MeasurementDialog::buildNumbersTab(MeasurementTab tab)
{
    auto* page = new QWidget(m_tabs);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    grid->setHorizontalSpacing(Space::lg);
    grid->setVerticalSpacing(Space::md);
    for (int column = 0; column < fieldsPerRow; ++column)
        grid->setColumnStretch(column, 1);
    m_grids.insert(tab, grid);
    for (const NumberFieldDefinition& definition : numberFieldDefinitions()) {
        if (definition.tab != tab)
            continue;
        TextField* field = addTextField(page, definition.labelKey);
        field->setObjectName(definition.name);
        // Hints a numeric on-screen keyboard; the text is still validated when edited.
        field->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_numbers.insert(definition.name, field);
    }
    return page;
}

TextField* MeasurementDialog::addTextField(QWidget* parent, const QString& labelKey, const QString& placeholderKey)
{
    auto* field = new TextField(parent);
    // The keys are captured by value, so the callback can relabel the field later without touching
    // the dialog.
    followLanguage(field, [field, labelKey, placeholderKey] {
        field->setLabel(isak(labelKey));
        if (!placeholderKey.isEmpty())
            field->setPlaceholder(isak(placeholderKey));
    });
    return field;
}

void MeasurementDialog::retranslate()
{
    setTitle(isak(QStringLiteral("modalTitle")));
    for (int index = 0; index < m_formula->count(); ++index)
        m_formula->setItemText(index, isak(QStringLiteral("formulaLabels.") + m_formula->itemData(index).toString()));
    m_showAll->setText(isak(QStringLiteral("showAllFields")));
    for (int index = 0; index < m_tabs->count(); ++index)
        m_tabs->setTabText(index, isak(QStringLiteral("tabs.") + measurementTabKey(MeasurementTab(index))));
    m_sex->setItemText(0, isak(QStringLiteral("sexUnset")));
    m_sex->setItemText(1, isak(QStringLiteral("sexMale")));
    m_sex->setItemText(2, isak(QStringLiteral("sexFemale")));
    m_notesLabel->setText(translate(QStringLiteral("anthropometry.notes")));
    m_cancel->setText(translate(QStringLiteral("common.cancel")));
    m_save->setText(translate(QStringLiteral("common.save")));
}

Formula MeasurementDialog::currentFormula() const
{
    // An unknown key falls back to kerr5.
    return formulaFromKey(m_formula->currentData().toString()).value_or(Formula::kerr5);
}

std::optional<Sex> MeasurementDialog::currentSex() const
{
    const QString sex = m_sex->currentData().toString();
    if (sex.isEmpty())
        return std::nullopt;
    // The only non-empty data values are "male" and "female", so anything else is female.
    return sex == QLatin1String("male") ? Sex::male : Sex::female;
}

MeasurementForm MeasurementDialog::form() const
{
    MeasurementForm form;
    form.formula = currentFormula();
    // Stored in ISO form whatever the display format.
    form.measuredAt = m_date->date().toString(Qt::ISODate);
    form.sex = currentSex();
    // Numbers are passed as raw text; parsing is left to the form rules.
    for (auto it = m_numbers.begin(); it != m_numbers.end(); ++it)
        form.numbers.insert(it.key(), it.value()->text());
    form.protocol = m_protocol->text();
    form.caliperBrand = m_caliper->text();
    form.scaleBrand = m_scale->text();
    form.tapeBrand = m_tape->text();
    form.anthropometristName = m_anthropometrist->text();
    form.notes = m_notes->toPlainText();
    return form;
}

void MeasurementDialog::refresh()
{
    // The form is read once and shared by all the updates so they see the same values.
    const MeasurementForm typed = form();
    updateVisibility(typed);
    updateFormulaNotes(typed);
    updateAgePlaceholder(typed);
    m_preview->showOutcome(previewMeasurement(typed, m_patient), typed.formula);
}

void MeasurementDialog::updateVisibility(const MeasurementForm& form)
{
    const QStringList required = requiredSiteFields(form.formula, form.sex);
    const bool showAll = m_showAll->isChecked();
    const int current = m_tabs->currentIndex(); // hiding it moves the tab bar on by itself
    for (MeasurementTab tab : {MeasurementTab::diameters, MeasurementTab::perimeters, MeasurementTab::skinfolds}) {
        QGridLayout* grid = m_grids.value(tab);
        QList<TextField*> shown;
        for (const NumberFieldDefinition& definition : numberFieldDefinitions()) {
            if (definition.tab != tab)
                continue;
            TextField* field = m_numbers.value(definition.name);
            // Every field is removed and only the visible ones are re-added, so the grid closes up
            // without gaps. For example, of five fields with the second and fourth hidden, three
            // fill row 0.
            grid->removeWidget(field);
            // Shown when showing all, when the formula and sex require it, or when it already
            // holds text, so typed values are never hidden.
            const bool visible = showAll || required.contains(definition.name) || !field->text().trimmed().isEmpty();
            field->setVisible(visible);
            if (visible)
                shown.append(field);
        }
        for (int index = 0; index < shown.size(); ++index)
            grid->addWidget(shown[index], index / fieldsPerRow, index % fieldsPerRow, Qt::AlignTop);
        grid->setRowStretch(grid->rowCount(), 1);
        // A number tab with no visible field is hidden entirely.
        m_tabs->setTabVisible(tabIndex(tab), !shown.isEmpty());
    }
    // Returns to metadata rather than whatever tab Qt moved to.
    if (!m_tabs->isTabVisible(current))
        m_tabs->setCurrentIndex(tabIndex(MeasurementTab::metadata));
}

void MeasurementDialog::updateFormulaNotes(const MeasurementForm& form)
{
    m_formulaNote->setText(isak(QStringLiteral("formulaTooltips.") + formulaKey(form.formula)));
    // Sites are listed only for single-equation formulas once a sex is chosen.
    const bool listSites = isSingleEquation(form.formula) && form.sex;
    if (listSites) {
        QStringList labels;
        for (const QString& site : requiredSiteFields(form.formula, form.sex)) {
            for (const NumberFieldDefinition& definition : numberFieldDefinitions()) {
                if (definition.name == site)
                    labels.append(isak(definition.labelKey));
            }
        }
        // The translated site labels are joined with " + " after the heading.
        m_requiredSites->setText(isak(QStringLiteral("requiredSkinfolds")) + QLatin1Char(' ') +
                                 labels.join(QStringLiteral(" + ")));
    }
    m_requiredSites->setVisible(listSites);

    const std::optional<double> age = formAge(form, m_patient.birthDate);
    // The mismatch check runs only when both sex and an age are known.
    const auto mismatch = form.sex && age ? derivationMismatch(form.formula, *form.sex, *age) : std::nullopt;
    QStringList warnings;
    if (mismatch && mismatch->ageOutside) {
        warnings.append(translate(QStringLiteral("anthropometry.isak.derivedForAges"),
                                  {.values = {{QStringLiteral("min"), QString::number(mismatch->sample.minAgeYears)},
                                              {QStringLiteral("max"), QString::number(mismatch->sample.maxAgeYears)}}}));
    }
    if (mismatch && mismatch->specialPopulation)
        warnings.append(isak(populationKey(mismatch->sample.population)));
    m_derivation->setText(warnings.join(QLatin1Char(' ')));
    m_derivation->setVisible(!warnings.isEmpty());
}

void MeasurementDialog::updateAgePlaceholder(const MeasurementForm& form)
{
    // The age comes from the profile birth date at the typed date, shown to one decimal place
    // (34.56 becomes "34.6"). Without a birth date, or without a computed age, the generic
    // placeholder is used.
    const std::optional<double> age = m_patient.birthDate ? ageAt(*m_patient.birthDate, form.measuredAt) : std::nullopt;
    m_numbers.value(ageOverrideField)
        ->setPlaceholder(age ? translate(QStringLiteral("anthropometry.isak.ageFromProfile"),
                                         {.values = {{QStringLiteral("age"), QString::number(*age, 'f', 1)}}})
                             : isak(QStringLiteral("ageOverridePlaceholder")));
}

void MeasurementDialog::showFieldErrors(const QStringList& invalid)
{
    for (const QString& name : invalid) {
        // Names with no field are skipped because value() returns nullptr.
        if (TextField* field = m_numbers.value(name))
            field->setError(translate(QStringLiteral("errors.invalidNumber")));
    }
}

QString MeasurementDialog::stopMessage(const MeasurementProblem& problem) const
{
    switch (problem.stop) {
    case MeasurementStop::invalidFields: return translate(QStringLiteral("errors.checkHighlightedFields"));
    case MeasurementStop::missingSex: return isak(QStringLiteral("sexRequired"));
    case MeasurementStop::missingAge: return isak(QStringLiteral("ageRequired"));
    case MeasurementStop::missingWeightHeight: return isak(QStringLiteral("weightHeightRequired"));
    case MeasurementStop::analysisFailed: break;
    }
    // analysisFailed, and any stop value not listed, takes its message from previewProblemKey.
    return isak(previewProblemKey(problem));
}

bool MeasurementDialog::save()
{
    const MeasurementForm typed = form();
    auto prepared = prepareMeasurement(typed, m_patient, m_measuredBy, appClock().now().toLocalTime());
    // prepared holds either a MeasurementProblem or a MeasurementRecord.
    if (const auto* problem = std::get_if<MeasurementProblem>(&prepared)) {
        // Only invalid fields get highlighted; the other stops show a toast alone.
        if (problem->stop == MeasurementStop::invalidFields)
            showFieldErrors(invalidFields(typed));
        m_toasts.error(stopMessage(*problem));
        return false;
    }
    try {
        const QString id = m_store.addMeasurement(std::get<MeasurementRecord>(std::move(prepared)));
        m_toasts.success(isak(QStringLiteral("measurementAdded")));
        Q_EMIT saved(id);
        accept();
        return true;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to add measurement:" << error.what();
        m_toasts.error(isak(QStringLiteral("saveError")));
        return false;
    }
}

} // namespace sapor
