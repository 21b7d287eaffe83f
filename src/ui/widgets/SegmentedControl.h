#pragma once

#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

namespace sapor {

// A radio group drawn as joined buttons. Left/Up and Right/Down move the choice, wrapping
// around at the ends.
class SegmentedControl final : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    QPushButton* addOption(const QString& label, const QString& value);
    QString value() const;
    void setValue(const QString& value);

Q_SIGNALS:
    // The user chose another option.
    void valueChanged(const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int index, bool byUser);

    QHBoxLayout* m_layout;
    QButtonGroup* m_group;
    QList<QPushButton*> m_buttons;
    QStringList m_values;
};

} // namespace sapor
