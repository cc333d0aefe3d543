#pragma once

#include <QString>

namespace vantorel {

// Time left as minutes and two-digit seconds ("4:59", "60:00"), whole seconds rounded up so
// the last second still reads 0:01. Minutes never fold into hours. A negative or undefined
// time reads 0:00; an absurdly large one is capped rather than overflowing.
QString countdownText(double seconds);

} // namespace vantorel
