#pragma once

#include <QObject>
#include <optional>

namespace sapor {

// The operating system's light/dark preference.
class DarkModePreference : public QObject
{
    Q_OBJECT
public:
    // True for dark, false for light, nothing when the system does not tell.
    virtual std::optional<bool> prefersDark() const = 0;

Q_SIGNALS:
    void changed();

protected:
    using QObject::QObject;
};

// Windows: the "apps use light theme" choice; elsewhere: whether the desktop's palette
// draws light text on a dark window. Re-read whenever the desktop reports a theme or
// palette change.
class SystemDarkModePreference final : public DarkModePreference
{
    Q_OBJECT
public:
    explicit SystemDarkModePreference(QObject* parent = nullptr);
    std::optional<bool> prefersDark() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<bool> m_prefersDark;
};

} // namespace sapor
