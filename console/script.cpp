// Scripted back-end: keys come from a list, and every screen the program
// shows while it waits is kept for the test to look at.
#include "console/console.h"
#include "console/peripherique.h"

#include "systeme/utf8.h"

namespace console {

// Plays a scripted keyboard: touches() and taper() append to one queue, in call order, and return
// the script so that calls chain. attendre_touche() takes its keys from that queue, while
// touche_pendant() draws on a separate one, so a timed wait never uses up a key meant for a
// blocking wait. Each kind of wait records its screens in its own list.
script& script::touches(std::initializer_list<std::uint16_t> codes) {
    a_venir.insert(a_venir.end(), codes.begin(), codes.end());
    return *this;
}

script& script::taper(std::string_view texte) {
    for (std::size_t i = 0; i < texte.size();) {
        // Moves `i` past the character read; the loop has no other step.
        const char32_t u = utf8::suivant(texte, i);
        switch (u) {
        case U'\r':
        // CR and LF each give a key, so "\r\n" is two Enters.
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
        default:
            a_venir.push_back(touche_de_caractere(u));
        }
    }
    return *this;
}

std::uint16_t script::touche_pendant(const ecran& e, int millisecondes) {
    (void)millisecondes;
    presentes.push_back(e);
    // Nothing scripted: 0, no key, at once, without sleeping.
    if (pendant_attente.empty()) return 0;
    const std::uint16_t k = pendant_attente.front();
    pendant_attente.pop_front();
    return k;
}

touche_tapee script::attendre_touche(const ecran& e) {
    // Kept before the throw, so the screen shown when keys run out is recorded too.
    vues.push_back(e);
    if (a_venir.empty()) throw fin_des_touches{};
    const touche_tapee k = a_venir.front();
    a_venir.pop_front();
    return k;
}

}  // namespace console
