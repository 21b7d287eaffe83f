#pragma once

#include "i18n/CatalogueText.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace sapor {

// What an invite action answers: ok with its data, or not ok with an invite error code. Either
// way it may carry a message for the user and the instant (epoch ms) before which the next
// e-mail or reminder of the same invite or relation is refused.
template <typename T>
struct InviteOutcome
{
    std::optional<T> data;
    QString code;  // an invite error code when not ok
    CatalogueText message;
    std::optional<qint64> cooldownUntil;

    bool ok() const { return data.has_value(); }
};

} // namespace sapor
