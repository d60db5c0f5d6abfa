// The system seam on Windows, through the wide API (names are UTF-8 above it).

#include "systeme/systeme.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

// Not in every SDK's headers.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace systeme {

namespace {

HANDLE h_de(const fichier& f) {
    return reinterpret_cast<HANDLE>(f.poignee);
}

// Windows' errors onto the errno values the program already explains.
int errno_de(DWORD e) {
    switch (e) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:  // a name such as "a<b" cannot be there
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
        return ETXTBSY;
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DISK_QUOTA_EXCEEDED:
#ifdef EDQUOT
        return EDQUOT;
#else
        return ENOSPC;
#endif
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_NOT_READY:
        return ENXIO;  // a drive without its medium
    case ERROR_DEV_NOT_EXIST:
        return ENODEV;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return EOPNOTSUPP;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_NO_UNICODE_TRANSLATION:
        return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_OPERATION_ABORTED:
        return EINTR;
    default:
        return EIO;
    }
}

// Windows refuses to open a file deleted while another program still holds
// it (the name goes when that program lets it go) as it refuses a denied
// one: the system's own status of the failed call tells them apart.
bool suppression_en_attente() {
    using statut_t = LONG(WINAPI*)();
    static const auto statut = reinterpret_cast<statut_t>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
    constexpr unsigned long status_delete_pending = 0xC0000056UL;
    return statut != nullptr && static_cast<unsigned long>(statut()) == status_delete_pending;
}

// A UTF-8 name in UTF-16; false when it is not UTF-8.
bool large(const char* s, std::wstring& w) {
    if (s == nullptr) return false;
    w.clear();
    if (*s == '\0') return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
    if (n <= 0) return false;
    w.resize(static_cast<std::size_t>(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, w.data(), n) != n) return false;
    w.resize(static_cast<std::size_t>(n - 1));
    return true;
}

std::string etroit(const wchar_t* w, int n) {
    const int k = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(k > 0 ? k : 0), '\0');
    if (k > 0) WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), k, nullptr, nullptr);
    return s;
}

// An editor keeps working on a file we hold open: it may read, write, save
// a copy over its name or delete it.
constexpr DWORD partage_editeur = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file held open for writing cannot be opened by a program that lets
// nobody write meanwhile (`type`, a copy, a spreadsheet opening the journal
// read-only): an open file is held for reading only, and each write, sync or
// cut goes through a handle of its own on the same file, closed at once.
// A program holding the file that way makes that handle wait a little
// (a copy is soon done), then the write fails as busy.
class pour_ecrire {
public:
    explicit pour_ecrire(const fichier& f) {
        const HANDLE lecture = h_de(f);
        if (!f.ajout) {
            h_ = lecture;  // opened for reading: refused as such
            propre_ = false;
            return;
        }
        for (int essai = 0;; ++essai) {
            h_ = ReOpenFile(lecture, GENERIC_READ | GENERIC_WRITE, partage_editeur, 0);
            if (h_ != INVALID_HANDLE_VALUE) return;
            err_ = GetLastError();
            if (err_ != ERROR_SHARING_VIOLATION) {
                // Not a file that reopens (a pipe, a device): written as it is.
                h_ = lecture;
                propre_ = false;
                return;
            }
            if (essai == 10) return;
            Sleep(50);
        }
    }
    ~pour_ecrire() {
        if (propre_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    pour_ecrire(const pour_ecrire&) = delete;
    pour_ecrire& operator=(const pour_ecrire&) = delete;
    HANDLE h() const { return h_; }
    DWORD erreur() const { return err_; }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
    DWORD err_ = ERROR_SUCCESS;
    bool propre_ = true;
};

int remplir(HANDLE h, etat_fichier& e) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        // A console, a pipe, a device: nothing but its kind.
        if (GetFileType(h) != FILE_TYPE_DISK) {
            e = etat_fichier{};
            return 0;
        }
        return derniere_erreur();
    }
    const bool disque = GetFileType(h) == FILE_TYPE_DISK;
    e.g = !disque                                              ? genre::autre
          : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? genre::dossier
                                                               : genre::fichier;
    e.taille = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    e.id.volume = info.dwVolumeSerialNumber;
    e.id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    e.creux = false;
    return 0;
}

