#pragma once

#include <QString>

namespace vantorel {

// A title and the message under it, as one notice a screen reader speaks: a full stop between
// them unless the title ends in its own ("Waiting for approval…", "Allow it?").
QString spokenText(const QString& title, const QString& message);

} // namespace vantorel
