#pragma once

#include "ui/foods/CustomFoodForm.h"
#include "ui/widgets/ModalDialog.h"

#include <QHash>

class QComboBox;
class QPushButton;

namespace sapor {

class ButtonSpinner;
class TextField;

// The custom food dialog ("Create Food", or "Edit Food" for a custom food of the user): name,
// brand, serving size and unit, calories and macronutrients, fiber and sugar, each number checked
// as it is typed. Enter in a field or the submit button submits while the form is valid; the
// dialog deletes itself when closed, so every opening starts from the form it was given.
class CustomFoodDialog final : public ModalDialog
{
    Q_OBJECT
public:
    CustomFoodDialog(const CustomFoodForm& initial, const QString& title, const QString& submitLabel, QWidget* parent);

    const CustomFoodForm& form() const { return m_form; }
    QPushButton* submitButton() const { return m_submit; }
    TextField* field(FoodField field) const { return m_numbers.value(field); }
    TextField* nameField() const { return m_name; }
    QComboBox* unitBox() const { return m_unit; }

    // The submit button turns busy while the store writes.
    void setBusy(bool busy);

Q_SIGNALS:
    void submitted(const CustomFood& food);

private:
    TextField* addTextField(const QString& label, const QString& text, QString CustomFoodForm::*member);
    TextField* addNumberField(FoodField field, const QString& label);
    void submit();
    void refreshSubmit();

    CustomFoodForm m_form;
    TextField* m_name = nullptr;
    QComboBox* m_unit = nullptr;
    QHash<FoodField, TextField*> m_numbers;
    QPushButton* m_submit = nullptr;
    ButtonSpinner* m_spinner = nullptr;
};

} // namespace sapor
