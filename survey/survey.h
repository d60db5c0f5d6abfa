// Survey computation and the file of finds.
//
// calcul_carre places a find on the grid from the origin, the baseline and
// the two tape measurements; numero_suivant and ajout_fiche number a find
// within its square and append it to the record file.
#pragma once

#include <cstddef>
#include <cstdint>

// The grid alphabet: a column's letter is found by its position in it.
inline constexpr char alphabet_grille[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A square label holds at most this many characters.
inline constexpr std::size_t longueur_carre_max = 29;

// Name of the record file, in the current directory.
inline constexpr char nom_fichier_fiches[] = "ESSAI.QRD";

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
};

// Why a find cannot be placed on the grid.
enum class refus_carre {
    aucun,                  // placed: the result is valid
    valeur_non_finie,       // a measurement is NaN or infinite
    lettre_origine,         // origin letter is not one of the alphabet's letters
    distance_objet_nulle,   // find at distance 0 from point 2 on a non-degenerate diagonal
    diagonale_nulle,        // baseline and abscissa leg both zero
    colonne_hors_grille,    // the column falls outside A to Z
    hors_16_bits,           // a row number or coordinate does not fit 16 bits
    etiquette_trop_longue,  // the label would pass longueur_carre_max characters
};

// Computes the square of a find. Returns refus_carre::aucun and fills `r`,
// or the reason the find cannot be placed (then `r` is left unspecified).
refus_carre calcul_carre(const char* string, char lettre, std::int16_t chiffre, double distance,
                         double dist_objet_diagonale, double dist_sur_axe_axis, resultat_carre& r);

// The record file, opened once for the whole run.
struct fichier_fiches {
    int fd = -1;
};

// Opens `nom` for reading and appending, creating it empty when absent.
// Returns 0, or the errno value that explains the failure.
int ouvrir_fiches(fichier_fiches& fic, const char* nom);

// Closes the file (nothing is buffered: every record is already on disk).
void fermer_fiches(fichier_fiches& fic);

// Number of the last record whose label equals `carre` exactly, plus one;
// 1 when there is none. Returns 0 and sets `numero`, or an errno value:
// a read error, or EOVERFLOW when the number would pass 32767.
int numero_suivant(fichier_fiches& fic, const char* carre, std::int16_t& numero);

// Appends one record "%3d,\t%3d,\t%3d,\t%6s" CR LF as one whole line, and
// returns 0 only once it is synced to disk; otherwise the errno value.
int ajout_fiche(fichier_fiches& fic, std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre,
                const char* carre);

// A short French explanation of an errno value from the functions above.
const char* raison_systeme(int err);
