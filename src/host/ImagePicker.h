#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace sapor {

// Lets the user choose one image file.
class ImagePicker
{
public:
    virtual ~ImagePicker() = default;
    // The chosen file's path, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickImage() = 0;
};

class FileDialogImagePicker final : public ImagePicker
{
public:
    QCoro::Task<std::optional<QString>> pickImage() override;
};

} // namespace sapor