// Locks lie past any byte a file will hold, as SQLite keeps its own: the
// system's locks are mandatory, and an editor reading the file must not be
// refused while a station appends to it.
constexpr std::uint64_t octet_verrou = 0x7FFFFFFF00000000ULL;

OVERLAPPED a_la_position(std::uint64_t pos) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(pos);
    o.OffsetHigh = static_cast<DWORD>(pos >> 32);
    return o;
}

}  // namespace

int ouvrir(const char* nom, ouverture o, fichier& f, bool& cree) {
    cree = false;
    std::wstring w;
    if (!large(nom, w)) return nom == nullptr ? EINVAL : ENOENT;
    if (w.empty()) return ENOENT;
    const DWORD acces = o == ouverture::lecture ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD creation = o == ouverture::nouveau           ? CREATE_NEW
                           : o == ouverture::creer_si_absent ? OPEN_ALWAYS
                                                             : OPEN_EXISTING;
    // No SECURITY_ATTRIBUTES: the handle is not inherited.
    const HANDLE h =
        CreateFileW(w.c_str(), acces, partage_editeur, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // Held by a file deleted, until its last program lets it go: busy.
        if (e == ERROR_ACCESS_DENIED && suppression_en_attente()) return ETXTBSY;
        // A directory is refused as denied: say what it is.
        if (e == ERROR_ACCESS_DENIED) {
            const DWORD a = GetFileAttributesW(w.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
        }
        return errno_de(e);
    }
    cree = o == ouverture::nouveau ||
           (o == ouverture::creer_si_absent && GetLastError() != ERROR_ALREADY_EXISTS);
    // Opened for writing only to know it can be written: kept for reading.
    HANDLE garde = h;
    if (o != ouverture::lecture) {
        garde = ReOpenFile(h, GENERIC_READ, partage_editeur, 0);
        if (garde != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        } else {
            garde = h;  // a file system that cannot reopen: held as opened
        }
    }
    f.poignee = reinterpret_cast<std::intptr_t>(garde);
    f.ajout = garde != h;
    return 0;
}

void fermer(fichier& f) {
    if (f.ouvert()) CloseHandle(h_de(f));
    f.poignee = -1;
    f.ajout = false;
}

int etat(const fichier& f, etat_fichier& e) {
    return remplir(h_de(f), e);
}

int etat_nom(const char* nom, etat_fichier& e) {
    std::wstring w;
    if (!large(nom, w) || w.empty()) return nom == nullptr ? EINVAL : ENOENT;
    // Opened for no access at all, which reads nothing and acts on no
    // device: only to ask what is there.
    const HANDLE h = CreateFileW(w.c_str(), 0, partage_editeur, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // A file deleted that another program still holds: no file of anyone's.
        if (e == ERROR_ACCESS_DENIED && suppression_en_attente()) return ENOENT;
        return errno_de(e);
    }
    // Deleted while a program still holds it open: the name goes with the
    // last handle, and is already no file of anyone's.
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
        CloseHandle(h);
        return ENOENT;
    }
    const int err = remplir(h, e);
    CloseHandle(h);
    return err;
}

namespace {

bool marque_pour_suppression(const fichier& f) {
    FILE_STANDARD_INFO standard;
    return GetFileInformationByHandleEx(h_de(f), FileStandardInfo, &standard, sizeof standard) &&
           standard.DeletePending;
}

}  // namespace

bool (*supprime_pendant_ouverture)(const fichier& f) = marque_pour_suppression;

