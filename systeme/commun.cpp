// What both sides of the seam answer alike.

#include "systeme/systeme.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace systeme {

// The calling thread takes no signal from now on (posix.cpp, windows.cpp).
void taire_signaux();

int etat_au_nom(const fichier& f, const char* nom, etat_fichier& e) {
    if (f.ouvert() && supprime_pendant_ouverture(f)) return ENOENT;
    return etat_nom(nom, e);
}

std::size_t coeurs() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

void en_parallele(std::size_t n, const std::function<void(std::size_t)>& travail) {
    std::vector<std::thread> fils;
    std::size_t k = 1;
    try {
        fils.reserve(n > 0 ? n - 1 : 0);
        for (; k < n; ++k)
            fils.emplace_back([&travail, k] {
                taire_signaux();
                travail(k);
            });
    } catch (const std::exception&) {
        // No more threads (or no memory for one): the rest in turn, here.
    }
    if (n > 0) travail(0);
    for (; k < n; ++k) travail(k);
    for (std::thread& f : fils) f.join();
}

}  // namespace systeme
