// Another program holding a file: as a spreadsheet opening it read-only
// does (reading, and letting nobody write meanwhile), or, with "verrou",
// holding the lock zelmorin takes on it to record a find. Says "tenu" once
// it holds it, and lets it go when the file LACHER appears.
//   tenir FICHIER LACHER [verrou]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "systeme/systeme.h"

int main(int argc, char** argv) {
    int n = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
    if (args == nullptr || n < 3 || n > 4) return 2;
    HANDLE h = INVALID_HANDLE_VALUE;
    systeme::fichier f;
    if (n == 4) {
        std::vector<std::string> mots;
        systeme::arguments(argc, argv, mots);
        bool cree = false;
        if (mots.size() != 4 || mots[3] != "verrou") return 2;
        int err = systeme::ouvrir(mots[1].c_str(), systeme::ouverture::existant, f, cree);
        if (err == 0) err = systeme::verrouiller(f, systeme::verrou::exclusif, false);
        if (err != 0) {
            std::printf("refusé %d\n", err);
            return 1;
        }
    } else {
        h = CreateFileW(args[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            std::printf("refusé %lu\n", GetLastError());
            return 1;
        }
    }
    std::printf("tenu\n");
    std::fflush(stdout);
    while (GetFileAttributesW(args[2]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    if (f.ouvert()) systeme::fermer(f);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return 0;
}
