/*
 * Implements the shared card frame, the status line and the offline note used by every settings
 * section. A card is a vertical layout of a header row (icon, title, optional action), a hidden
 * description and a body layout that subclasses fill through body(). The icon is drawn in the
 * primary or danger colour and redrawn on each appearance change.
 */
#include "ui/settings/SettingsCard.h"

#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sapor {

SettingsCard::SettingsCard(const QString& iconName, QWidget* parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_header(new QHBoxLayout)
    , m_body(new QVBoxLayout)
    , m_iconName(iconName)
{
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg + 4, Space::lg, Space::lg + 4, Space::lg + 4);
    layout->setSpacing(Space::sm);
    m_title->setProperty("role", "title");
    m_title->setTextFormat(Qt::PlainText);
    m_header->setSpacing(Space::sm);
    m_header->addWidget(m_icon);
    m_header->addWidget(m_title, 1);
    layout->addLayout(m_header);
    m_description->setProperty("role", "muted");
    m_description->setWordWrap(true);
    m_description->setTextFormat(Qt::PlainText);
    // The description stays hidden until setDescription gives it text.
    m_description->hide();
    layout->addWidget(m_description);
    m_body->setSpacing(Space::sm);
    layout->addLayout(m_body);
    // The callback reads m_danger, so a card marked danger keeps its danger colour across theme
    // changes.
    followAppearance(this, [this] {
        const Palette& palette = appearance().palette();
        m_icon->setPixmap(themedIcon(m_iconName, m_danger ? palette.danger : palette.primary).pixmap(20, 20));
    });
}

void SettingsCard::setTitle(const QString& title)
{
    m_title->setText(title);
}

void SettingsCard::setDescription(const QString& description)
{
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

void SettingsCard::setTitleAction(QWidget* action)
{
    // The title was added with stretch 1, so an action appended here sits at the right edge.
    m_header->addWidget(action);
}

void SettingsCard::setDanger()
{
    m_danger = true;
    setStyleProperty(this, "tone", QStringLiteral("danger"));
    // The icon is recoloured at once so the danger colour shows without waiting for an appearance
    // change.
    m_icon->setPixmap(themedIcon(m_iconName, appearance().palette().danger).pixmap(20, 20));
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    hide();
}

void StatusLine::showSuccess(const QString& text)
{
    setStyleProperty(this, "role", QStringLiteral("success"));
    setText(text);
    show();
}

void StatusLine::showError(const QString& text)
{
    setStyleProperty(this, "role", QStringLiteral("error"));
    // Only errors set the accessible description; success messages change the text and tone alone.
    setAccessibleDescription(text);
    setText(text);
    show();
}

// The line is emptied and hidden, matching its hidden start.
void StatusLine::clear()
{
    setText({});
    hide();
}

QLabel* offlineNote(const QString& key, QWidget* parent)
{
    auto* note = new QLabel(parent);
    note->setProperty("role", "muted");
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("offlineNote"));
    // The key is captured by value and the callback is tied to the note, so the text follows each
    // language change for the note's lifetime.
    followLanguage(note, [note, key] { note->setText(translate(key)); });
    return note;
}

} // namespace sapor
