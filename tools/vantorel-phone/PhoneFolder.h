#pragma once

#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/pairing/PairedComputer.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel {

// A failure of the command-line phone, told to the user as one line.
class PhoneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The command-line phone's own state, in a private folder (0700) of files (0600): its static
// key ("identity", hex) and the computers it has paired with ("computers.json"). Files are
// replaced whole; links and files of other users are refused. Throws PhoneError.
class PhoneFolder {
  public:
    // Creates the folder when it is missing.
    explicit PhoneFolder(std::filesystem::path path);

    // The phone's key, made and stored on first use.
    Curve25519PrivateKey identity();

    std::vector<PairedComputer> computers();
    // Replaces the record with the same id, or adds it.
    void save(const PairedComputer& computer);

  private:
    std::filesystem::path file(const char* name) const { return path_ / name; }

    std::filesystem::path path_;
};

} // namespace vantorel
