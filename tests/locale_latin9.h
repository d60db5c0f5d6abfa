// ISO-8859-15, a charset of one byte a character, for the tests of a
// terminal that sends no UTF-8: as its standard gives it, and as a locale
// made for the test, since few systems have one installed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "console/peripherique.h"

// Latin-1 but for eight signs.
inline console::jeu_de_caracteres latin9() {
    console::jeu_de_caracteres jeu;
    for (int b = 0x80; b < 0x100; ++b) jeu.haut[b - 0x80] = char32_t(b);
    const std::pair<int, char32_t> autres[] = {{0xA4, U'€'}, {0xA6, U'Š'}, {0xA8, U'š'}, {0xB4, U'Ž'},
                                               {0xB8, U'ž'}, {0xBC, U'Œ'}, {0xBD, U'œ'}, {0xBE, U'Ÿ'}};
    for (const auto& [b, u] : autres) jeu.haut[b - 0x80] = u;
    return jeu;
}

// Makes the locale fr_FR.ISO-8859-15 in `dossier`, for LOCPATH=`dossier`;
// false when this system cannot (no localedef, or no sources for it).
inline bool faire_locale_latin9(const std::string& dossier) {
    const std::string nom = dossier + "/fr_FR.ISO-8859-15";
    const std::string commande = "localedef -i fr_FR -f ISO-8859-15 '" + nom + "' >/dev/null 2>&1";
    (void)std::system(commande.c_str());  // a mere warning gives a status of 1, and the locale
    return std::filesystem::exists(nom + "/LC_CTYPE");
}
