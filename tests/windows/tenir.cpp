// Another program holding a file as a spreadsheet opening it read-only
// does: reading, and letting nobody write meanwhile. Says "tenu" once it
// holds it, and lets it go when the file LACHER appears.
//   tenir FICHIER LACHER
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

int main() {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (argv == nullptr || n != 3) return 2;
    const HANDLE h = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("refusé %lu\n", GetLastError());
        return 1;
    }
    std::printf("tenu\n");
    std::fflush(stdout);
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    CloseHandle(h);
    return 0;
}
