#include "export/PlainDecimal.h"

#include <array>
#include <charconv>
#include <cmath>

namespace sapor {

QString plainDecimal(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    // The largest double has 309 integer digits; the shortest form of the smallest has 324 decimals.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    if (error != std::errc())
        return {};
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

} // namespace sapor
