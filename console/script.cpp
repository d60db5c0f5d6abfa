// Scripted back-end: keys come from a list, and every screen the program
// shows while it waits is kept for the test to look at.
#include "console/console.h"

#include "console/utf8.h"

namespace console {

script& script::touches(std::initializer_list<std::uint16_t> codes) {
    a_venir.insert(a_venir.end(), codes.begin(), codes.end());
    return *this;
}

script& script::taper(std::string_view texte) {
    const char* p = texte.data();
    const char* const fin = p + texte.size();
    while (p < fin) {
        const char32_t u = utf8_suivant(p, fin);
        switch (u) {
        case U'\r':
        case U'\n':
            a_venir.push_back(touche::entree);
            break;
        case U'\b':
            a_venir.push_back(touche::retour_arriere);
            break;
        case U'\t':
            a_venir.push_back(touche::tabulation);
            break;
        case U'\x1b':
            a_venir.push_back(touche::echap);
            break;
        default: {
            // As the terminal decoder does: what cannot be typed as a code
            // page 437 letter or sign comes as the stand-in.
            const int c = cp437_de(u);
            const bool saisissable = (c >= 0x20 && c < 0x7F) || c >= 0x80;
            a_venir.push_back(touche::caractere(saisissable ? std::uint8_t(c) : touche::remplacant));
        }
        }
    }
    return *this;
}

std::uint16_t script::touche_pendant(const ecran& e, int millisecondes) {
    (void)millisecondes;
    presentes.push_back(e);
    if (pendant_attente.empty()) return 0;
    const std::uint16_t k = pendant_attente.front();
    pendant_attente.pop_front();
    return k;
}

std::uint16_t script::attendre_touche(const ecran& e) {
    vues.push_back(e);
    if (a_venir.empty()) throw fin_des_touches{};
    std::uint16_t k = a_venir.front();
    a_venir.pop_front();
    return k;
}

}  // namespace console
