#pragma once

#include <QFrame>
#include <QWidget>

class QAbstractButton;
class QPainter;
class QTimer;

namespace sapor {

// A grey block standing in for content that is still loading.
class SkeletonBlock final : public QFrame
{
    Q_OBJECT
public:
    SkeletonBlock(int height, QWidget* parent = nullptr);
};

// What a screen shows while it loads: one text line and three cards.
class ScreenSkeleton final : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenSkeleton(QWidget* parent = nullptr);
};

// A turning arc, announced as "Loading..." to assistive technology.
class Spinner final : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int diameter = 32, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_diameter;
    int m_angle = 0;
};

// Turns a button's icon into a turning arc while busy. The owner sets the icon again when the
// spinning stops.
class ButtonSpinner final : public QObject
{
    Q_OBJECT
public:
    explicit ButtonSpinner(QAbstractButton* button);

    bool isSpinning() const;
    void start();
    void stop();

private:
    void paintFrame();

    QAbstractButton* m_button;
    QTimer* m_timer;
    int m_angle = 0;
};

} // namespace sapor
