// The grid and the solver: a find placed on the grid from the origin, the
// baseline and the two tape measurements.
#pragma once

#include <cstddef>
#include <cstdint>

// The grid alphabet: a column's letter is found by its position in it.
inline constexpr char alphabet_grille[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Below the abscissa line, a find whose depth under a row line has a
// fraction under this many metres stays in the row above: its label names
// that square. The plan and the section draw it there too.
inline constexpr double seuil_rang = 0.1;

// A square label holds at most this many characters.
inline constexpr std::size_t longueur_carre_max = 29;

struct resultat_carre {
    char carre[longueur_carre_max + 1];  // label such as "D5", NUL-terminated
    std::int16_t xcarre;                 // hundredths of the square side
    std::int16_t ycarre;
    // The find's place as computed, in metres before any rounding: x from the
    // ordinate axis along the abscissa; y from the abscissa line, upward when
    // premier_cas (the find lies above that line), downward otherwise.
    double x;
    double y;
    bool premier_cas;
    // The row the label names, counted up the ordinate from the origin number
    // and going on below row 0 as negative numbers; the label shows its
    // magnitude, so a negative rang names a square that a row above row 0
    // also names.
    long rang;
};

// 0-based position of `lettre` among the letters of `alphabet` (at most 26;
// the terminating NUL is not a letter), or -1 when it is not one of them.
int position_lettre(const char* alphabet, char lettre);

// The label of the square in column `colonne` (0-based, A = 0) whose row is
// `rang` as resultat_carre::rang counts it: the column's letter, then the
// digits of |rang|. The record file and the plan both label squares with it.
// False when the column is not one of the alphabet's letters.
bool etiquette_carre(const char* alphabet, long colonne, long rang, char (&carre)[longueur_carre_max + 1]);

// Why a find cannot be placed on the grid.
enum class refus_carre {
    aucun,                  // placed: the result is valid
    valeur_non_finie,       // a measurement is NaN or infinite
    lettre_origine,         // origin letter is not one of the alphabet's letters
    distance_objet_nulle,   // find at distance 0 from point 2 on a non-degenerate diagonal
    diagonale_nulle,        // baseline and abscissa leg both zero
    abscisse_negative,      // left of the ordinate axis (x < 0)
    ordonnee_negative,      // y < 0: the baseline's end point lies before its start point
    colonne_hors_grille,    // the column falls outside A to Z
    hors_16_bits,           // a row number or coordinate does not fit 16 bits
    etiquette_trop_longue,  // the label would pass longueur_carre_max characters
};

// Computes the square of a find. Returns refus_carre::aucun and fills `r`,
// or the reason the find cannot be placed (then `r` is left unspecified).
refus_carre calcul_carre(const char* string, char lettre, std::int16_t chiffre, double distance,
                         double dist_objet_diagonale, double dist_sur_axe_axis, resultat_carre& r);
