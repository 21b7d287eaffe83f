#pragma once

#include "Jwt.h"

#include <QString>

namespace sapor::gateway {

// The signing secret and the two API keys in the gateway's data folder: created at first
// start (owner-only files), read back on every later start.
struct KeyFiles
{
    QByteArray secret;
    QByteArray anonKey;
    QByteArray serviceKey;

    // Throws std::runtime_error when the folder cannot be written or read.
    static KeyFiles loadOrCreate(const QString& dataDir, qint64 nowSeconds);
};

} // namespace sapor::gateway