int verrouiller(const fichier& f, verrou v, bool attendre) {
    OVERLAPPED o = a_la_position(octet_verrou);
    const DWORD drapeaux =
        (v == verrou::exclusif ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (attendre ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(h_de(f), drapeaux, 0, 1, 0, &o)) return 0;
    const DWORD e = GetLastError();
    if (e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION) return 0;  // no locks there
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return EWOULDBLOCK;
    return errno_de(e);
}

void deverrouiller(const fichier& f) {
    OVERLAPPED o = a_la_position(octet_verrou);
    (void)UnlockFileEx(h_de(f), 0, 1, 0, &o);
}

int lire_a(const fichier& f, void* dst, std::size_t n, std::uint64_t pos, std::size_t& lu) {
    lu = 0;
    OVERLAPPED o = a_la_position(pos);
    DWORD k = 0;
    const DWORD demande = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!ReadFile(h_de(f), dst, demande, &k, &o)) {
        const DWORD e = GetLastError();
        if (e == ERROR_HANDLE_EOF) return 0;
        return errno_de(e);
    }
    lu = k;
    return 0;
}

int lire(const fichier& f, void* dst, std::size_t n, std::size_t& lu) {
    lu = 0;
    DWORD k = 0;
    const DWORD demande = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    for (;;) {
        if (ReadFile(h_de(f), dst, demande, &k, nullptr)) break;
        const DWORD e = GetLastError();
        // A pipe whose writer is gone, the end of a file: the end.
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
        if (e == ERROR_MORE_DATA) break;  // a message pipe: the rest comes next
        if (e != ERROR_OPERATION_ABORTED) return errno_de(e);
    }
    lu = k;
    return 0;
}

int ajouter(const fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) {
    ecrit = 0;
    // Both halves of the offset all ones: written at the end, as one append,
    // whatever another program wrote meanwhile.
    OVERLAPPED o{};
    o.Offset = 0xFFFFFFFF;
    o.OffsetHigh = 0xFFFFFFFF;
    DWORD k = 0;
    const DWORD demande = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    const pour_ecrire e(f);
    if (e.h() == INVALID_HANDLE_VALUE) return errno_de(e.erreur());
    if (!WriteFile(e.h(), octets, demande, &k, &o)) return derniere_erreur();
    ecrit = k;
    return 0;
}

// The data of the file, whichever of its handles wrote it.
int synchroniser(const fichier& f) {
    const pour_ecrire e(f);
    if (e.h() == INVALID_HANDLE_VALUE) return errno_de(e.erreur());
    return FlushFileBuffers(e.h()) ? 0 : derniere_erreur();
}

int tronquer(const fichier& f, std::uint64_t taille) {
    if (taille > static_cast<std::uint64_t>(LLONG_MAX)) return EFBIG;
    FILE_END_OF_FILE_INFO fin;
    fin.EndOfFile.QuadPart = static_cast<LONGLONG>(taille);
    const pour_ecrire e(f);
    if (e.h() == INVALID_HANDLE_VALUE) return errno_de(e.erreur());
    return SetFileInformationByHandle(e.h(), FileEndOfFileInfo, &fin, sizeof fin) ? 0 : derniere_erreur();
}

// The files the program meets are not sparse: every byte is data.
int donnee_suivante(const fichier& f, std::uint64_t pos, std::uint64_t& debut) {
    etat_fichier e;
    if (const int err = etat(f, e)) return err;
    if (pos >= e.taille) return ENXIO;
    debut = pos;
    return 0;
}

int trou_suivant(const fichier& f, std::uint64_t pos, std::uint64_t& debut) {
    etat_fichier e;
    if (const int err = etat(f, e)) return err;
    if (pos >= e.taille) return ENXIO;
    debut = e.taille;
    return 0;
}

// NTFS journals its directories: a name created is durable without asking.
int synchroniser_dossier_de(const char*) {
    return 0;
}

int supprimer(const char* nom) {
    std::wstring w;
    if (!large(nom, w) || w.empty()) return ENOENT;
    return DeleteFileW(w.c_str()) ? 0 : derniere_erreur();
}

int renommer(const char* de, const char* vers) {
    std::wstring a, b;
    if (!large(de, a) || a.empty() || !large(vers, b) || b.empty()) return ENOENT;
    return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : derniere_erreur();
}

int derniere_erreur() {
    return errno_de(GetLastError());
}

