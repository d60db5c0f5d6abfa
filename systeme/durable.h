// Files written so that nothing said recorded is lost: the append that
// survives a short write, the sync, a file's identity at its name, the
// directory entry made durable, the regular file opened at a name and the
// wait for another program's lock. The record file, the journal and the
// export all write with these; everything here is one code for both
// systems, over systeme.h. What went wrong is told with issue.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "systeme/issue.h"
#include "systeme/systeme.h"

// The calls a file is appended to with: the system seam's by default.
// Tests put failing ones in their place to reach the paths a real failing
// disk would take. Each returns 0 or an errno value.
struct appels_fichier {
    int (*ajouter)(const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit);
    int (*synchroniser)(const systeme::fichier& f);
    int (*tronquer)(const systeme::fichier& f, std::uint64_t taille);
};
extern const appels_fichier appels_systeme;

// Appends [octets, octets + n) to `f`, carrying on after a short write (its
// remainder fails with the real cause: disk full, quota, file size limit);
// `ecrit`, when given, counts what went in. Returns 0 or the errno value.
int ajouter_tout(const appels_fichier& a, const systeme::fichier& f, const char* octets, std::size_t n,
                 std::size_t* ecrit = nullptr);

// Appends [octets, octets + n) to `f` (its size `taille`), as ajouter_tout,
// then syncs it. On failure (sync included) what was written
// is cut off again, back to `taille`; `incertaine` is set when that cut
// fails too, so the bytes may still be there. A negative `taille` takes
// nothing back. Returns 0 or the errno value.
int ajouter_et_synchroniser(const appels_fichier& a, const systeme::fichier& f, const char* octets,
                            std::size_t n, std::int64_t taille, bool& incertaine);

// What must go in front of a line appended to `f` (its size `taille`) so
// that the line starts on a line of its own: nothing after a line end or in
// an empty file, the LF of a lone CR, or CR LF after anything else. nullptr
// with errno set when the last byte cannot be read.
const char* fin_de_ligne_manquante(const systeme::fichier& f, std::int64_t taille);

// Whether `f` still holds, right before `fin`, the bytes `ecrits` that this
// run wrote there: false when the file was cut short or written over in
// place since (a cp of an older copy keeps the file's identity). What
// another program appended after them does not count. True when nothing was
// written (`fin` 0) or the file cannot be read (nothing known to say).
bool toujours_ecrit(const systeme::fichier& f, std::uint64_t fin, std::string_view ecrits);
// The same, from `e`, what systeme::etat says of `f` now (one look serves
// all that a locked find asks of it).
bool toujours_ecrit(const systeme::fichier& f, const systeme::etat_fichier& e, std::uint64_t fin,
                    std::string_view ecrits);

// Whether `nom` still refers to the open file `f`: 0 with `meme` set (false
// too when the name is gone), or the errno value of a name or file that
// cannot be looked at.
int toujours_au_nom(const systeme::fichier& f, const char* nom, bool& meme);

// How far a file that is read as it grows was read: a file found to be
// another one, shorter, or with other bytes just before that point, is read
// again whole.
struct lecture_suivie {
    bool faite = false;
    systeme::identite id;
    std::uint64_t lu = 0;  // read up to here (the start of a line)
    char fin[32] = {};     // the bytes just before `lu`, up to 32
    std::size_t longueur_fin = 0;
    std::uint64_t utf8 = 0;  // the first bytes found UTF-8 (at most `lu`), by a reader that checks
};

// Where to go on reading `f`: from s.lu (`debut`), or from 0 with `entier`
// set when it must be read again whole; `taille` is its size now. Returns
// 0 or the errno value.
int reprise_lecture(const systeme::fichier& f, const lecture_suivie& s, std::uint64_t& debut,
                    std::uint64_t& taille, bool& entier);
// The same, from `e`, what systeme::etat says of `f` now.
int reprise_lecture(const systeme::fichier& f, const systeme::etat_fichier& e, const lecture_suivie& s,
                    std::uint64_t& debut, std::uint64_t& taille, bool& entier);
// Remembers that `f` is read up to `lu`. Returns 0 or the errno value.
int noter_lecture(const systeme::fichier& f, lecture_suivie& s, std::uint64_t lu);
// The same, `id` being the identity of `f`.
int noter_lecture(const systeme::fichier& f, const systeme::identite& id, lecture_suivie& s,
                  std::uint64_t lu);

// Makes the directory entry of `nom`, just created (or removed), durable.
// Returns 0 or the errno value.
int synchroniser_repertoire(const char* nom);

// Opens `nom` as a regular file, looked at before it is opened (opening a
// device can act on it) and once open: EISDIR for a directory,
// err_pas_un_fichier for anything else that is no regular file. A file this
// call created (`cree`) has its directory entry synced, and is removed again
// when anything after its creation fails. `e` is what the open file is.
// Returns 0 or the errno value; `f` is open only on 0.
int ouvrir_fichier_ordinaire(const char* nom, systeme::ouverture o, systeme::fichier& f, bool& cree,
                             systeme::etat_fichier& e);

// What waiting for another program's lock asks of the one who waits. With
// neither, the lock is simply waited for.
struct attente_verrou {
    // True once a stop is asked: the wait ends with err_arret.
    std::function<bool()> arret;
    // Another program holds the lock on `nom`: waits a little (5 ms when
    // empty) and returns false to give up (err_abandon).
    std::function<bool(const char* nom)> patienter;
};

// Takes the exclusive lock on `f` (at `nom`), waiting while another program
// holds it. Where the file system has no locks (some network mounts), 0:
// the caller's single writes are all it has. Returns 0 or the errno value.
int verrouiller_en_attendant(const systeme::fichier& f, const char* nom, const attente_verrou& a);
