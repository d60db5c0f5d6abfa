/*
 * Centres the screen in a larger window, or words the request to enlarge a smaller one.
 */
#include "console/affichage.h"

#include <cstdio>

namespace console {

placement placer(int lignes, int colonnes) {
    if (colonnes < largeur || lignes < hauteur) return {false, 0, 0};
    // Halves round down: 30 rows leave 2 above and 3 below.
    return {true, (lignes - hauteur) / 2, (colonnes - largeur) / 2};
}

int cases_utf8(std::string_view s) {
    int n = 0;
    // Continuation bytes (10xxxxxx) are skipped, so a two-byte "ê" counts once.
    for (const char o : s) n += (static_cast<unsigned char>(o) & 0xC0) != 0x80;
    return n;
}

std::string demande_agrandissement(int colonnes, int lignes, bool utf8) {
    char message[128];
    std::snprintf(message, sizeof message,
                  utf8 ? "Agrandissez la fen\u00eatre \u00e0 80 \u00d7 25 (actuellement %d \u00d7 %d)"
                       : "Agrandissez la fenetre a 80 x 25 (actuellement %d x %d)",
                  colonnes, lignes);
    // With two-digit sizes the long form takes 55 cells.
    if (cases_utf8(message) > colonnes) return utf8 ? "Agrandir : 80 \u00d7 25" : "Agrandir : 80 x 25";
    return message;
}

}  // namespace console
