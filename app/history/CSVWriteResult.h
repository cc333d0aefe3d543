#pragma once

namespace vantorel {

// How one append to the CSV log went.
enum class CSVWriteResult {
    written,
    failed,
    // The monthly file is a symbolic link, another user's file or not a regular file.
    refusedUnsafeFile,
};

} // namespace vantorel
