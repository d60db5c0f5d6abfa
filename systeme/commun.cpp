// What both sides of the seam answer alike.

#include "systeme/systeme.h"

#include <cerrno>
#include <system_error>

namespace systeme {

static std::time_t heure_systeme() {
    return std::time(nullptr);
}
std::time_t (*horloge)() = heure_systeme;

int etat_au_nom(const fichier& f, const char* nom, etat_fichier& e) {
    if (f.ouvert() && supprime_pendant_ouverture(f)) return ENOENT;
    return etat_nom(nom, e);
}

}  // namespace systeme
