/*
 * Lays out a centred column of icon, title and text above a row of two buttons, with stretches
 * above and below. These keep the content in the middle of the available height. The buttons and
 * icon start hidden, and an empty setText hides the text. The icon name is stored so that each
 * appearance change redraws the icon in the muted colour.
 */
#include "ui/widgets/EmptyState.h"

#include "ui/widgets/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

EmptyState::EmptyState(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_text(new QLabel(this))
    , m_action(new QPushButton(this))
    , m_secondary(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xl, Space::xxl, Space::xl, Space::xxl);
    layout->setSpacing(Space::sm);
    layout->addStretch();
    // Only the title and text are plain text; the icon label holds a pixmap.
    for (QLabel* label : {m_title, m_text})
        label->setTextFormat(Qt::PlainText);
    for (QLabel* label : {m_icon, m_title, m_text}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    m_title->setProperty("role", "title");
    m_text->setProperty("role", "muted");
    m_action->setProperty("variant", "primary");
    auto* actions = new QHBoxLayout;
    actions->setSpacing(Space::sm);
    actions->addStretch();
    actions->addWidget(m_action);
    actions->addWidget(m_secondary);
    actions->addStretch();
    layout->addSpacing(Space::sm);
    layout->addLayout(actions);
    layout->addStretch();
    m_action->hide();
    m_secondary->hide();
    m_icon->hide();
    // At construction no name is set yet, so this draws nothing. After setIcon it redraws the
    // stored icon in the current muted colour.
    followAppearance(this, [this] {
        if (!m_iconName.isEmpty())
            m_icon->setPixmap(themedIcon(m_iconName, appearance().palette().textMuted).pixmap(48, 48));
    });
}

void EmptyState::setIcon(const QString& iconName)
{
    m_iconName = iconName;
    m_icon->setPixmap(themedIcon(iconName, appearance().palette().textMuted).pixmap(48, 48));
    // An empty name hides the icon label.
    m_icon->setVisible(!iconName.isEmpty());
}

void EmptyState::setTitle(const QString& title)
{
    m_title->setText(title);
}

void EmptyState::setText(const QString& text)
{
    m_text->setText(text);
    // Unlike setTitle, an empty text here also hides the label.
    m_text->setVisible(!text.isEmpty());
}

} // namespace sapor
