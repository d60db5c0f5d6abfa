// Any three doubles, any origin letter and number: calcul_carre refuses or
// gives a well-formed square, the same one each time, and never reaches
// undefined behaviour.
#include "survey/survey.h"

#include <cstdint>
#include <cstring>

namespace {

void verifier(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t octets[3 * sizeof(double) + 3] = {};
    std::memcpy(octets, data, size < sizeof octets ? size : sizeof octets);
    double v[3];
    std::memcpy(v, octets, sizeof v);
    const char lettre = static_cast<char>(octets[24]);
    std::int16_t chiffre;
    std::memcpy(&chiffre, octets + 25, sizeof chiffre);

    resultat_carre r;
    std::memset(&r, 0xA5, sizeof r);
    const refus_carre rc = calcul_carre(alphabet_grille, lettre, chiffre, v[0], v[1], v[2], r);
    if (rc != refus_carre::aucun) return 0;

    const std::size_t n = strnlen(r.carre, sizeof r.carre);
    verifier(n >= 2 && n <= longueur_carre_max);
    verifier(r.carre[0] >= 'A' && r.carre[0] <= 'Z');
    for (std::size_t i = 1; i < n; ++i) verifier(r.carre[i] >= '0' && r.carre[i] <= '9');
    verifier(n == 2 || r.carre[1] != '0');
    verifier(r.xcarre >= 0 && r.xcarre <= 99 && r.ycarre >= 0 && r.ycarre <= 99);  // inside its square

    resultat_carre r2;
    verifier(calcul_carre(alphabet_grille, lettre, chiffre, v[0], v[1], v[2], r2) == rc);
    verifier(std::strcmp(r.carre, r2.carre) == 0 && r.xcarre == r2.xcarre && r.ycarre == r2.ycarre);
    return 0;
}
