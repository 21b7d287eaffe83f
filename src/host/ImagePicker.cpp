/*
 * Opens an application-modal file dialog that shows only PNG, JPEG and WebP files, awaits its
 * finished signal without blocking the event loop, and returns the first selected path.
 */
#include "host/ImagePicker.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <memory>

namespace sapor {

QCoro::Task<std::optional<QString>> FileDialogImagePicker::pickImage()
{
    const auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), QString(),
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    const QStringList files = dialog->selectedFiles();
    // A path is returned only when the dialog was accepted and its selection is not empty;
    // anything else counts as cancelled.
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace sapor