int nom_machine(std::string& nom) {
    wchar_t w[256];
    DWORD n = static_cast<DWORD>(sizeof w / sizeof w[0]);
    if (!GetComputerNameExW(ComputerNameDnsHostname, w, &n)) {
        n = static_cast<DWORD>(sizeof w / sizeof w[0]);
        if (!GetComputerNameW(w, &n)) return derniere_erreur();
    }
    if (n == 0) return ENOENT;
    nom = etroit(w, static_cast<int>(n));
    return 0;
}

int heure_locale(std::time_t t, std::tm& tm, long& decalage) {
    // 100 ns since 1601, the epoch of FILETIME.
    constexpr std::int64_t depuis_1601 = 11644473600LL;
    const std::int64_t secondes = static_cast<std::int64_t>(t);
    if (secondes < -depuis_1601 || secondes > 910692730085LL) return EOVERFLOW;
    const std::uint64_t unites = static_cast<std::uint64_t>(secondes + depuis_1601) * 10000000ULL;
    FILETIME ft{static_cast<DWORD>(unites), static_cast<DWORD>(unites >> 32)};
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&ft, &utc)) return derniere_erreur();
    DYNAMIC_TIME_ZONE_INFORMATION zone;
    TIME_ZONE_INFORMATION annee;
    // The year's own rules, where the system knows them; the current ones otherwise.
    const bool regles = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
                        GetTimeZoneInformationForYear(utc.wYear, &zone, &annee);
    if (!SystemTimeToTzSpecificLocalTime(regles ? &annee : nullptr, &utc, &local)) return derniere_erreur();
    FILETIME fl;
    if (!SystemTimeToFileTime(&local, &fl)) return derniere_erreur();
    const std::uint64_t ul = (static_cast<std::uint64_t>(fl.dwHighDateTime) << 32) | fl.dwLowDateTime;
    decalage =
        static_cast<long>((static_cast<std::int64_t>(ul) - static_cast<std::int64_t>(unites)) / 10000000);
    tm = std::tm{};
    tm.tm_year = local.wYear - 1900;
    tm.tm_mon = local.wMonth - 1;
    tm.tm_mday = local.wDay;
    tm.tm_hour = local.wHour;
    tm.tm_min = local.wMinute;
    tm.tm_sec = local.wSecond;
    tm.tm_wday = local.wDayOfWeek;
    static constexpr int avant_mois[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int a = local.wYear;
    const bool bissextile = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
    tm.tm_yday = avant_mois[tm.tm_mon] + tm.tm_mday - 1 + (bissextile && tm.tm_mon > 1);
    tm.tm_isdst = -1;
    return 0;
}

int changer_dossier(const char* chemin) {
    std::wstring w;
    if (!large(chemin, w)) return chemin == nullptr ? EINVAL : ENOENT;
    if (w.empty()) return ENOENT;
    if (SetCurrentDirectoryW(w.c_str())) return 0;
    const DWORD e = GetLastError();
    if (e == ERROR_DIRECTORY) return ENOTDIR;
    return errno_de(e);
}

int octets_aleatoires(void* dst, std::size_t n) {
    auto* p = static_cast<unsigned char*>(dst);
    while (n > 0) {
        const ULONG k = n > 0x10000000 ? 0x10000000 : static_cast<ULONG>(n);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, k, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return EIO;
        p += k;
        n -= k;
    }
    return 0;
}

void patienter(int millisecondes) {
    if (millisecondes > 0) Sleep(static_cast<DWORD>(millisecondes));
}

void arguments(int argc, char** argv, std::vector<std::string>& mots) {
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (w == nullptr || n != argc) {
        // Not the command line the C runtime split (an odd start): argv as it came.
        if (w != nullptr) LocalFree(w);
        mots.assign(argv, argv + (argc > 0 ? argc : 0));
        return;
    }
    mots.clear();
    for (int i = 0; i < n; ++i) mots.push_back(etroit(w[i], -1).c_str());
    LocalFree(w);
}

bool entree_sortie_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

namespace {

// Explorer's and a shortcut's console holds this process alone; a command
// prompt's holds the prompt too.
bool seul_sur_la_console() {
    DWORD ids[2];
    return GetConsoleProcessList(ids, 2) == 1;
}

}  // namespace

