// Reading the record file's lines, inside the survey library, over any
// source of bytes: the file through the system, or a buffer in memory that
// the tests and the fuzzer read in blocks of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "survey/numeros.h"

namespace fiches_lecture {

// A line longer than this (line end and trailing blanks excluded) is never a
// record: no record written by ajout_fiche comes near it, and a huge
// hand-edited or damaged line costs nothing to skip.
inline constexpr std::size_t longueur_ligne_max = 255;

// The block size the file is read in.
inline constexpr std::size_t taille_bloc_fichier = 64 * 1024;

struct fiche_lue {
    std::int16_t numero;
    std::int16_t xcarre;
    std::int16_t ycarre;
    std::size_t longueur_carre;
    char carre[30];  // NUL-terminated
};

// Reads one line (its bytes up to, not including, the LF) as a record
// "%d,%d,%d,%s": blanks before each number and before the label, a ',' right
// after each number, numbers inside 16 bits (sign allowed), a label of 1 to
// 29 bytes that are neither whitespace nor NUL, and nothing after it but
// whitespace (the CR of a CR LF line end among it). False for any other line.
bool lire_fiche(const char* ligne, std::size_t n, fiche_lue& f);
// The same reading without the quicker path for a line as the recorder
// writes it: what that path must agree with.
bool lire_fiche_generale(const char* ligne, std::size_t n, fiche_lue& f);

// Bytes to read records from. `lire` copies up to n bytes at offset `pos`
// into dst and sets `lu` (0 only past the end); it returns 0 or an errno
// value. `donnee_suivante`, given for a file that may have holes (a hole of
// a sparse file reads as NUL bytes, so the line it lies in is no record),
// returns where the data at or after `pos` starts: `pos` when byte pos holds
// data, UINT64_MAX when only a hole is left. `arret`, when given and true,
// ends the reading with err_arret.
struct source {
    int (*lire)(const void* ctx, char* dst, std::size_t n, std::uint64_t pos, std::size_t& lu);
    const void* ctx;
    std::uint64_t (*donnee_suivante)(const void* ctx, std::uint64_t pos) = nullptr;
    bool (*arret)() = nullptr;
    std::size_t taille_bloc = taille_bloc_fichier;  // 1 to taille_bloc_fichier
};

// The file `f` (which must outlive the source), its holes skipped.
source source_fichier(const systeme::fichier& f, bool (*arret)() = nullptr);

// Bytes in memory (which must outlive the source), read in blocks of
// `taille_bloc` bytes.
struct tampon {
    const char* octets;
    std::size_t taille;
};
source source_memoire(const tampon& t, std::size_t taille_bloc = taille_bloc_fichier);

// What a reading gives its records to: in runs, each label a view into the
// reader's buffer that is valid during the call.
using lot_de_fiches = std::function<void(const registre_numeros::numero_lu* lus, std::size_t n)>;

// What a cut left at the end of a line the recorder wrote: the recorder's
// layout (each number in at least 3 columns, then ",\t") up to a label
// narrower than its 6 columns, trailing blanks aside. A label the grid
// gives has at most 5 characters, so a cut inside it always shows so.
bool reste_de_coupure(const char* ligne, std::size_t n);

// Each record among the lines of [debut, fin) of `src`, read forward, in
// file order, given to f. When debut is not 0 and not `en_tete_de_ligne`,
// the line it falls in is left out (it may have started before). A last
// line without its line end is read too (a hand-made file may end so),
// unless `sans_coupure` and it is a reste_de_coupure: then it is no find,
// though numbering, which must never give a number twice, still counts
// it. `fin_lignes`, when given, gets where the last whole line ends.
// Returns 0 or an errno value (err_arret).
int lire_fiches(const source& src, std::uint64_t debut, std::uint64_t fin, const lot_de_fiches& f,
                bool en_tete_de_ligne = false, std::uint64_t* fin_lignes = nullptr,
                bool sans_coupure = false);

}  // namespace fiches_lecture
