#pragma once

namespace vantorel::sodium {

// Makes libsodium pick its fastest implementations and seeds its random source. Cheap after the
// first call and safe from any thread; every type that calls into libsodium calls it first.
void initialize();

} // namespace vantorel::sodium
