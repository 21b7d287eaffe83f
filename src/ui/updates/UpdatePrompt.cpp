/*
 * Builds the update dialog and keeps its widgets in step with one UpdatePromptState. The
 * constructor lays out the version heading, the note bullets, a progress bar, an installing row
 * with a spinner, an error row and two buttons. setState stores a new state, and render shows,
 * hides, enables and relabels those parts from it. Texts are rebuilt on every language change and
 * icons on every appearance change.
 */
#include "ui/updates/UpdatePrompt.h"

#include "i18n/Translator.h"
#include "ui/updates/UpdateNotes.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace sapor {

namespace {

// Caps the height of the notes area; longer notes scroll inside it.
constexpr int NOTES_MAX_HEIGHT = 256; // 16 rem
// Bar value used while the download length is unknown, so the bar is partly filled rather than
// empty.
constexpr int UNKNOWN_TOTAL_PERCENT = 40;

// Makes a plain-text, word-wrapped label. role, when given, is a dynamic property that the style
// sheet selects on.
QLabel* plainLabel(QWidget* parent, const char* role = nullptr)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role)
        label->setProperty("role", role);
    return label;
}

} // namespace

// Examples: an unknown total gives 40. A total of 0 gives 0 and avoids dividing by zero. 512 of
// 2048 gives 25. 3000 of 2048 rounds to 146 and is clamped to 100.
int downloadBarPercent(const UpdatePromptState& state)
{
    if (!state.total)
        return UNKNOWN_TOTAL_PERCENT;
    if (*state.total <= 0)
        return 0;
    return int(std::min<qint64>(100, std::llround(double(state.downloaded) / double(*state.total) * 100.0)));
}

UpdatePrompt::UpdatePrompt(const UpdateOffer& offer, QWidget* parent)
    : ModalDialog(ModalSize::Medium, parent)
    , m_offer(offer)
    , m_heading(plainLabel(this, "title"))
    , m_current(plainLabel(this, "muted"))
    , m_notesTitle(plainLabel(this, "fieldLabel"))
    , m_notesArea(new QScrollArea(this))
    , m_notes(new QWidget)
    , m_progress(new QProgressBar(this))
    , m_installingRow(new QWidget(this))
    , m_progressText(plainLabel(this, "muted"))
    , m_installingText(plainLabel(m_installingRow))
    , m_errorRow(new QWidget(this))
    , m_errorIcon(new QLabel(m_errorRow))
    , m_error(plainLabel(m_errorRow, "error"))
{
    setObjectName(QStringLiteral("updatePrompt"));
    auto* iconRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    iconRow->addWidget(icon, 0, Qt::AlignTop);
    auto* versions = new QVBoxLayout;
    versions->addWidget(m_heading);
    versions->addWidget(m_current);
    iconRow->addLayout(versions, 1);
    body()->addLayout(iconRow);

    // Release notes are outside text: plain labels only.
    auto* notesLayout = new QVBoxLayout(m_notes);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    // Each bullet is a dot label plus a wrapping text label named noteBullet, which bullets()
    // later finds by that name.
    for (const QString& bullet : updateNoteBullets(offer.body)) {
        auto* row = new QHBoxLayout;
        auto* dot = new QLabel(QStringLiteral("•"), m_notes);
        row->addWidget(dot, 0, Qt::AlignTop);
        QLabel* text = plainLabel(m_notes);
        text->setObjectName(QStringLiteral("noteBullet"));
        text->setText(bullet);
        row->addWidget(text, 1);
        notesLayout->addLayout(row);
    }
    notesLayout->addStretch();
    // m_notes was created without a parent, and the scroll area takes ownership of it here. Being
    // resizable, it follows the area's size up to the height cap.
    m_notesArea->setWidget(m_notes);
    m_notesArea->setWidgetResizable(true);
    m_notesArea->setFrameShape(QFrame::NoFrame);
    m_notesArea->setMaximumHeight(NOTES_MAX_HEIGHT);
    // With no non-blank lines, the notes title and area are hidden rather than shown as an empty
    // box.
    const bool hasNotes = !updateNoteBullets(offer.body).isEmpty();
    m_notesTitle->setVisible(hasNotes);
    m_notesArea->setVisible(hasNotes);
    body()->addWidget(m_notesTitle);
    body()->addWidget(m_notesArea);

    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    body()->addWidget(m_progress);
    body()->addWidget(m_progressText);
    auto* installing = new QHBoxLayout(m_installingRow);
    installing->setContentsMargins(0, 0, 0, 0);
    installing->addWidget(new Spinner(18, m_installingRow));
    installing->addWidget(m_installingText, 1);
    body()->addWidget(m_installingRow);
    auto* error = new QHBoxLayout(m_errorRow);
    error->setContentsMargins(0, 0, 0, 0);
    error->addWidget(m_errorIcon, 0, Qt::AlignTop);
    error->addWidget(m_error, 1);
    body()->addWidget(m_errorRow);

    // Button texts start empty. The language callback fills Later, and render fills the primary
    // button.
    m_later = addButton(QString());
    m_later->setObjectName(QStringLiteral("updateLater"));
    m_primary = addButton(QString(), "primary");
    m_primary->setObjectName(QStringLiteral("updateInstall"));
    // Made the default so that Enter triggers it, since addButton turns off auto-default on every
    // button it adds.
    m_primary->setDefault(true);
    connect(m_later, &QPushButton::clicked, this, &UpdatePrompt::reject);
    // Checks isBusy as well as relying on the disabled state, so no second install is requested
    // while one runs.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (!m_state.isBusy())
            Q_EMIT installRequested();
    });

    followAppearance(this, [this, icon] {
        const Palette& palette = appearance().palette();
        icon->setPixmap(themedIcon(QStringLiteral("download"), palette.primary).pixmap(28, 28));
        m_errorIcon->setPixmap(themedIcon(QStringLiteral("alert-circle"), palette.danger).pixmap(18, 18));
    });
    // followLanguage runs this at once and again on every language change. It ends in render
    // because render translates the progress and button texts itself.
    followLanguage(this, [this] {
        setTitle(translate(QStringLiteral("updater.title")));
        m_heading->setText(translate(QStringLiteral("updater.available"), {.values = {{QStringLiteral("version"), m_offer.version}}}));
        m_current->setText(
            translate(QStringLiteral("updater.currentVersion"), {.values = {{QStringLiteral("version"), m_offer.currentVersion}}}));
        m_notesTitle->setText(translate(QStringLiteral("updater.whatsNew")));
        m_later->setText(translate(QStringLiteral("updater.later")));
        m_installingText->setText(translate(QStringLiteral("updater.installing")));
        m_error->setText(translate(QStringLiteral("updater.installFailed")));
        render();
    });
    render();
}

