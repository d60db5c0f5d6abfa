// Reading the record file, inside the survey library: the line reader and
// the backward scan behind numero_suivant, over any source of bytes, so the
// tests and the fuzzer can drive them from memory with any block size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fiches_lecture {

// A line longer than this (line end and trailing blanks excluded) is never a
// record: no record written by ajout_fiche comes near it, and a huge
// hand-edited or damaged line costs nothing to skip.
inline constexpr std::size_t longueur_ligne_max = 255;

// The block size numero_suivant reads the file with, from its end.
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

// A file to scan: `lire` copies up to n bytes at offset `pos` into dst and
// returns how many it copied (0 only past the end), or -1 with errno set.
// `debut_trou`, when given, returns where the hole that ends at `fin` starts
// (a hole of a sparse file reads as NUL bytes, so the line it lies in is
// no record), or `fin` when byte fin - 1 holds data. `arret`, when given and
// true, ends the scan with err_arret.
struct source {
    long (*lire)(void* ctx, char* dst, std::size_t n, std::uint64_t pos);
    void* ctx;
    std::uint64_t taille;
    std::uint64_t (*debut_trou)(void* ctx, std::uint64_t fin) = nullptr;
    // The same reading forward: where the hole that starts at `pos` ends,
    // `pos` when byte pos holds data. Given with debut_trou.
    std::uint64_t (*fin_trou)(void* ctx, std::uint64_t pos) = nullptr;
    bool (*arret)() = nullptr;
};

// How much of the file's end numero_suivant reads backwards before it reads
// the rest forward from the start: one block, which holds the last 2000
// records or so. From a cold disk a backward reading goes at half the speed
// of a forward one or worse, whatever the kernel is told in advance; read
// forward, a whole file costs little more than counting its lines.
inline constexpr std::uint64_t taille_a_rebours = taille_bloc_fichier;

// numero_suivant over `src`, in blocks of `taille_bloc` bytes (1 to
// taille_bloc_fichier): the last `a_rebours` bytes or so from the end, then
// the lines before them from the start. Same results and errors as
// numero_suivant.
int numero_suivant_source(const source& src, const char* carre, std::int16_t& numero, std::size_t taille_bloc,
                          std::uint64_t a_rebours = taille_a_rebours);

// The same over a buffer in memory.
int numero_suivant_tampon(const char* data, std::size_t n, const char* carre, std::int16_t& numero,
                          std::size_t taille_bloc, std::uint64_t a_rebours = taille_a_rebours);

}  // namespace fiches_lecture
