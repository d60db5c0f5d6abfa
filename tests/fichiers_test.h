// What the tests of the files share.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// An editor saving its copy over a file: renamed over the name, or, where
// the system refuses to replace a file another program holds open
// (Windows), the file moved aside first, which the sharing allows.
inline void remplacer(const std::string& copie, const std::string& nom) {
    std::error_code ec;
    std::filesystem::rename(copie, nom, ec);
    if (!ec) return;
    std::filesystem::rename(nom, nom + ".bak", ec);
    std::filesystem::rename(copie, nom);
}
