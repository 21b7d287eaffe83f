/*
 * Runs the food deletion flow in askToDeleteFood. It first asks the store which meal plans use the
 * food. If any do, an information dialog lists them and nothing is deleted. Otherwise a
 * danger-toned confirmation opens, and after the user confirms, the store's deletion outcome leads
 * to a success toast, a fresh check, or just the callback. Any exception from the store is logged
 * and shown as a generic error toast.
 */
#include "ui/foods/FoodDeletion.h"

#include "i18n/Translator.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/ModalDialog.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {
namespace {

// Plans named in the dialog; more are summed up in one line.
constexpr int kPlansNamed = 8;

QString withName(const char* key, const QString& name)
{
    TranslateOptions options;
    options.values.insert(QStringLiteral("name"), name);
    return translate(QString::fromLatin1(key), options);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so food and plan names that contain markup characters are shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Names the plans that hold the food; its only button closes it.
ModalDialog* showFoodInUse(QWidget* parent, const QString& foodName, const QStringList& plans)
{
    auto* dialog = new ModalDialog(ModalSize::Small, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTitle(translate(QStringLiteral("foodDelete.inUseTitle")));
    QLabel* message = plainLabel(withName("foodDelete.inUseText", foodName), dialog);
    message->setProperty("role", "muted");
    dialog->body()->addWidget(message);
    QStringList lines;
    // For example, 11 plans give eight bullets and one line for the 3 more.
    for (const QString& plan : plans.mid(0, kPlansNamed))
        lines.append(QStringLiteral("• ") + plan);
    if (plans.size() > kPlansNamed) {
        TranslateOptions more;
        more.values.insert(QStringLiteral("count"), QString::number(plans.size() - kPlansNamed));
        lines.append(translate(QStringLiteral("foodDelete.morePlans"), more));
    }
    dialog->body()->addWidget(plainLabel(lines.join(QLatin1Char('\n')), dialog));
    QPushButton* close = dialog->addButton(translate(QStringLiteral("common.ok")), "primary");
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    close->setFocus();
    // open() shows the dialog window-modal and returns at once; WA_DeleteOnClose frees it when it
    // closes.
    dialog->open();
    return dialog;
}

} // namespace

ModalDialog* askToDeleteFood(QWidget* parent, FoodStore& store, Toasts& toasts, const Food& food,
                             std::function<void()> deleted)
{
    // The food's name in the current language, used in both dialogs.
    const QString name = localizedFoodName(food, appTranslator().currentLanguage());
    QStringList plans;
    try {
        plans = store.mealPlansUsingFood(food.id);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[foods] reading the plans that use a food failed:" << error.what();
        toasts.error(translate(QStringLiteral("errors.generic")));
        // Null tells the caller that no dialog was opened.
        return nullptr;
    }
    if (!plans.isEmpty())
        return showFoodInUse(parent, name, plans);

    // The dialog's parent outlives the confirmation: it runs only while the dialog is open.
    return ConfirmDialog::ask(
        parent, translate(QStringLiteral("foodDelete.title")), withName("foodDelete.confirmText", name),
        translate(QStringLiteral("common.delete")), ConfirmTone::Danger,
        [parent, &store, &toasts, food, deleted = std::move(deleted)] {
            FoodStore::Deletion outcome = FoodStore::Deletion::NotFound;
            try {
                outcome = store.deleteFood(food.id);
            } catch (const std::exception& error) {
                qWarning().noquote() << "Failed to delete food:" << error.what();
                toasts.error(translate(QStringLiteral("errors.generic")));
                return;
            }
            switch (outcome) {
            case FoodStore::Deletion::Deleted:
                toasts.success(translate(QStringLiteral("foodDelete.deleted")));
                deleted();
                break;
            case FoodStore::Deletion::InUse:
                // A plan took it up while the question was open.
                askToDeleteFood(parent, store, toasts, food, deleted);
                break;
            case FoodStore::Deletion::NotFound:
                deleted(); // gone already: the list catches up
                break;
            }
        });
}

} // namespace sapor
