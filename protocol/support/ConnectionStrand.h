#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

namespace vantorel {

// The serial queue of one connection: every network callback and timer of it runs there.
using ConnectionStrand = asio::strand<asio::any_io_executor>;

} // namespace vantorel
