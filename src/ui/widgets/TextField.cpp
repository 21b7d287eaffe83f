/*
 * Builds a labelled line edit with an error label below it and a trailing clear action, plus a
 * password variant that adds a reveal action. User typing passes through singleLineText before
 * edited is emitted. The clear action's visibility is recomputed from hover, focus, text,
 * read-only state and the clearable flag whenever any of these may change. setError drives the
 * error label, the input's invalid style property, its accessible description and an accessibility
 * alert.
 */
#include "ui/widgets/TextField.h"

#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QAccessible>
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace sapor {

QString singleLineText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    // Example: "a", a tab, "b", U+0001, "c" becomes "a bc". Every code unit from 0x20 up is kept,
    // including surrogate halves, so characters outside the Basic Multilingual Plane survive.
    for (const QChar c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            clean.append(u' ');
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean.append(c);
    }
    return clean;
}

TextField::TextField(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_input(new QLineEdit(this))
    , m_error(new QLabel(this))
    , m_clear(new QAction(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setProperty("role", "fieldLabel");
    m_label->setBuddy(m_input);
    m_label->hide();
    m_error->setTextFormat(Qt::PlainText);
    m_error->setProperty("role", "error");
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_label);
    layout->addWidget(m_input);
    layout->addWidget(m_error);

    m_input->addAction(m_clear, QLineEdit::TrailingPosition);
    m_clear->setVisible(false);
    // QLineEdit::clear does not emit textEdited, so edited is emitted here with an empty string.
    connect(m_clear, &QAction::triggered, this, [this] {
        m_input->clear();
        m_input->setFocus();
        Q_EMIT edited(QString());
    });
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString clean = singleLineText(typed);
        if (clean != typed) {
            // Shifts the cursor back by the number of removed characters. Example: typed "ab",
            // U+0001, "c" with the cursor at 4 becomes "abc" with the cursor at 3; qMax keeps the
            // result from going negative.
            const int cursor = m_input->cursorPosition() - (typed.size() - clean.size());
            m_input->setText(clean);
            m_input->setCursorPosition(qMax(0, cursor));
        }
        updateClearButton();
        Q_EMIT edited(clean);
    });
    // Catches setText and other programmatic changes, which do not emit textEdited, so the clear
    // button still follows the text.
    connect(m_input, &QLineEdit::textChanged, this, [this] { updateClearButton(); });
    connect(m_input, &QLineEdit::returnPressed, this, &TextField::submitted);
    // The input is filtered for its focus changes, and the field itself for Enter and Leave, which
    // set the hover flag.
    m_input->installEventFilter(this);
    installEventFilter(this);

    followLanguage(this, [this] {
        m_clear->setText(translate(QStringLiteral("common.clearField")));
        m_clear->setToolTip(m_clear->text());
    });
    followAppearance(this, [this] { refreshIcons(); });
}

void TextField::setLabel(const QString& label)
{
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
    m_input->setAccessibleName(label);
}

void TextField::setPlaceholder(const QString& placeholder)
{
    m_input->setPlaceholderText(placeholder);
}

void TextField::setLeadingIcon(const QString& iconName)
{
    m_leadingIconName = iconName;
    // The leading action is created only once; later calls change only the icon name.
    if (!m_leading)
        m_leading = m_input->addAction(QIcon(), QLineEdit::LeadingPosition);
    refreshIcons();
}

void TextField::setClearable(bool clearable)
{
    m_clearable = clearable;
    updateClearButton();
}

QString TextField::text() const
{
    return m_input->text();
}

void TextField::setText(const QString& text)
{
    m_input->setText(singleLineText(text));
}

void TextField::setError(const QString& error)
{
    // Compared before setText, so setting the same error again does not repeat the alert.
    const bool changed = error != m_error->text();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    setStyleProperty(m_input, "invalid", !error.isEmpty());
    m_input->setAccessibleDescription(error);
    if (changed && !error.isEmpty()) {
        QAccessibleEvent alert(m_error, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QString TextField::error() const
{
    return m_error->text();
}

bool TextField::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        m_hovered = true;
        updateClearButton();
        break;
    case QEvent::Leave:
        m_hovered = false;
        updateClearButton();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == m_input)
            updateClearButton();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::updateClearButton()
{
    // Example: a clearable, editable field holding "x" shows the button while hovered; the same
    // field made read-only hides it.
    const bool engaged = m_hovered || m_input->hasFocus();
    m_clear->setVisible(m_clearable && engaged && !m_input->text().isEmpty() && !m_input->isReadOnly());
}

void TextField::refreshIcons()
{
    const Palette& palette = appearance().palette();
    m_clear->setIcon(themedIcon(QStringLiteral("close"), palette.textMuted));
    if (m_leading)
        m_leading->setIcon(themedIcon(m_leadingIconName, palette.textMuted));
}

PasswordField::PasswordField(QWidget* parent)
    : TextField(parent)
    , m_reveal(new QAction(this))
{
    // The clear action stays hidden, which leaves the reveal action as the only trailing button.
    setClearable(false);
    input()->setEchoMode(QLineEdit::Password);
    input()->addAction(m_reveal, QLineEdit::TrailingPosition);
    connect(m_reveal, &QAction::triggered, this, [this] { setRevealed(!m_revealed); });
    followLanguage(this, [this] { refreshRevealAction(); });
    followAppearance(this, [this] { refreshRevealAction(); });
}

void PasswordField::setRevealed(bool revealed)
{
    m_revealed = revealed;
    input()->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    refreshRevealAction();
}

void PasswordField::refreshRevealAction()
{
    m_reveal->setText(translate(m_revealed ? QStringLiteral("auth.hidePassword") : QStringLiteral("auth.showPassword")));
    m_reveal->setToolTip(m_reveal->text());
    m_reveal->setIcon(themedIcon(m_revealed ? QStringLiteral("eye-off") : QStringLiteral("eye"), appearance().palette().textMuted));
}

} // namespace sapor
