// How the tests start a program under Wine: this launcher, which Wine
// starts, starts the program, notes in the file MARQUE that the program's
// process exists, then waits for it and ends with its exit status. No note
// is the only sign that Wine never started the program
// (tests/windows/lancer_wine.sh tries it again); any other end is the
// program's own.
//   lanceur_wine MARQUE PROGRAMME [ARGUMENTS...]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "texte_windows.h"

namespace {

// One argument, quoted so that the program reads it back as it was given.
void ajoute(std::wstring& ligne, const std::wstring& argument) {
    if (!ligne.empty()) ligne += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        ligne += argument;
        return;
    }
    ligne += L'"';
    std::size_t barres = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++barres;
            continue;
        }
        ligne.append(c == L'"' ? 2 * barres + 1 : barres, L'\\');
        barres = 0;
        ligne += c;
    }
    ligne.append(2 * barres, L'\\');
    ligne += L'"';
}

// The note that the program started: a byte in the file the caller made empty.
bool note(const wchar_t* marque) {
    const HANDLE f =
        CreateFileW(marque, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD ecrits = 0;
    const bool ecrit = WriteFile(f, "1", 1, &ecrits, nullptr) && ecrits == 1;
    return CloseHandle(f) && ecrit;
}

}  // namespace

int main() {
    int n = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &n);
    if (arguments == nullptr || n < 3) {
        std::fprintf(stderr, "Usage : lanceur_wine MARQUE PROGRAMME [ARGUMENTS...]\n");
        return 2;
    }
    std::wstring ligne;
    for (int i = 2; i < n; ++i) ajoute(ligne, arguments[i]);

    // The program ends when this launcher does, killed by a timeout included.
    const HANDLE travail = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (travail != nullptr)
        SetInformationJobObject(travail, JobObjectExtendedLimitInformation, &limites, sizeof limites);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, ligne.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &si, &pi)) {
        const DWORD e = GetLastError();
        std::fprintf(stderr, "lanceur_wine : %s ne démarre pas (erreur %lu)\n", utf8(arguments[2]).c_str(),
                     e);
        // A program that is not there is the test's fault, not Wine's: noted.
        const bool absent =
            e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_BAD_EXE_FORMAT;
        if (absent) note(arguments[1]);
        return absent ? 1 : 2;
    }
    if (travail != nullptr) AssignProcessToJobObject(travail, pi.hProcess);
    if (!note(arguments[1])) {
        std::fprintf(stderr, "lanceur_wine : %s ne s'écrit pas\n", utf8(arguments[1]).c_str());
        TerminateProcess(pi.hProcess, 1);
        return 2;
    }
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD statut = 1;
    if (!GetExitCodeProcess(pi.hProcess, &statut)) statut = 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Linux sees only the status's low byte: a crash's code (0xC0000005)
    // must stay a failure, never turn into 0 or the skip's 77.
    if (statut > 255) {
        std::fprintf(stderr, "lanceur_wine : %s a fini sur le code 0x%08lX\n", utf8(arguments[2]).c_str(),
                     statut);
        return 1;
    }
    return static_cast<int>(statut);
}
