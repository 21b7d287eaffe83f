/*
 * Exercises the shell's small widgets and models, some on their own and some inside ShellFixture:
 * the toast queue and its cards, shortcut routing around text fields, search palette filtering and
 * keyboard selection, text field input cleanup, plain-text labels, the modal backdrop,
 * segmented-control arrow keys and the theme toggle. Fixture tests call start() and sign in before
 * touching the shell. They call settle() after navigation or focus changes so the routed screen
 * and focus are in place before anything is asserted.
 */
#include "ShellFixture.h"
#include "core/SettingKeys.h"

#include "core/AppError.h"
#include "ui/shell/ErrorBoundary.h"
#include "ui/shell/ShortcutRegistry.h"
#include "ui/shell/SideBar.h"
#include "ui/shell/ToastArea.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/SegmentedControl.h"
#include "ui/widgets/TextField.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace sapor::testing {
namespace {

TEST(ToastsModel, ASixthToastDropsTheOldestAndActionsRunOnce)
{
    Toasts toasts;
    // The area needs a sized host widget to lay its cards out in; it follows the same Toasts model
    // the test feeds.
    QWidget host;
    host.resize(800, 600);
    ToastArea area(toasts, &host);
    for (int i = 1; i <= 5; ++i)
        toasts.info(QStringLiteral("notice %1").arg(i));
    // Five notices fill the visible list. The id of "notice 1" is kept so the test can check that
    // its card goes away once the toast is dropped.
    const quint64 oldest = toasts.visible().first().id;
    // The sixth toast pushes out the oldest: the list stays at MAX_VISIBLE, runs from "notice 2"
    // to "notice 6", and the area no longer has a card for the dropped id.
    toasts.error(QStringLiteral("notice 6"));
    ASSERT_EQ(toasts.visible().size(), Toasts::MAX_VISIBLE);
    EXPECT_EQ(toasts.visible().first().message, QStringLiteral("notice 2"));
    EXPECT_EQ(toasts.visible().last().message, QStringLiteral("notice 6"));
    EXPECT_EQ(area.cardFor(oldest), nullptr);

    int runs = 0;
    const quint64 id = toasts.action(QStringLiteral("Plan deleted"), {QStringLiteral("Undo"), [&runs] { ++runs; }});
    // The second runAction on the same id must not call the callback again, and the toast that
    // carried the action must be gone from the visible list afterwards.
    toasts.runAction(id);
    toasts.runAction(id);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(std::none_of(toasts.visible().begin(), toasts.visible().end(), [id](const Toast& t) { return t.id == id; }));
}

TEST_F(ShellFixture, ShortcutsFollowTheTextFieldRule)
{
    QLineEdit* field = nullptr;
    // The Foods route is replaced by a bare line edit whose pointer the test keeps, so it can put
    // focus in a text field on a real routed screen.
    screens.set(Screen::Foods, [&field](const Route&, QWidget* parent) -> QWidget* {
        field = new QLineEdit(parent);
        return field;
    });
    start();
    session.signInAs(QStringLiteral("nutritionist"));
    router.navigate(QStringLiteral("/foods"));
    settle();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    settle();

    // Ctrl+N typed inside a focused text field must not navigate: the path stays /foods.
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(router.current().path, QStringLiteral("/foods"));

    // Ctrl+K is still handled inside the text field and opens the palette, which Escape in its own
    // field then closes.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(shell->searchPalette()->isOpen());
    QTest::keyClick(shell->searchPalette()->field(), Qt::Key_Escape);
    EXPECT_FALSE(shell->searchPalette()->isOpen());

    // With focus on the side bar instead of a text field, the same Ctrl+N opens the new meal plan
    // route.
    shell->sideBar()->setFocus();
    QTest::keyClick(shell->sideBar(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(router.current().path, QStringLiteral("/meal-plans/new"));
}

TEST_F(ShellFixture, PaletteFiltersGroupsAndOpensWithTheKeyboard)
{
    using C = SearchItem::Category;
    searchItems = {
        {QStringLiteral("p1"), QStringLiteral("Ana Ruiz"), QStringLiteral("ana@example.com"), C::Patients, QStringLiteral("/patients/p1")},
        {QStringLiteral("p2"), QStringLiteral("Luca Bianchi"), QStringLiteral("banana.luca@example.com"), C::Patients, QStringLiteral("/patients/p2")},
        {QStringLiteral("p3"), QStringLiteral("Marco Neri"), QStringLiteral("marco@example.com"), C::Patients, QStringLiteral("/patients/p3")},
        {QStringLiteral("m1"), QStringLiteral("Anabolic week"), QStringLiteral("Active"), C::MealPlans, QStringLiteral("/meal-plans/m1")},
    };
    // The match ignores case and looks at titles and subtitles. With "ANA", p1 and m1 match by
    // title and p2 by its subtitle, while p3 does not match. No built-in action matches, so
    // exactly these three come back, in input order.
    const QList<SearchItem> found = filterSearchItems(searchItems + searchActions(), QStringLiteral("ANA"));
    QStringList ids;
    for (const SearchItem& item : found)
        ids << item.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("m1")}));
    // A query of only spaces filters nothing out and returns every item.
    EXPECT_EQ(filterSearchItems(searchItems, QStringLiteral("   ")).size(), searchItems.size());

