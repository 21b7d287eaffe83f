#pragma once

#include "domain/foods/Food.h"
#include "ui/widgets/ModalDialog.h"

class QLineEdit;
class QListWidget;
class QStackedWidget;
class QTimer;

namespace sapor {

class EmptyState;
class FoodStore;

// Finds a food for a meal: searches 300 ms after the last change of a text that is not blank,
// lists the store's results, and hands the picked one over.
class FoodPickerDialog final : public ModalDialog
{
    Q_OBJECT
public:
    FoodPickerDialog(FoodStore& foods, QWidget* parent);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* results() const { return m_results; }

Q_SIGNALS:
    void picked(const FoodSummary& food);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    void showResults();
    void pick(int row);

    FoodStore& m_foods;
    QLineEdit* m_search;
    QTimer* m_debounce;
    QStackedWidget* m_pages;
    QListWidget* m_results;
    EmptyState* m_noResults;
    QWidget* m_searching;
};

} // namespace sapor
