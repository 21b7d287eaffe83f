#pragma once

#include "ui/foods/CustomFoodForm.h"
#include "ui/widgets/ModalDialog.h"

#include <QHash>

class QComboBox;
class QPushButton;

namespace sapor {

class ButtonSpinner;
class TextField;

// The "Create Food" dialog: name, brand, serving size and unit, calories and macronutrients,
// fiber and sugar, each number checked as it is typed. Enter in a field or the submit button
// asks for creation while the form is valid; the dialog deletes itself when closed, so every
// opening starts from a clean form.
class CustomFoodDialog final : public ModalDialog
{
    Q_OBJECT
public:
    CustomFoodDialog(const CustomFoodForm& initial, QWidget* parent);

    const CustomFoodForm& form() const { return m_form; }
    QPushButton* submitButton() const { return m_submit; }
    TextField* field(FoodField field) const { return m_numbers.value(field); }
    TextField* nameField() const { return m_name; }
    QComboBox* unitBox() const { return m_unit; }

    // The submit button turns busy while the store writes.
    void setBusy(bool busy);

Q_SIGNALS:
    void createRequested(const CustomFood& food);

private:
    TextField* addTextField(const QString& label, const QString& text, QString CustomFoodForm::*member);
    TextField* addNumberField(FoodField field, const QString& label);
    void requestCreate();
    void refreshSubmit();

    CustomFoodForm m_form;
    TextField* m_name = nullptr;
    QComboBox* m_unit = nullptr;
    QHash<FoodField, TextField*> m_numbers;
    QPushButton* m_submit = nullptr;
    ButtonSpinner* m_spinner = nullptr;
};

} // namespace sapor
