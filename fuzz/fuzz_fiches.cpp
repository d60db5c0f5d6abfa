// The record file's reader over any bytes, in blocks of a size the input
// picks: it must end, stay in bounds and give, in order, the records a
// line-by-line reading with the general reader gives; the quick reading of
// a line must agree with the general one.
//
// Input: one byte for the block size, then the file's content.
#include "survey/fiches_lecture.h"
#include "survey/survey.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void verifier(bool condition) {
    if (!condition) __builtin_trap();
}

struct lue {
    std::string carre;
    std::int16_t numero, xcarre, ycarre;
    bool operator==(const lue&) const = default;
};

// Each line on its own (the last one without its line end too): a record
// when the general reader reads it and it is not too long, trailing blanks
// aside.
std::vector<lue> ligne_a_ligne(const char* data, std::size_t n) {
    std::vector<lue> lues;
    for (std::size_t debut = 0; debut < n;) {
        const void* lf = std::memchr(data + debut, '\n', n - debut);
        const std::size_t fin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : n;
        std::size_t e = fin;
        while (e > debut && (data[e - 1] == ' ' || (data[e - 1] >= '\t' && data[e - 1] <= '\r'))) --e;
        fiches_lecture::fiche_lue f, g;
        const bool rapide = fiches_lecture::lire_fiche(data + debut, fin - debut, f);
        const bool generale = fiches_lecture::lire_fiche_generale(data + debut, fin - debut, g);
        verifier(rapide == generale);
        verifier(!rapide || (f.numero == g.numero && f.xcarre == g.xcarre && f.ycarre == g.ycarre &&
                             f.longueur_carre == g.longueur_carre && std::strcmp(f.carre, g.carre) == 0));
        if (generale && e - debut <= fiches_lecture::longueur_ligne_max) {
            verifier(g.longueur_carre >= 1 && g.longueur_carre <= longueur_carre_max);
            verifier(std::strlen(g.carre) == g.longueur_carre);
            lues.push_back({g.carre, g.numero, g.xcarre, g.ycarre});
        }
        debut = fin + 1;
    }
    return lues;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t bloc = data[0] < 250 ? 1 + data[0] : fiches_lecture::taille_bloc_fichier;
    const char* octets = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;

    std::vector<lue> lues;
    const fiches_lecture::tampon t{octets, n};
    std::uint64_t fin_lignes = 0;
    const int err = fiches_lecture::lire_fiches(
        fiches_lecture::source_memoire(t, bloc), 0, n,
        [&](const registre_numeros::numero_lu* l, std::size_t k) {
            for (std::size_t i = 0; i < k; ++i)
                lues.push_back({std::string(l[i].carre), l[i].numero, l[i].xcarre, l[i].ycarre});
        },
        false, &fin_lignes);
    verifier(err == 0);
    verifier(lues == ligne_a_ligne(octets, n));
    // How far the file was read: to its last line end.
    const void* dernier = n > 0 ? memrchr(octets, '\n', n) : nullptr;
    verifier(fin_lignes ==
             (dernier ? static_cast<std::size_t>(static_cast<const char*>(dernier) - octets) + 1 : 0));
    return 0;
}
