#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QTranslator;

namespace vantorel {

// The app's own translation, installed into the application while this lives: the English
// plural forms of counted texts, so "%n devices" reads "1 device". Needs the application object.
class Translation {
  public:
    Translation();
    ~Translation();
    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    bool installed() const { return translator_ != nullptr; }

  private:
    std::unique_ptr<QTranslator> translator_;
};

// Qt's plural forms count in int; a count past its range reads as the nearest end.
int countArgument(std::int64_t count);

// A text looked up by a key of its own rather than by its English wording: the English text
// stands in while no translation has the key.
QString translateWithDefault(const char* context, const char* key, const char* english);

} // namespace vantorel
