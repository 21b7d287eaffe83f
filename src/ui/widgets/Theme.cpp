/*
 * Defines a light and a dark Palette of named colours and turns a palette into the application's
 * Qt style sheet. The palettes are built once and returned by reference. styleSheetFor fills a
 * template of %name% placeholders with the palette's colours. It also adds a few values derived
 * from the dark flag, such as the text on danger buttons and the overlay alpha. Widgets choose
 * their rules by setting dynamic properties such as role, variant, tone, invalid and current,
 * which the sheet matches with attribute selectors.
 */
#include "ui/widgets/Theme.h"

namespace sapor {

namespace {

Palette makeLight()
{
    // Each field feeds one or more placeholders in styleSheetFor; primary and success hold the
    // same value here but are separate fields, so changing one does not change the other.
    Palette p;
    // dark is read by styleSheetFor to pick onDanger, the overlay alpha and the sign-in button
    // colours, none of which are palette fields.
    p.dark = false;
    // window is the background of QMainWindow and of widgets named pageBackground.
    p.window = QColor("#f5f6f8");
    // surface backs cards, dialogs, tooltips, inputs, buttons, tables, header sections and toasts.
    p.surface = QColor("#ffffff");
    // surfaceAlt is the hover colour of plain, ghost, nav and tool buttons, and fills skeletons,
    // progress bars, key caps, neutral badges and sync pills.
    p.surfaceAlt = QColor("#eef0f3");
    // border outlines most widgets and also fills dividers, scroll bar handles and disabled
    // primary buttons.
    p.border = QColor("#d9dde3");
    p.text = QColor("#1b2330");
    // textMuted also tints icons: TextField's clear and leading icons and PasswordField's reveal
    // icon.
    p.textMuted = QColor("#5a6576");
    p.primary = QColor("#2f855a");
    p.primaryHover = QColor("#276749");
    // onPrimary is the text on primary buttons and checked segments, and the selected text colour
    // in line edits.
    p.onPrimary = QColor("#ffffff");
    // selection is the background of the current nav button, of selected list, table and combo
    // popup items, and of avatars.
    p.selection = QColor("#e3f3ea");
    // danger also yields dangerSoft (alpha 36) for danger cards, alert boxes, danger badges and
    // the danger sync pill; warning and success get soft variants the same way.
    p.danger = QColor("#c53030");
    p.warning = QColor("#b45309");
    p.success = QColor("#2f855a");
    // info colours the left edge of a toast without a tone, and the text of the info sync pill.
    p.info = QColor("#2b6cb0");
    // focus draws the 2px border of the :focus rules and the outline SortableHeader paints around
    // its focused section.
    p.focus = QColor("#3182ce");
    return p;
}

Palette makeDark()
{
    // Same fields as the light palette; here info and focus share one value.
    Palette p;
    p.dark = true;
    p.window = QColor("#13161b");
    p.surface = QColor("#1b1f26");
    p.surfaceAlt = QColor("#252a33");
    p.border = QColor("#343b47");
    p.text = QColor("#e7eaf0");
    p.textMuted = QColor("#9ba5b4");
    p.primary = QColor("#48bb78");
    // primaryHover is read only by the primary button's :hover rule.
    p.primaryHover = QColor("#68d391");
    p.onPrimary = QColor("#0d1a12");
    p.selection = QColor("#1f3a2b");
    p.danger = QColor("#f87171");
    p.warning = QColor("#f6ad55");
    p.success = QColor("#48bb78");
    p.info = QColor("#63b3ed");
    p.focus = QColor("#63b3ed");
    return p;
}

QString translucent(const QColor& color, int alpha)
{
    // Alpha is passed through as an integer; example: translucent(QColor(0, 0, 0), 90) gives
    // "rgba(0, 0, 0, 90)". QColor::name() in the list below drops alpha, so translucent colours
    // need this form.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

} // namespace

const Palette& lightPalette()
{
    // A function-local static is built on the first call, with thread-safe initialisation, and
    // lives until program exit, so callers may keep the returned reference.
    static const Palette palette = makeLight();
    return palette;
}

const Palette& darkPalette()
{
    // Same single lazily built instance as lightPalette.
    static const Palette palette = makeDark();
    return palette;
}

const Palette& paletteFor(bool dark)
{
    // Only the flag chooses; both results are the shared static instances.
    return dark ? darkPalette() : lightPalette();
}

// The plain button, line edit, combo and sync-pill :focus rules widen the border by 1px and cut
// the padding by 1px (7px + 1px becomes 6px + 2px), so a focused widget keeps its size. The
// segment rule's zero radius makes SegmentedControl's buttons join, and the fieldLabel and error
// roles and the invalid property are the ones TextField sets.
QString styleSheetFor(const Palette& p)
{
    // Placeholders: %window% etc. are replaced below, which keeps the sheet readable.
    QString sheet = QStringLiteral(R"(
* { font-size: 14px; }
QWidget { color: %text%; }
QMainWindow, QWidget#pageBackground { background: %window%; }
QToolTip { background: %surface%; color: %text%; border: 1px solid %border%; padding: 4px 8px; }

QLabel[role="heading"] { font-size: 24px; font-weight: 700; }
QLabel[role="title"] { font-size: 18px; font-weight: 600; }
QLabel[role="sectionTitle"] { font-size: 12px; font-weight: 700; color: %textMuted%; }
QLabel[role="muted"], QLabel[role="caption"] { color: %textMuted%; }
QLabel[role="caption"] { font-size: 12px; }
QLabel[role="error"] { color: %danger%; font-size: 13px; }
QLabel[role="warningText"] { color: %warning%; font-size: 13px; }
QLabel[role="successText"] { color: %success%; font-size: 13px; }
QLabel[role="warningBox"] { background: %warningSoft%; color: %text%; border: 1px solid %warning%; border-radius: 8px; padding: 8px 12px; }
QLabel[role="fieldLabel"] { font-weight: 600; font-size: 13px; }
QLabel[role="brand"] { font-size: 16px; font-weight: 700; }

QFrame[role="card"] { background: %surface%; border: 1px solid %border%; border-radius: 12px; }
QFrame[role="sidebar"] { background: %surface%; border: none; border-right: 1px solid %border%; }
QFrame[role="divider"] { background: %border%; border: none; max-height: 1px; min-height: 1px; }
QFrame[role="skeleton"] { background: %surfaceAlt%; border: none; border-radius: 8px; }
QFrame[role="overlay"] { background: %overlay%; }
QFrame[role="dialog"] { background: %surface%; border: 1px solid %border%; border-radius: 12px; }
QFrame[role="card"][tone="danger"] { border: 1px solid %danger%; background: %dangerSoft%; }
QFrame[role="alertBox"] { border: 1px solid %danger%; background: %dangerSoft%; border-radius: 8px; }
QLabel[role="success"] { color: %success%; font-size: 13px; }
QLabel[role="keyCap"] { border: 1px solid %border%; border-bottom-width: 2px; border-radius: 4px; padding: 1px 6px; font-size: 12px; font-weight: 600; background: %surfaceAlt%; }
QLabel[role="avatar"] { background: %selection%; color: %primary%; border-radius: 32px; font-size: 26px; font-weight: 700; }
QDialog { background: %surface%; }
QProgressBar { background: %surfaceAlt%; border: none; border-radius: 4px; }
QProgressBar::chunk { background: %primary%; border-radius: 4px; }

QPushButton {
  background: %surface%; color: %text%; border: 1px solid %border%; border-radius: 8px;
  padding: 7px 14px; min-height: 20px;
}
QPushButton:hover { background: %surfaceAlt%; }
QPushButton:focus { border: 2px solid %focus%; padding: 6px 13px; }
QPushButton:disabled { color: %textMuted%; }
QPushButton[variant="primary"] { background: %primary%; color: %onPrimary%; border: 1px solid %primary%; font-weight: 600; }
QPushButton[variant="primary"]:hover { background: %primaryHover%; border-color: %primaryHover%; }
QPushButton[variant="primary"]:focus { border: 2px solid %focus%; }
QPushButton[variant="primary"]:disabled { background: %border%; border-color: %border%; color: %textMuted%; }
QPushButton[variant="danger"] { background: %danger%; color: %onDanger%; border: 1px solid %danger%; font-weight: 600; }
QPushButton[variant="danger"]:focus { border: 2px solid %focus%; }
QPushButton[variant="warning"] { background: %warning%; color: %onDanger%; border: 1px solid %warning%; font-weight: 600; }
QPushButton[variant="ghost"], QPushButton[variant="nav"] { background: transparent; border: 1px solid transparent; }
QPushButton[variant="ghost"]:hover, QPushButton[variant="nav"]:hover { background: %surfaceAlt%; }
QPushButton[variant="ghost"]:focus, QPushButton[variant="nav"]:focus { border: 2px solid %focus%; }
QPushButton[variant="nav"] { text-align: left; padding: 8px 12px; font-weight: 500; }
QPushButton[variant="nav"][current="true"] { background: %selection%; color: %primary%; font-weight: 600; }
QPushButton[variant="link"] { background: transparent; border: none; color: %primary%; padding: 2px; font-weight: 600; }
QPushButton[variant="link"]:hover { text-decoration: underline; }
QPushButton[variant="link"]:focus { border: 2px solid %focus%; padding: 0px; }
QPushButton[variant="apple"] { background: %appleBg%; color: %appleText%; border: 1px solid %appleBorder%; border-radius: 10px; min-height: 46px; font-weight: 600; }
QPushButton[variant="google"] { background: %googleBg%; color: %googleText%; border: 1px solid %googleBorder%; border-radius: 10px; min-height: 46px; font-weight: 600; }
QPushButton[variant="apple"]:focus, QPushButton[variant="google"]:focus { border: 2px solid %focus%; }
QPushButton[variant="apple"]:disabled, QPushButton[variant="google"]:disabled { color: %textMuted%; }
QPushButton[variant="segment"] { border-radius: 0px; border: 1px solid %border%; padding: 6px 14px; }
QPushButton[variant="segment"]:checked { background: %primary%; color: %onPrimary%; border-color: %primary%; }
QPushButton[variant="segment"]:focus { border: 2px solid %focus%; }
QToolButton { background: transparent; border: 1px solid transparent; border-radius: 6px; padding: 3px; }
QToolButton:hover { background: %surfaceAlt%; }
QToolButton:focus { border: 2px solid %focus%; }

QLineEdit {
  background: %surface%; color: %text%; border: 1px solid %border%; border-radius: 8px;
  padding: 7px 10px; selection-background-color: %primary%; selection-color: %onPrimary%;
}
QLineEdit:focus { border: 2px solid %focus%; padding: 6px 9px; }
QLineEdit[invalid="true"] { border: 1px solid %danger%; }
QLineEdit[invalid="true"]:focus { border: 2px solid %danger%; }
QLineEdit[role="paletteSearch"] { border: none; border-bottom: 1px solid %border%; border-radius: 0px; padding: 12px 8px; font-size: 16px; background: transparent; }

QComboBox, QDateEdit, QPlainTextEdit {
  background: %surface%; color: %text%; border: 1px solid %border%; border-radius: 8px; padding: 7px 10px;
}
QComboBox:focus, QDateEdit:focus, QPlainTextEdit:focus { border: 2px solid %focus%; padding: 6px 9px; }
QComboBox::drop-down, QDateEdit::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView {
  background: %surface%; color: %text%; border: 1px solid %border%; outline: none;
  selection-background-color: %selection%; selection-color: %text%;
}

QTableView {
  background: %surface%; color: %text%; border: 1px solid %border%; border-radius: 12px;
  selection-background-color: %selection%; selection-color: %text%; outline: none;
}
QTableView:focus { border: 2px solid %focus%; }
QTableView::item { border-bottom: 1px solid %border%; }
QHeaderView { background: transparent; }
QHeaderView::section {
  background: %surface%; color: %textMuted%; border: none; border-bottom: 1px solid %border%;
  padding: 8px; font-size: 12px; font-weight: 600;
}
QHeaderView::section:hover { color: %text%; }
QTableCornerButton::section { background: %surface%; border: none; }

QCheckBox { spacing: 8px; }
QTabWidget::pane { background: %surface%; border: 1px solid %border%; border-radius: 8px; top: -1px; }
QTabBar::tab { background: transparent; color: %textMuted%; border: none; border-bottom: 2px solid transparent; padding: 8px 12px; }
QTabBar::tab:selected { color: %primary%; border-bottom: 2px solid %primary%; font-weight: 600; }
QTabBar::tab:hover { color: %text%; }
QTabBar::tab:focus { color: %text%; }

QListWidget { background: transparent; border: none; outline: none; }
QListWidget::item { padding: 8px 10px; border-radius: 8px; }
QListWidget::item:selected { background: %selection%; color: %text%; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %border%; border-radius: 4px; min-height: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; width: 0px; }

QLabel[role="badge"] { border-radius: 10px; padding: 2px 8px; font-size: 12px; font-weight: 600; }
QLabel[role="badge"][tone="success"] { background: %successSoft%; color: %success%; }
QLabel[role="badge"][tone="warning"] { background: %warningSoft%; color: %warning%; }
QLabel[role="badge"][tone="neutral"] { background: %surfaceAlt%; color: %textMuted%; }
QLabel[role="badge"][tone="danger"] { background: %dangerSoft%; color: %danger%; }

QFrame[role="toast"] { background: %surface%; border: 1px solid %border%; border-left: 4px solid %info%; border-radius: 10px; }
QFrame[role="toast"][tone="success"] { border-left-color: %success%; }
QFrame[role="toast"][tone="error"] { border-left-color: %danger%; }
QFrame[role="toast"][tone="warning"] { border-left-color: %warning%; }

QPushButton[role="syncPill"] { text-align: left; border-radius: 16px; padding: 6px 12px; font-size: 13px; background: %surfaceAlt%; border: 1px solid transparent; }
QPushButton[role="syncPill"]:focus { border: 2px solid %focus%; padding: 5px 11px; }
QPushButton[role="syncPill"][tone="success"] { color: %success%; }
QPushButton[role="syncPill"][tone="warning"] { color: %warning%; background: %warningSoft%; }
QPushButton[role="syncPill"][tone="danger"] { color: %danger%; background: %dangerSoft%; }
QPushButton[role="syncPill"][tone="neutral"] { color: %textMuted%; }
QPushButton[role="syncPill"][tone="info"] { color: %info%; }
)");
    // onDanger is derived here rather than stored in Palette; it colours the text of both danger
    // and warning buttons.
    const QColor onDanger = p.dark ? QColor("#1a0d0d") : QColor("#ffffff");
    // Every %name% in the template needs an entry here, or it reaches Qt unchanged. Because each
    // name is closed by % on both sides, %surface% cannot match inside %surfaceAlt%, so the order
    // of entries does not change the result.
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("%window%"), p.window.name()},
        {QStringLiteral("%surfaceAlt%"), p.surfaceAlt.name()},
        {QStringLiteral("%surface%"), p.surface.name()},
        {QStringLiteral("%border%"), p.border.name()},
        {QStringLiteral("%textMuted%"), p.textMuted.name()},
        {QStringLiteral("%text%"), p.text.name()},
        {QStringLiteral("%primaryHover%"), p.primaryHover.name()},
        {QStringLiteral("%primary%"), p.primary.name()},
        {QStringLiteral("%onPrimary%"), p.onPrimary.name()},
        {QStringLiteral("%onDanger%"), onDanger.name()},
        {QStringLiteral("%selection%"), p.selection.name()},
        {QStringLiteral("%dangerSoft%"), translucent(p.danger, 36)},
        {QStringLiteral("%warningSoft%"), translucent(p.warning, 36)},
        {QStringLiteral("%successSoft%"), translucent(p.success, 36)},
        {QStringLiteral("%danger%"), p.danger.name()},
        {QStringLiteral("%warning%"), p.warning.name()},
        {QStringLiteral("%success%"), p.success.name()},
        {QStringLiteral("%info%"), p.info.name()},
        {QStringLiteral("%focus%"), p.focus.name()},
        {QStringLiteral("%overlay%"), translucent(QColor(0, 0, 0), p.dark ? 150 : 90)},
        {QStringLiteral("%appleBg%"), p.dark ? QStringLiteral("#ffffff") : QStringLiteral("#000000")},
        {QStringLiteral("%appleText%"), p.dark ? QStringLiteral("#000000") : QStringLiteral("#ffffff")},
        {QStringLiteral("%appleBorder%"), p.dark ? QStringLiteral("#ffffff") : QStringLiteral("#000000")},
        {QStringLiteral("%googleBg%"), p.dark ? QStringLiteral("#131314") : QStringLiteral("#ffffff")},
        {QStringLiteral("%googleText%"), p.dark ? QStringLiteral("#e3e3e3") : QStringLiteral("#1f1f1f")},
        {QStringLiteral("%googleBorder%"), p.dark ? QStringLiteral("#8e918f") : QStringLiteral("#747775")},
    };
    // Each replace substitutes all occurrences, and no substituted value contains %, so a later
    // pass cannot match inside an earlier result.
    for (const auto& [name, value] : values)
        sheet.replace(name, value);
    return sheet;
}

} // namespace sapor
