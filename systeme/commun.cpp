// What both sides of the seam answer alike.

#include "systeme/systeme.h"

#include <cerrno>

namespace systeme {

int etat_au_nom(const fichier& f, const char* nom, etat_fichier& e) {
    if (f.ouvert() && supprime_pendant_ouverture(f)) return ENOENT;
    return etat_nom(nom, e);
}

}  // namespace systeme
