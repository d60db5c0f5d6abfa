/*
 * Centres the 80 x 25 screen in a larger window, or words the request to enlarge one too small for
 * it.
 */
#include "console/affichage.h"

#include <cstdio>

#include "systeme/utf8.h"

namespace console {

placement placer(int lignes, int colonnes) {
    if (colonnes < largeur || lignes < hauteur) return {false, 0, 0};
    // An odd spare row or column goes below or right: 30 rows leave 5, so `haut` is 2.
    return {true, (lignes - hauteur) / 2, (colonnes - largeur) / 2};
}

int cases_utf8(std::string_view s) {
    return static_cast<int>(utf8::caracteres(s));
}

// Columns come first here, rows first in `placer`; both are int, so a swap compiles.
std::string demande_agrandissement(int colonnes, int lignes, bool utf8) {
    char message[128];
    std::snprintf(message, sizeof message,
                  utf8 ? "Agrandissez la fen\u00eatre \u00e0 80 \u00d7 25 (actuellement %d \u00d7 %d)"
                       : "Agrandissez la fenetre a 80 x 25 (actuellement %d x %d)",
                  colonnes, lignes);
    // Compared in cells, since ê, à and × take two bytes each in UTF-8.
    if (cases_utf8(message) > colonnes) return utf8 ? "Agrandir : 80 \u00d7 25" : "Agrandir : 80 x 25";
    return message;
}

}  // namespace console