    start();
    session.signInAs(QStringLiteral("nutritionist"));
    SearchPalette* palette = shell->searchPalette();
    palette->open();
    // Opening the palette selects the first result before anything is typed.
    EXPECT_EQ(palette->selected()->id, QStringLiteral("p1"));
    QTest::keyClicks(palette->field(), QStringLiteral("ana"));
    EXPECT_EQ(palette->selected()->id, QStringLiteral("p1"));
    // Five Down presses from p1 over three results stop on m1 instead of wrapping. The results
    // carry group headings, which selection passes over.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(palette->field(), Qt::Key_Down);
    EXPECT_EQ(palette->selected()->id, QStringLiteral("m1")); // stops at the end, skipping headings
    // Up from m1 lands on p2, the last patient, not on the meal-plans heading between them.
    QTest::keyClick(palette->field(), Qt::Key_Up);
    EXPECT_EQ(palette->selected()->id, QStringLiteral("p2"));
    // Return opens the selected item's route and closes the palette.
    QTest::keyClick(palette->field(), Qt::Key_Return);
    EXPECT_FALSE(palette->isOpen());
    EXPECT_EQ(router.current().path, QStringLiteral("/patients/p2"));

    palette->open();
    // With no match, nothing is selected and the results list is hidden rather than shown empty.
    QTest::keyClicks(palette->field(), QStringLiteral("zzz"));
    EXPECT_FALSE(palette->selected());
    EXPECT_FALSE(palette->results()->isVisible());
}

TEST(TextFieldInput, TakesControlCharactersAndLongPastesCalmly)
{
    TextField field;
    field.show();
    field.input()->setFocus();
    // The literal is split after \x1b so that the 'c' is not read as part of the hex escape. On
    // paste, \x01 and \x1b are dropped and the line break and tab become spaces, so "ab", "c
    // line", "one" and "two" join as "abc line one two".
    QGuiApplication::clipboard()->setText(QStringLiteral("ab\x01\x1b" "c line\none\ttwo"));
    field.input()->paste();
    EXPECT_EQ(field.text(), QStringLiteral("abc line one two"));

    // A 10000-character value is kept whole, with no truncation.
    const QString huge(10000, u'x');
    field.setText(huge);
    EXPECT_EQ(field.text().size(), 10000);
    // Setting an error shows the error label, and an empty error hides it again.
    field.setError(QStringLiteral("Name is required"));
    EXPECT_TRUE(field.errorLabel()->isVisible());
    field.setError({});
    EXPECT_FALSE(field.errorLabel()->isVisible());
}

// What a label shows and tells assistive technology: its text, or the text of its markup.
QString shownText(QLabel* label)
{
    return QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
}

