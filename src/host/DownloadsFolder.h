#pragma once

#include <QString>

namespace sapor {

// Where exported files are saved.
class DownloadsFolder
{
public:
    virtual ~DownloadsFolder() = default;
    virtual QString path() const = 0;
};

// The user's downloads folder; the home folder when the system names none.
class SystemDownloadsFolder final : public DownloadsFolder
{
public:
    QString path() const override;
};

} // namespace sapor
