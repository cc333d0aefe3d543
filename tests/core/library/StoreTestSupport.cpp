/*
 * Gives store tests a real folder that lasts as long as its TempFolder object, with helpers to
 * read and plant raw files in it.
 */
#include "StoreTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantorel::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-store-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path is copied only afterwards.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // Taking an error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    // Lets a name contain folders that do not exist yet.
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << bytes;
}

} // namespace vantorel::testing
