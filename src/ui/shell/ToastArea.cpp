/*
 * Draws the Toasts model as a column of fixed-width cards at the bottom right of the parent
 * widget. The constructor builds cards for toasts that already exist, then follows the added and
 * removed signals. Each card's buttons call back into the model by id, so the model alone decides
 * what stays. A removed card fades out and is deleted afterwards. reposition sizes the area to its
 * content after each add, removal and parent resize.
 */
#include "ui/shell/ToastArea.h"

#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Also the width of the whole area, so reposition can place it without measuring the cards.
constexpr int CARD_WIDTH = 360;

struct VariantLook
{
    const char* tone;
    const char* icon;
};

// Gives the style property value and the icon name. Info falls through to the shared default after
// the switch.
VariantLook lookOf(ToastVariant variant)
{
    switch (variant) {
    case ToastVariant::Success:
        return {"success", "check-circle"};
    case ToastVariant::Error:
        return {"error", "alert-circle"};
    case ToastVariant::Warning:
        return {"warning", "alert-triangle"};
    case ToastVariant::Info:
        break;
    }
    return {"info", "info"};
}

QColor toneColour(ToastVariant variant)
{
    const Palette& palette = appearance().palette();
    switch (variant) {
    case ToastVariant::Success:
        return palette.success;
    case ToastVariant::Error:
        return palette.danger;
    case ToastVariant::Warning:
        return palette.warning;
    case ToastVariant::Info:
        break;
    }
    return palette.info;
}

} // namespace

ToastArea::ToastArea(Toasts& toasts, QWidget* parent)
    : QWidget(parent)
    , m_toasts(toasts)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::sm);
    // The stretch comes first, so the cards are pushed to the bottom and each new card is appended
    // below the older ones.
    layout->addStretch();
    // The area watches its parent's resizes to stay anchored. A parent is required because it is
    // dereferenced here.
    parent->installEventFilter(this);
    followLanguage(this, [this] { setAccessibleName(translate(QStringLiteral("common.status"))); });
    connect(&toasts, &Toasts::added, this, &ToastArea::addCard);
    connect(&toasts, &Toasts::removed, this, &ToastArea::removeCard);
    // Covers toasts that were shown before this area existed.
    for (const Toast& toast : toasts.visible())
        addCard(toast);
    reposition();
}

bool ToastArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        reposition();
    return QWidget::eventFilter(watched, event);
}

void ToastArea::addCard(const Toast& toast)
{
    auto* card = new QFrame(this);
    card->setProperty("role", "toast");
    card->setProperty("tone", QString::fromLatin1(lookOf(toast.variant).tone));
    card->setFixedWidth(CARD_WIDTH);
    card->setAccessibleName(toast.message);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(Space::md, Space::md, Space::sm, Space::md);
    row->setSpacing(Space::sm);

    auto* icon = new QLabel(card);
    icon->setPixmap(themedIcon(QString::fromLatin1(lookOf(toast.variant).icon), toneColour(toast.variant)).pixmap(20, 20));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* text = new QLabel(toast.message, card);
    text->setWordWrap(true);
    // Plain text, so any markup in a message is shown literally.
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1);
    // The lambdas keep only the id. A click that arrives after the toast is gone finds nothing in
    // the model and does nothing.
    const quint64 id = toast.id;
    if (toast.action) {
        auto* action = new QPushButton(toast.action->label, card);
        action->setProperty("variant", "link");
        connect(action, &QPushButton::clicked, this, [this, id] { m_toasts.runAction(id); });
        row->addWidget(action, 0, Qt::AlignTop);
    }
    auto* close = new QToolButton(card);
    close->setIcon(themedIcon(QStringLiteral("close"), appearance().palette().textMuted));
    close->setText(translate(QStringLiteral("common.close")));
    close->setToolTip(close->text());
    close->setAccessibleName(close->text());
    close->setObjectName(QStringLiteral("toastClose"));
    connect(close, &QToolButton::clicked, this, [this, id] { m_toasts.dismiss(id); });
    row->addWidget(close, 0, Qt::AlignTop);

    static_cast<QVBoxLayout*>(layout())->addWidget(card);
    m_cards.insert(id, card);
    reposition();
    show();
    raise();
}

void ToastArea::removeCard(quint64 id)
{
    // The card leaves the map at once, so cardFor returns null during the fade and a repeated
    // removal returns here.
    QWidget* card = m_cards.take(id);
    if (!card)
        return;
    // Disabled so its buttons cannot be clicked while it fades.
    card->setEnabled(false);
    auto* effect = new QGraphicsOpacityEffect(card);
    card->setGraphicsEffect(effect);
    // Parented to the card so the animation dies with it. It starts from the current opacity and
    // goes to 0 over EXIT_MS.
    auto* fade = new QPropertyAnimation(effect, "opacity", card);
    fade->setDuration(EXIT_MS);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, card, [this, card] {
        card->deleteLater();
        // Queued, so the layout is recomputed in a later event-loop pass instead of inside the
        // animation's finished signal.
        QMetaObject::invokeMethod(this, &ToastArea::reposition, Qt::QueuedConnection);
    });
    fade->start();
}

void ToastArea::reposition()
{
    auto* host = parentWidget();
    if (!host)
        return;
    adjustSize();
    // Capped at the host's height. For an 800×600 host with content 300 tall, the area is 360 wide
    // at x = 800 − 360 − margin and y = 600 − 300 − margin.
    const int height = qMin(sizeHint().height(), host->height());
    const int margin = Space::xl;
    setGeometry(host->width() - CARD_WIDTH - margin, host->height() - height - margin, CARD_WIDTH, height);
    // Hidden once no card is tracked, which includes the moment after the last fade.
    setVisible(!m_cards.isEmpty());
    raise();
}

} // namespace sapor
