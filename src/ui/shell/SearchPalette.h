#pragma once

#include <QFrame>
#include <QList>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace sapor {

class Navigation;

struct SearchItem
{
    enum class Category { Patients, MealPlans, Actions };
    QString id;
    QString label;
    QString description;
    Category category = Category::Actions;
    QString route;
    bool operator==(const SearchItem&) const = default;
};

// The items to search: patients and meal plans as their services hold them now.
using SearchSource = std::function<QList<SearchItem>()>;

// The five actions, in the interface language.
QList<SearchItem> searchActions();

// Items whose label or description contains the query, compared in lower case; a blank query
// keeps every item. The result is grouped: patients, meal plans, actions.
QList<SearchItem> filterSearchItems(const QList<SearchItem>& items, const QString& query);

// The Ctrl+K palette: a box near the top of the window over a dimmed page, with the search
// field, its clear button, an "ESC" hint and the grouped results. Up and Down move the
// selection (stopping at the ends), Enter opens it, Escape or a click outside closes.
class SearchPalette final : public QFrame
{
    Q_OBJECT
public:
    SearchPalette(SearchSource source, Navigation& navigation, QWidget* parent);

    void open();
    void close();
    bool isOpen() const { return isVisible(); }

    QLineEdit* field() const { return m_field; }
    QListWidget* results() const { return m_results; }
    // The selected item, or nothing.
    std::optional<SearchItem> selected() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;

private:
    void refresh();
    void moveSelection(int step);
    void openSelected();
    void fitToParent();

    SearchSource m_source;
    Navigation& m_navigation;
    QList<SearchItem> m_items;
    QFrame* m_box;
    QLineEdit* m_field;
    QToolButton* m_clear;
    QLabel* m_escHint;
    QListWidget* m_results;
    QLabel* m_empty;
};

} // namespace sapor
