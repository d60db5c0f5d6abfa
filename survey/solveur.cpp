// The grid position solver: from the baseline and the two tape measurements
// of a find, the square that holds it and its place inside that square.
//
// The steps and their order are fixed: every value is a double rounded when
// stored, so the same measurements give the same square to the last bit on
// every build. Inputs the geometry cannot place are refused before any
// conversion from double to integer, so no input reaches undefined behaviour.

#include "survey/solveur.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double exposant = 2.0;
constexpr double echelle = 100.0;

constexpr double int16_min = -32768.0;
constexpr double int16_max = 32767.0;

bool tient_16_bits(double v) {
    return v >= int16_min && v <= int16_max;
}  // false for NaN

// Hundredths of a fraction, truncated toward zero. |fraction| < 1, so the
// product stays inside -100..100; the check keeps the conversion defined even so.
bool centiemes(double fraction, std::int16_t& out) {
    const double c = fraction * echelle;
    if (!(c > -100.0 && c < 100.0)) return false;
    out = static_cast<std::int16_t>(c);
    return true;
}

}  // namespace

int position_lettre(const char* alphabet, char lettre) {
    const std::size_t nb_lettres = alphabet ? strnlen(alphabet, sizeof alphabet_grille - 1) : 0;
    const void* trouve =
        nb_lettres != 0 && lettre != '\0' ? std::memchr(alphabet, lettre, nb_lettres) : nullptr;
    return trouve ? static_cast<int>(static_cast<const char*>(trouve) - alphabet) : -1;
}

bool etiquette_carre(const char* alphabet, long colonne, long rang, char (&carre)[longueur_carre_max + 1]) {
    const std::size_t nb_lettres = alphabet ? strnlen(alphabet, sizeof alphabet_grille - 1) : 0;
    if (colonne < 0 || static_cast<std::size_t>(colonne) >= nb_lettres) return false;
    // Decimal digits of the magnitude, no sign, no leading zeros, "0" for
    // zero: at most 19 of them, so the label always fits.
    char chiffres[24];
    std::size_t n = 0;
    unsigned long magnitude =
        rang < 0 ? 0UL - static_cast<unsigned long>(rang) : static_cast<unsigned long>(rang);
    do {
        chiffres[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t k = 0;
    carre[k++] = alphabet[colonne];
    while (n > 0) carre[k++] = chiffres[--n];
    carre[k] = '\0';
    return true;
}

namespace {

// Steps 1 to 3: the find's place, x along the abscissa, y from the
// abscissa line, upward when premier_cas.
refus_carre placer(double distance, double dist_objet_diagonale, double dist_sur_axe_axis, double& x,
                   double& y, bool& premier_cas) {
    // Steps 1 and 2: the diagonal, by Pythagoras.
    const double inter_diag_axis_carre = std::pow(distance, exposant) + std::pow(dist_sur_axe_axis, exposant);
    const double inter_diagonale_axis = std::sqrt(inter_diag_axis_carre);
    if (!std::isfinite(inter_diagonale_axis)) return refus_carre::hors_16_bits;
    if (inter_diagonale_axis == 0.0) return refus_carre::diagonale_nulle;

    // Step 3: similar triangles, above or below the abscissa line.
    premier_cas = dist_objet_diagonale < inter_diagonale_axis;
    double rapport;
    double ycoord;
    double xcoord;
    if (premier_cas) {
        if (dist_objet_diagonale == 0.0) return refus_carre::distance_objet_nulle;
        rapport = inter_diagonale_axis / dist_objet_diagonale;
        ycoord = distance / rapport;
        y = distance - ycoord;
        xcoord = dist_sur_axe_axis / rapport;
    } else {
        rapport = dist_objet_diagonale / inter_diagonale_axis;
        ycoord = distance * rapport;
        y = ycoord - distance;
        xcoord = dist_sur_axe_axis * rapport;
    }
    if (!std::isfinite(rapport) || !std::isfinite(ycoord) || !std::isfinite(y) || !std::isfinite(xcoord)) {
        return refus_carre::hors_16_bits;
    }
    x = xcoord;
    return refus_carre::aucun;
}

// Steps 4 to 12: the square of the place x, y, and where in it.
refus_carre situer(const char* string, int inter, std::int16_t chiffre, double x, double y, bool premier_cas,
                   resultat_carre& r) {
    const std::size_t nb_lettres = strnlen(string, sizeof alphabet_grille - 1);
    // Steps 4 to 8: the column.
    double carre1;
    const double xcar = std::modf(x, &carre1);
    carre1 = (inter + 1) + carre1;
    if (!(carre1 >= 1.0 && carre1 <= static_cast<double>(nb_lettres))) {
        return refus_carre::colonne_hors_grille;
    }

    // Steps 9 and 10: the row. Below the abscissa line a depth fraction of at
    // least the threshold moves the find one row down.
    double carre2;
    const double ycar = std::modf(y, &carre2);
    if (premier_cas) {
        carre2 = chiffre + carre2;
    } else {
        if (ycar >= seuil_rang) carre2 = carre2 + 1;
        carre2 = carre2 - chiffre;
    }
    if (!tient_16_bits(carre2)) return refus_carre::hors_16_bits;

    // Step 12: hundredths inside the square.
    std::int16_t xcarre;
    std::int16_t ycarre;
    if (!centiemes(xcar, xcarre) || !centiemes(ycar, ycarre)) return refus_carre::hors_16_bits;

    // Step 11: the letter, then the row number's magnitude.
    if (!etiquette_carre(string, static_cast<long>(carre1) - 1, static_cast<long>(carre2), r.carre))
        return refus_carre::colonne_hors_grille;
    r.xcarre = xcarre;
    r.ycarre = ycarre;
    r.x = x;
    r.y = y;
    r.premier_cas = premier_cas;
    r.rang = static_cast<long>(premier_cas ? carre2 : -carre2);
    return refus_carre::aucun;
}

}  // namespace

refus_carre calcul_carre(const char* string, char lettre, std::int16_t chiffre, double distance,
                         double dist_objet_diagonale, double dist_sur_axe_axis, resultat_carre& r) {
    if (!std::isfinite(distance) || !std::isfinite(dist_objet_diagonale) ||
        !std::isfinite(dist_sur_axe_axis)) {
        return refus_carre::valeur_non_finie;
    }

    const int inter = position_lettre(string, lettre);
    if (inter < 0) return refus_carre::lettre_origine;

    double x = 0;
    double y = 0;
    bool premier_cas = false;
    if (const refus_carre refus =
            placer(distance, dist_objet_diagonale, dist_sur_axe_axis, x, y, premier_cas);
        refus != refus_carre::aucun)
        return refus;

    // Truncation toward zero names the square of a position only when it is
    // not negative: x = -0.5 would land in the origin's column, y = -0.5 in
    // the origin's row. Left of the ordinate axis is off the grid; y < 0
    // comes only from a baseline whose end lies before its start.
    if (x < 0.0) return refus_carre::abscisse_negative;
    if (y < 0.0) return refus_carre::ordonnee_negative;

    return situer(string, inter, chiffre, x, y, premier_cas, r);
}
