#pragma once

#include <QUrl>

namespace sapor {

// Opens an address with the system's default handler (browser, mail program, dialler).
// Implemented by the host; declared here so layers without widgets can use it.
class ExternalOpener
{
public:
    virtual ~ExternalOpener() = default;
    // False when the address was refused or no handler took it.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace sapor
