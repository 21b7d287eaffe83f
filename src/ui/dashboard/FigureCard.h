#pragma once

#include <QFrame>
#include <optional>

class QLabel;
class QStackedLayout;

namespace sapor {

// One figure of the practice: a label, a large value, an optional hint below it and an optional
// change against the week before. A skeleton stands in for the value while it loads.
class FigureCard final : public QFrame
{
    Q_OBJECT
public:
    explicit FigureCard(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setLoading(bool loading);
    void setValue(const QString& value);
    void setHint(const QString& hint);
    // Points against the previous period; nothing hides the indicator.
    void setDelta(std::optional<int> points);

    QString value() const;
    QString hint() const;
    QLabel* deltaLabel() const { return m_delta; }

private:
    void paintDelta();

    QLabel* m_label;
    QLabel* m_value;
    QLabel* m_hint;
    QLabel* m_delta;
    QWidget* m_skeleton;
    std::optional<int> m_points;
};

} // namespace sapor
