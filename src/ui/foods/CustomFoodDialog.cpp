/*
 * Builds the create-food dialog around a copy of a CustomFoodForm that every widget writes into as
 * the user types. Text fields store into a form member through a pointer-to-member, number fields
 * store through the form's text(FoodField) accessor, and the unit box stores its item data. After
 * each edit, refreshSubmit enables the button only while the form can submit and no save is
 * running. Enter in any field and the submit button both reach requestCreate, which emits the
 * converted CustomFood; the owner then calls setBusy while it stores it.
 */
#include "ui/foods/CustomFoodDialog.h"

#include "domain/foods/Food.h"
#include "i18n/Translator.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/TextField.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {
namespace {

// For example, the protein key becomes its translation followed by " (g)".
QString gramsLabel(const char* key)
{
    return translate(QString::fromLatin1(key)) + QStringLiteral(" (g)");
}

} // namespace

CustomFoodDialog::CustomFoodDialog(const CustomFoodForm& initial, QWidget* parent)
    : ModalDialog(ModalSize::Large, parent), m_form(initial)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setTitle(translate(QStringLiteral("food.createFood")));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    // The grid has four equally stretched columns, set below; the name and the brand each span two
    // of them.
    body()->addLayout(grid);

    m_name = addTextField(translate(QStringLiteral("food.name")), m_form.name, &CustomFoodForm::name);
    m_name->setPlaceholder(translate(QStringLiteral("food.namePlaceholder")));
    TextField* brand = addTextField(translate(QStringLiteral("food.brand")), m_form.brand, &CustomFoodForm::brand);
    brand->setPlaceholder(translate(QStringLiteral("food.brandPlaceholder")));
    grid->addWidget(m_name, 0, 0, 1, 2);
    grid->addWidget(brand, 0, 2, 1, 2);

    grid->addWidget(addNumberField(FoodField::ServingSize, translate(QStringLiteral("food.servingSize"))), 1, 0, 1, 2);
    auto* unitColumn = new QVBoxLayout;
    unitColumn->setSpacing(4);
    auto* unitLabel = new QLabel(translate(QStringLiteral("food.servingUnit")));
    unitLabel->setProperty("role", "fieldLabel");
    m_unit = new QComboBox;
    for (const char* unit : FOOD_SERVING_UNITS)
        m_unit->addItem(translate(QStringLiteral("food.units.") + QLatin1String(unit)), QString::fromLatin1(unit));
    // findData gives -1 when the form's unit is not listed; clamping to 0 then selects the first
    // item.
    m_unit->setCurrentIndex(std::max(0, m_unit->findData(m_form.servingUnit)));
    unitLabel->setBuddy(m_unit);
    connect(m_unit, &QComboBox::currentIndexChanged, this,
            [this] { m_form.servingUnit = m_unit->currentData().toString(); });
    unitColumn->addWidget(unitLabel);
    unitColumn->addWidget(m_unit);
    unitColumn->addStretch();
    grid->addLayout(unitColumn, 1, 2, 1, 2);

    grid->addWidget(addNumberField(FoodField::Calories, translate(QStringLiteral("food.calories"))), 2, 0);
    grid->addWidget(addNumberField(FoodField::Protein, gramsLabel("food.protein")), 2, 1);
    grid->addWidget(addNumberField(FoodField::Carbs, gramsLabel("food.carbs")), 2, 2);
    grid->addWidget(addNumberField(FoodField::Fat, gramsLabel("food.fat")), 2, 3);
    grid->addWidget(addNumberField(FoodField::Fiber, gramsLabel("food.fiber")), 3, 0, 1, 2);
    grid->addWidget(addNumberField(FoodField::Sugar, gramsLabel("food.sugar")), 3, 2, 1, 2);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);

    QPushButton* cancel = addButton(translate(QStringLiteral("common.cancel")));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_submit = addButton(translate(QStringLiteral("food.createFood")), "primary");
    m_submit->setDefault(true);
    // The spinner's running state serves as the busy flag that both requestCreate and
    // refreshSubmit check.
    m_spinner = new ButtonSpinner(m_submit);
    connect(m_submit, &QPushButton::clicked, this, &CustomFoodDialog::requestCreate);

    // Sets the button's starting state from the initial form; for example, a form with a blank
    // name starts with the button disabled.
    refreshSubmit();
    m_name->input()->setFocus();
}

TextField* CustomFoodDialog::addTextField(const QString& label, const QString& text, QString CustomFoodForm::*member)
{
    auto* field = new TextField;
    field->setLabel(label);
    field->setText(text);
    connect(field, &TextField::edited, this, [this, member](const QString& typed) {
        // Writing through the pointer-to-member lets one helper serve both the name and the brand.
        m_form.*member = typed;
        refreshSubmit();
    });
    // Enter goes to requestCreate, which checks validity itself, so pressing it on an invalid form
    // does nothing.
    connect(field, &TextField::submitted, this, &CustomFoodDialog::requestCreate);
    return field;
}

TextField* CustomFoodDialog::addNumberField(FoodField which, const QString& label)
{
    auto* field = new TextField;
    field->setLabel(label);
    field->setText(m_form.text(which));
    field->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The initial text is checked immediately, so a bad starting value shows its message on
    // opening; an empty field shows none.
    field->setError(CustomFoodForm::fieldError(which, m_form.text(which)));
    connect(field, &TextField::edited, this, [this, which, field](const QString& typed) {
        // text(which) returns a reference into m_form, so this assignment updates the matching
        // member.
        m_form.text(which) = typed;
        field->setError(CustomFoodForm::fieldError(which, typed));
        refreshSubmit();
    });
    connect(field, &TextField::submitted, this, &CustomFoodDialog::requestCreate);
    // Kept so field(FoodField) can find each number field.
    m_numbers.insert(which, field);
    return field;
}

void CustomFoodDialog::requestCreate()
{
    // Checked again because Enter in a field bypasses the disabled button; the spinner check stops
    // a second request while a save runs.
    if (!m_form.canSubmit() || m_spinner->isSpinning())
        return;
    Q_EMIT createRequested(m_form.toCustomFood());
}

void CustomFoodDialog::setBusy(bool busy)
{
    if (busy)
        m_spinner->start();
    else
        m_spinner->stop();
    // The button disables while busy and re-enables afterwards only if the form is still valid.
    refreshSubmit();
}

void CustomFoodDialog::refreshSubmit()
{
    m_submit->setEnabled(m_form.canSubmit() && !m_spinner->isSpinning());
}

} // namespace sapor
