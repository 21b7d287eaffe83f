#pragma once

#include <QLabel>

namespace sapor {

enum class BadgeTone { Success, Warning, Neutral };

// A small rounded label in a status colour.
class Badge final : public QLabel
{
    Q_OBJECT
public:
    explicit Badge(const QString& text = {}, BadgeTone tone = BadgeTone::Neutral, QWidget* parent = nullptr);
    void setTone(BadgeTone tone);
};

} // namespace sapor
