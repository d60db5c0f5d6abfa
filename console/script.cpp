// Scripted back-end: keys come from a list, and every screen the program
// shows while it waits is kept for the test to look at.
#include "console/console.h"

namespace console {

script& script::touches(std::initializer_list<std::uint16_t> codes) {
    a_venir.insert(a_venir.end(), codes.begin(), codes.end());
    return *this;
}

script& script::taper(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size();) {
        auto o = static_cast<unsigned char>(texte[i]);
        char32_t u = o;
        std::size_t n = o < 0x80 ? 1 : o < 0xE0 ? 2 : o < 0xF0 ? 3 : 4;
        if (n > 1) {
            u = o & (0x7F >> n);
            for (std::size_t k = 1; k < n && i + k < texte.size(); ++k)
                u = (u << 6) | (static_cast<unsigned char>(texte[i + k]) & 0x3F);
        }
        i += n;
        switch (u) {
        case U'\r':
        case U'\n':
            a_venir.push_back(touche::entree);
            break;
        case U'\b':
            a_venir.push_back(touche::retour_arriere);
            break;
        case U'\x1b':
            a_venir.push_back(touche::echap);
            break;
        default: {
            int c = cp437_de(u);
            a_venir.push_back(touche::caractere(static_cast<std::uint8_t>(c < 0 ? '?' : c)));
        }
        }
    }
    return *this;
}

std::uint16_t script::attendre_touche(const ecran& e) {
    vues.push_back(e);
    if (a_venir.empty()) throw fin_des_touches{};
    std::uint16_t k = a_venir.front();
    a_venir.pop_front();
    return k;
}

}  // namespace console
