#pragma once

#include "core/ExternalOpener.h"

namespace sapor {

// Only http, https, mailto and tel addresses leave the program: a file or custom-scheme
// address could start any local program.
bool isExternallyOpenable(const QUrl& url);

class DesktopOpener final : public ExternalOpener
{
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace sapor
