/*
 * Builds the pieces the authentication screens share. authCard creates a fixed-width card that is
 * centred both vertically and horizontally, adds an icon, a heading and a subtitle, and returns
 * the card's inner layout for the screen to fill. It hands back the heading and subtitle through
 * reference parameters so the screen can set their text. switchRow builds a centred row holding a
 * question and a link, and clearErrorOnTyping clears one field's error whenever another field is
 * edited.
 */
#include "ui/auth/AuthCard.h"

#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

// The stretch above and below the card centres it vertically. The card's fixed width keeps the
// form narrow on wide windows.
QVBoxLayout* authCard(QWidget* screen, QLabel*& heading, QLabel*& subtitle)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    outer->addStretch();
    auto* card = new QFrame(screen);
    card->setProperty("role", "card");
    card->setFixedWidth(AUTH_CARD_WIDTH);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(Space::xxl, Space::xxl, Space::xxl, Space::xxl);
    layout->setSpacing(Space::md);
    auto* icon = new QLabel(card);
    // The app icon is drawn from the resource file at 64 by 64 pixels.
    icon->setPixmap(QIcon(QStringLiteral(":/host/app-icon.svg")).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    heading = new QLabel(card);
    heading->setProperty("role", "heading");
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    subtitle = new QLabel(card);
    subtitle->setProperty("role", "muted");
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(heading);
    layout->addWidget(subtitle);
    layout->addSpacing(Space::sm);
    return layout;
}

QPushButton* linkButton(QWidget* parent)
{
    auto* link = new QPushButton(parent);
    link->setProperty("variant", "link");
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

QHBoxLayout* switchRow(QWidget* parent, QLabel*& question, QPushButton*& link)
{
    // The row is created without a parent. The caller must add it to a layout, which then takes
    // ownership of it.
    auto* row = new QHBoxLayout;
    row->setSpacing(Space::xs);
    question = new QLabel(parent);
    question->setProperty("role", "muted");
    link = linkButton(parent);
    row->addStretch();
    row->addWidget(question);
    row->addWidget(link);
    row->addStretch();
    return row;
}

// errorHolder is the connection's context, so the connection ends when that field is destroyed.
// Passing an empty string clears the error.
void clearErrorOnTyping(TextField* typed, TextField* errorHolder)
{
    QObject::connect(typed, &TextField::edited, errorHolder, [errorHolder] { errorHolder->setError({}); });
}

} // namespace sapor
