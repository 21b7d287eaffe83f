#pragma once

#include "domain/training/CrossTraining.h"

#include <QFrame>
#include <QCoroTask>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace sapor {

class EmptyState;

// The day chip's text: the day's label, " · ", the exercise count and "exercises".
QString trainingDayChipText(const TrainingDay& day, int position);

// What the patient's trainer shares with the nutritionist, read-only: the trainer and the
// routines with their days. Needs the network; a load for an earlier patient is dropped.
class TrainingCard final : public QFrame
{
    Q_OBJECT
public:
    TrainingCard(CrossTrainingSource source, QWidget* parent = nullptr);

    // Reads the patient's training data again, abandoning a read in flight.
    QCoro::Task<void> load(QString clientId, bool sharesCrossData);

    bool isLoading() const;
    EmptyState* emptyState() const { return m_empty; }
    QLabel* trainerLabel() const { return m_trainer; }
    QWidget* routinesBox() const { return m_routines; }

private:
    void retranslate();
    void showView();

    CrossTrainingSource m_source;
    quint64 m_generation = 0;
    std::optional<CrossTrainingView> m_view;
    QLabel* m_title;
    QLabel* m_readOnly;
    QStackedWidget* m_body;
    QWidget* m_skeleton;
    EmptyState* m_empty;
    QWidget* m_visible;
    QLabel* m_trainer;
    QWidget* m_routines;
};

} // namespace sapor
