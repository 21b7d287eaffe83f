/*
 * A text-only clipboard interface with its system implementation, so that callers can be handed a
 * substitute instead.
 */
#pragma once

#include <QString>

namespace sapor {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

class SystemClipboard final : public Clipboard
{
public:
    void setText(const QString& text) override;
};

} // namespace sapor
