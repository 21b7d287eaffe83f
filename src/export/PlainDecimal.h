#pragma once

#include <QString>

namespace sapor {

// A number in its shortest plain decimal form with a "." decimal point and no exponent, whatever
// the locale: 300, 46.5, 0, 0.0001. The digits are the fewest that read back as the same
// number. A number that is not finite has no plain form: empty text.
QString plainDecimal(double value);

} // namespace sapor
