#pragma once

#include <QUrl>

namespace sapor {

// Opens an address with the system's default handler (browser, mail program, dialler).
class ExternalOpener
{
public:
    virtual ~ExternalOpener() = default;
    // False when the address was refused or no handler took it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// Only http, https, mailto and tel addresses leave the program: a file or custom-scheme
// address could start any local program.
bool isExternallyOpenable(const QUrl& url);

class DesktopOpener final : public ExternalOpener
{
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace sapor