TEST(PlainTextLabels, TextWithTagsShowsAsTyped)
{
    const QString tagged = QStringLiteral("<b>Ana</b> <a href=\"https://example.test\">Ruiz</a>");
    TextField field;
    field.setError(tagged);
    ConfirmDialog confirmation(tagged, tagged, QStringLiteral("Delete"), ConfirmTone::Danger, nullptr);
    // The builder throws an AppError carrying the tagged text. rebuild() runs the builder, so the
    // boundary shows that error.
    ErrorBoundary boundary(QStringLiteral("routes"), [&tagged]() -> QWidget* { throw AppError(tagged); });
    boundary.rebuild();
    EmptyState empty;
    empty.setTitle(tagged);
    empty.setText(tagged);
    // For each widget, every label whose raw text equals the tagged string must also report it
    // unchanged to accessibility. Each widget must have at least one such label, so a widget that
    // altered or dropped the text fails as well.
    for (QWidget* widget : std::initializer_list<QWidget*>{&field, &confirmation, &boundary, &empty}) {
        int shown = 0;
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (label->text() != tagged)
                continue;
            ++shown;
            EXPECT_EQ(shownText(label), tagged) << widget->metaObject()->className();
        }
        EXPECT_GT(shown, 0) << widget->metaObject()->className();
    }
}

TEST(ModalDialogBackdrop, CoversItsWindowWhileOpenAndFollowsItsSize)
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    ModalDialog dialog(ModalSize::Small, &window);
    // No backdrop exists until the dialog opens.
    EXPECT_EQ(dialog.backdrop(), nullptr);

    dialog.open();
    ASSERT_NE(dialog.backdrop(), nullptr);
    // The backdrop is a child of the dialog's parent window, fills its rect, and follows it when
    // the window is resized.
    EXPECT_EQ(dialog.backdrop()->parentWidget(), &window);
    EXPECT_EQ(dialog.backdrop()->geometry(), window.rect());
    window.resize(1000, 700);
    EXPECT_EQ(dialog.backdrop()->geometry(), window.rect());

    {
        // A dialog whose parent is another dialog puts its backdrop on that dialog, not on the top
        // window.
        ModalDialog stacked(ModalSize::Small, &dialog); // a confirmation over the dialog dims the dialog
        stacked.open();
        ASSERT_NE(stacked.backdrop(), nullptr);
        EXPECT_EQ(stacked.backdrop()->parentWidget(), &dialog);
    }
    // Rejecting the dialog removes its backdrop.
    dialog.reject();
    EXPECT_EQ(dialog.backdrop(), nullptr);
}

TEST(SegmentedControlKeys, ArrowsMoveTheChoiceAroundTheEnds)
{
    SegmentedControl control;
    control.addOption(QStringLiteral("Light"), QStringLiteral("light"));
    control.addOption(QStringLiteral("Dark"), QStringLiteral("dark"));
    QPushButton* system = control.addOption(QStringLiteral("System"), QStringLiteral("system"));
    control.show();
    control.setValue(QStringLiteral("system"));
    // With three options and "system" (the last) chosen, Right wraps around to the first option.
    QTest::keyClick(system, Qt::Key_Right);
    EXPECT_EQ(control.value(), QStringLiteral("light"));
    // The Right key may have moved focus to the "light" button, so Left goes to whatever has
    // focus, falling back to the system button. From the first option, Left wraps back to the
    // last.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : system, Qt::Key_Left);
    EXPECT_EQ(control.value(), QStringLiteral("system"));
}

TEST_F(ShellFixture, DarkModeButtonTogglesAndSystemIsFollowedLive)
{
    keyValues.setValue(SettingKeys::THEME, QStringLiteral("system"));
    // With the "system" setting, flipping the system's dark flag changes isDark at once, without
    // restarting the theme.
    systemDark.set(false);
    theme.start();
    start();
    session.signInAs(QStringLiteral("nutritionist"));
    EXPECT_FALSE(theme.isDark());
    systemDark.set(true);
    EXPECT_TRUE(theme.isDark());
    EXPECT_EQ(window.frameTheme, FrameTheme::System);

    // One click from the system setting, while it is showing dark, moves to an explicit light
    // setting and stores "light". After that, a system change to dark no longer affects the theme.
    QTest::mouseClick(shell->sideBar()->darkModeButton(), Qt::LeftButton);
    EXPECT_EQ(theme.setting(), ThemeSetting::Light);
    EXPECT_EQ(keyValues.value(SettingKeys::THEME), QStringLiteral("light"));
    systemDark.set(true);
    EXPECT_FALSE(theme.isDark());
}

} // namespace
} // namespace sapor::testing
