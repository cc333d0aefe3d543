#pragma once

#include <QCollator>
#include <QString>

namespace vantorel {

// Names in the order a file browser lists them: the current locale's order, letter case aside,
// runs of digits by their value ("App 9" before "App 10").
class NaturalOrder {
  public:
    NaturalOrder();

    // True when `a` sorts strictly before `b`.
    bool operator()(const QString& a, const QString& b) const;

  private:
    QCollator collator_;
};

} // namespace vantorel
