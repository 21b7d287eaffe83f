#pragma once

#include <QCoroTask>
#include <QString>

namespace sapor {

enum class MessageKind { Info, Warning };

inline constexpr char MESSAGE_OK[] = "OK";
inline constexpr char MESSAGE_CANCEL[] = "Cancel";

// The texts the OK and Cancel buttons show, in the interface's language.
struct MessageButtonTexts
{
    QString ok;
    QString cancel;
};

// A modal system message box with OK and Cancel.
class MessageDialog
{
public:
    virtual ~MessageDialog() = default;
    // The pressed button: "OK" or "Cancel" (also when dismissed otherwise), whatever its text.
    virtual QCoro::Task<QString> ask(QString text, QString title, MessageKind kind, MessageButtonTexts buttons) = 0;
};

// Application-modal and without a parent, so nothing but the user's answer ends it.
class SystemMessageDialog final : public MessageDialog
{
public:
    QCoro::Task<QString> ask(QString text, QString title, MessageKind kind, MessageButtonTexts buttons) override;
};

} // namespace sapor
