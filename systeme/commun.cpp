// What both sides of the seam answer alike.

#include "systeme/systeme.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>

namespace systeme {

// The calling thread takes no signal from now on but the faults it causes
// (posix.cpp, windows.cpp).
void taire_signaux();

static std::time_t heure_systeme() {
    return std::time(nullptr);
}
std::time_t (*horloge)() = heure_systeme;

int etat_au_nom(const fichier& f, const char* nom, etat_fichier& e) {
    if (f.ouvert() && supprime_pendant_ouverture(f)) return ENOENT;
    return etat_nom(nom, e);
}

std::size_t coeurs() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

void en_parallele(std::size_t n, const std::function<void(std::size_t)>& travail) {
    // What a piece throws (no memory, say) is thrown here once all are done,
    // as a reading in one piece would throw it.
    std::vector<std::exception_ptr> echecs(n);
    const auto faire = [&](std::size_t k) {
        try {
            travail(k);
        } catch (...) {
            echecs[k] = std::current_exception();
        }
    };
    std::vector<std::thread> fils;
    std::size_t k = 1;
    try {
        fils.reserve(n > 0 ? n - 1 : 0);
        for (; k < n; ++k)
            fils.emplace_back([&faire, k] {
                taire_signaux();
                faire(k);
            });
    } catch (const std::exception&) {
        // No more threads (or no memory for one): the rest in turn, here.
    }
    if (n > 0) faire(0);
    for (; k < n; ++k) faire(k);
    for (std::thread& f : fils) f.join();
    for (const std::exception_ptr& e : echecs)
        if (e) std::rethrow_exception(e);
}

}  // namespace systeme
