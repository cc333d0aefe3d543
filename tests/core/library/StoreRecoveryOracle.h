#pragma once

#include "LibraryTestSupport.h"

#include "core/library/ScanLibrary.h"

#include <string>

namespace vantorel::testing {

// What a load after an interrupted save may give: each list with its old or its new entries,
// each outbox item in its old or new state or given up, nextSeq above every seq, a sound
// index and no entry twice. Empty when so, otherwise what is wrong.
std::string recoveryViolation(const ScanLibrary& loaded, const ScanLibrary& before, const ScanLibrary& after);

// Version k + 1 of the library from version k, the same in every process: scans added, sent
// and answered, now and then one deleted or a list made.
void evolve(ScanLibrary& library, int version, FakeWorld& world);

} // namespace vantorel::testing