// The only way the stage changes. Each call rebuilds the whole visible state from the new value.
void UpdatePrompt::setState(const UpdatePromptState& state)
{
    m_state = state;
    render();
}

void UpdatePrompt::render()
{
    using Stage = UpdatePromptState::Stage;
    const bool downloading = m_state.stage == Stage::Downloading;
    const int percent = downloadBarPercent(m_state);
    m_progress->setVisible(downloading);
    m_progressText->setVisible(downloading);
    // Reset to 0 outside downloading so that a later download starts from an empty bar.
    m_progress->setValue(downloading ? percent : 0);
    // The text is set even while hidden so the primary button can copy it. With a known total it
    // shows the percent, otherwise a plain downloading text.
    m_progressText->setText(m_state.total ? translate(QStringLiteral("updater.downloadingPercent"),
                                                      {.values = {{QStringLiteral("percent"), QString::number(percent)}}})
                                          : translate(QStringLiteral("updater.downloading")));
    m_installingRow->setVisible(m_state.stage == Stage::Installing);
    m_errorRow->setVisible(m_state.stage == Stage::Error);
    m_later->setEnabled(!m_state.isBusy());
    m_primary->setEnabled(!m_state.isBusy());
    // Retry after an error, the progress text while downloading, the installing text while
    // installing, and otherwise Install and restart. The button is disabled in both busy stages,
    // so the mirrored texts act only as labels.
    m_primary->setText(m_state.stage == Stage::Error ? translate(QStringLiteral("updater.retry"))
                       : downloading                 ? m_progressText->text()
                       : m_state.stage == Stage::Installing ? m_installingText->text()
                                                            : translate(QStringLiteral("updater.installAndRestart")));
}

// Reads the note texts back from the labels named noteBullet under m_notes.
QStringList UpdatePrompt::bullets() const
{
    QStringList texts;
    for (const QLabel* label : m_notes->findChildren<QLabel*>(QStringLiteral("noteBullet")))
        texts.append(label->text());
    return texts;
}

// Refuses to close while busy. This covers Escape and the Later button, which both go through
// reject.
void UpdatePrompt::reject()
{
    if (m_state.isBusy())
        return;
    ModalDialog::reject();
}

} // namespace sapor