bool (*console_a_soi)() = seul_sur_la_console;

void attendre_une_touche() {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode)) return;
    // Keys typed before the message are not the answer to it.
    FlushConsoleInputBuffer(h);
    for (;;) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!ReadConsoleInputW(h, &r, 1, &n)) return;
        if (n != 1 || r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
        // Shift, Ctrl or Alt alone is not yet a key.
        const WORD vk = r.Event.KeyEvent.wVirtualKeyCode;
        if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) return;
    }
}

bool flux_terminal(std::FILE* flux) {
    DWORD mode = 0;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(flux)));
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// No signal for a file size limit on Windows: a write past it fails.
void preparer_processus() {}

int ecrire_texte(std::FILE* flux, std::string_view texte) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(flux)));
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) {
        errno = 0;
        if (std::fwrite(texte.data(), 1, texte.size(), flux) == texte.size() && std::fflush(flux) == 0)
            return 0;
        return errno != 0 ? errno : EIO;
    }
    std::fflush(flux);
    // Bytes that are not UTF-8 come out as U+FFFD.
    const int n = texte.empty() ? 0
                                : MultiByteToWideChar(CP_UTF8, 0, texte.data(),
                                                      static_cast<int>(texte.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), w.data(), n);
    for (std::size_t fait = 0; fait < w.size();) {
        DWORD k = 0;
        const DWORD demande = static_cast<DWORD>(std::min<std::size_t>(w.size() - fait, 8192));
        if (!WriteConsoleW(h, w.data() + fait, demande, &k, nullptr) || k == 0) return derniere_erreur();
        fait += k;
    }
    return 0;
}

int sortie_en_octets(std::FILE* flux) {
    std::fflush(flux);
    return _setmode(_fileno(flux), _O_BINARY) == -1 ? (errno != 0 ? errno : EBADF) : 0;
}

// --- stop requests -------------------------------------------------------------

namespace {

volatile LONG arret_recu = 0;
HANDLE reveil = nullptr;
bool ecoute = false;

// The numbers of the C runtime's and POSIX's signals, so that the exit
// status is 128 + n as on Linux: Ctrl+C is SIGINT, Ctrl+Break the runtime's
// SIGBREAK, a closed window SIGHUP (what Linux sends when the terminal
// goes), logging off and shutting down SIGTERM.
constexpr LONG sig_hup = 1, sig_int = 2, sig_term = 15, sig_break = 21;

BOOL WINAPI sur_evenement(DWORD quoi) {
    LONG sig;
    switch (quoi) {
    case CTRL_C_EVENT:
        sig = sig_int;
        break;
    case CTRL_BREAK_EVENT:
        sig = sig_break;
        break;
    case CTRL_CLOSE_EVENT:
        sig = sig_hup;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        sig = sig_term;
        break;
    default:
        return FALSE;
    }
    InterlockedExchange(&arret_recu, sig);
    if (reveil != nullptr) SetEvent(reveil);
    if (sig == sig_hup || sig == sig_term) {
        // Returning would end the process at once: the program ends it
        // itself, once the screen is given back, or the system does after
        // its grace period.
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

int ecouter_arrets() {
    if (ecoute) return 0;
    if (reveil == nullptr) reveil = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (reveil == nullptr) return derniere_erreur();
    InterlockedExchange(&arret_recu, 0);
    if (!SetConsoleCtrlHandler(sur_evenement, TRUE)) {
        return derniere_erreur();
    }
    ecoute = true;
    return 0;
}

void rendre_arrets() {
    if (!ecoute) return;
    SetConsoleCtrlHandler(sur_evenement, FALSE);
    ecoute = false;
    // The event is kept: a handler already running may still set it.
}

int arret_demande() {
    return static_cast<int>(InterlockedCompareExchange(&arret_recu, 0, 0));
}

void oublier_arret() {
    InterlockedExchange(&arret_recu, 0);
    if (reveil != nullptr) ResetEvent(reveil);
}

std::intptr_t reveil_arret() {
    return ecoute ? reinterpret_cast<std::intptr_t>(reveil) : -1;
}

}  // namespace systeme
