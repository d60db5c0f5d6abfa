// What zelmorin asks of the operating system, in its own words. posix.cpp
// and windows.cpp answer it, one of them chosen when the program is built;
// everything above this header is one code for both systems.
//
// Every function that can fail returns 0 or an errno value of <cerrno>, on
// Windows too (its errors are mapped onto the same values), so that
// raison_systeme explains them alike. Interrupted calls are carried on
// inside: EINTR never comes out of here. Names are UTF-8; files are read and
// written as bytes, never with line ends translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace systeme {

// An open file: a descriptor on POSIX, a HANDLE on Windows. -1 is no file
// on both.
struct fichier {
    std::intptr_t poignee = -1;
    // Opened for appending: Windows holds such a file for reading only, and
    // opens it for each write, so that other programs may read it meanwhile.
    bool ajout = false;
    bool ouvert() const { return poignee != -1; }
};

// What a file is, on its volume: device and inode; volume serial number and
// file index. A copy saved over the name, or a file moved there, is another one.
struct identite {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const identite&) const = default;
};

enum class genre { fichier, dossier, autre };  // autre: a FIFO, a device, a socket

struct etat_fichier {
    genre g = genre::autre;
    std::uint64_t taille = 0;
    identite id;
    // Fewer bytes on disk than its size: only then can it hold holes (always
    // false where holes are not kept).
    bool creux = false;
};

enum class ouverture {
    lecture,          // an existing file, for reading only
    existant,         // an existing file, for reading and appending
    nouveau,          // created empty; EEXIST when the name is taken
    creer_si_absent,  // either of the last two
};

// Opens `nom`. Every write goes to the end. An editor may read, write,
// rename or delete the file while it is open; the file is not passed on to
// programs started from here; opening a FIFO or a terminal neither waits nor
// takes it as the controlling terminal. `cree` tells whether this call
// created the file. Whether it is a regular file is for the caller to ask.
int ouvrir(const char* nom, ouverture o, fichier& f, bool& cree);
void fermer(fichier& f);

// The kind, size and identity of an open file, and of the file at a name
// without opening it (a symbolic link is followed). ENOENT: no such name.
int etat(const fichier& f, etat_fichier& e);
int etat_nom(const char* nom, etat_fichier& e);

// What is at `nom` now, as etat_nom says, asked for the open file `f` that
// was opened there: ENOENT too when `f` was deleted while open, since
// Windows keeps such a file's name, and refuses to open it, until its last
// handle is closed (on recent NTFS volumes the name goes at once, as on
// POSIX).
int etat_au_nom(const fichier& f, const char* nom, etat_fichier& e);

// Whether the open file was deleted: marked for deletion on Windows (its
// standard information says so), left with no name on POSIX. Wine never
// sets the mark: the tests put a stand-in here to see what Windows does.
extern bool (*supprime_pendant_ouverture)(const fichier& f);

// A lock on the whole file, held between programs that lock it (on Windows
// it leaves editors free to read and write): on POSIX, of both kinds, so
// that a program asking flock or a record lock (fcntl, lockf) sees it and
// is seen. It is this open file's: another one, in this program too, is
// excluded, and closing another open file of the same name keeps it.
// `attendre` false: EWOULDBLOCK when another program holds a lock of either
// kind that excludes this one. Where the file system has no locks, 0: the
// caller's single writes are all it has.
enum class verrou { partage, exclusif };
int verrouiller(const fichier& f, verrou v, bool attendre);
void deverrouiller(const fichier& f);

// Up to n bytes at offset `pos`; `lu` is 0 only at or past the end.
int lire_a(const fichier& f, void* dst, std::size_t n, std::uint64_t pos, std::size_t& lu);

// Up to n bytes from where the last of these reads ended (the start, at
// first): a pipe, a FIFO or a device too, waited for until it has some or
// its writer is gone. `lu` is 0 only at the end.
int lire(const fichier& f, void* dst, std::size_t n, std::size_t& lu);

// Appends up to n bytes in one write; `ecrit` may be short of n (the disk
// filling up): the rest, written again, fails with the cause.
int ajouter(const fichier& f, const void* octets, std::size_t n, std::size_t& ecrit);

// The file's data on disk (not necessarily its times).
int synchroniser(const fichier& f);

// Takes the file back to `taille` bytes.
int tronquer(const fichier& f, std::uint64_t taille);

// Holes of a sparse file, which read as NUL bytes, as lseek finds them:
// the first byte of data at or after `pos`, the start of the first hole at
// or after `pos` (the end of the file counts as one). ENXIO when pos is at
// or past the end, or, for the data, when only a hole follows. Where the
// system keeps no holes, every byte is data.
int donnee_suivante(const fichier& f, std::uint64_t pos, std::uint64_t& debut);
int trou_suivant(const fichier& f, std::uint64_t pos, std::uint64_t& debut);

// Makes durable the directory entry of `nom`, just created or removed,
// where the system needs it asked (not on Windows).
int synchroniser_dossier_de(const char* nom);

// Removes the name; on Windows an open file goes once it is closed.
int supprimer(const char* nom);

// Gives the file at `de` the name `vers` in one step, replacing a file
// already there: a reader of `vers` sees the old file or the new one,
// never a part of either.
int renommer(const char* de, const char* vers);

// What the calling thread's last failed system call says (errno;
// GetLastError on Windows), as the errno value the program explains: for
// the calls the console makes itself, a pipe or a console buffer.
int derniere_erreur();

// The machine's name; ENOENT when it has none.
int nom_machine(std::string& nom);

// The time now. Tests put a clock of their own here, so that what they
// compare does not depend on the day they run.
extern std::time_t (*horloge)();

// The local time at `t`, broken down, and how far it is ahead of UTC, in
// seconds (west of Greenwich: negative).
int heure_locale(std::time_t t, std::tm& tm, long& decalage);

// Makes `chemin` (such as "../2026", "/srv/fouille" or "D:\fouille\2026")
// the directory relative names are taken in.
int changer_dossier(const char* chemin);

// n bytes from the system's random source, for identifiers.
int octets_aleatoires(void* dst, std::size_t n);

// Waits a little, between two tries of a lock.
void patienter(int millisecondes);

}  // namespace systeme

// The process, its standard streams, its console and its stop requests.
#include "systeme/processus.h"
