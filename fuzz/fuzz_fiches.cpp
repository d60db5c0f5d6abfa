// The record file reader over any bytes: the backward reading, in blocks of
// a size the input picks, must end, stay in bounds and give what a plain
// forward reading of the same lines gives.
//
// Input: one byte for the block size, one for how much is read from the end
// (255: all of it), the label looked for up to the first LF, then the file's
// content.
#include "survey/fiches_lecture.h"
#include "survey/survey.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

void verifier(bool condition) {
    if (!condition) __builtin_trap();
}

int lecture_avant(const char* data, std::size_t n, const char* carre, std::int16_t& numero) {
    const std::size_t lc = std::strlen(carre);
    bool trouve = false;
    std::int16_t dernier = 0;
    std::size_t debut = 0;
    while (debut <= n) {
        const void* lf = std::memchr(data + debut, '\n', n - debut);
        const std::size_t fin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : n;
        // Trailing blanks do not count toward the longest line.
        std::size_t e = fin;
        while (e > debut && (data[e - 1] == ' ' || (data[e - 1] >= '\t' && data[e - 1] <= '\r'))) --e;
        fiches_lecture::fiche_lue f, g;
        // The quick path for the recorder's lines reads as the general reader.
        const bool lue = fiches_lecture::lire_fiche(data + debut, fin - debut, f);
        verifier(lue == fiches_lecture::lire_fiche_generale(data + debut, fin - debut, g));
        verifier(!lue || (f.numero == g.numero && f.xcarre == g.xcarre && f.ycarre == g.ycarre &&
                          f.longueur_carre == g.longueur_carre && std::strcmp(f.carre, g.carre) == 0));
        if (e - debut <= fiches_lecture::longueur_ligne_max && lue) {
            verifier(f.longueur_carre >= 1 && f.longueur_carre <= longueur_carre_max);
            verifier(std::strlen(f.carre) == f.longueur_carre);
            if (f.longueur_carre == lc && std::memcmp(f.carre, carre, lc) == 0) {
                trouve = true;
                dernier = f.numero;
            }
        }
        debut = fin + 1;
    }
    if (!trouve) {
        numero = 1;
        return 0;
    }
    if (dernier == INT16_MAX) return err_carre_plein;
    numero = static_cast<std::int16_t>(dernier + 1);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t bloc = data[0] < 250 ? 1 + data[0] : fiches_lecture::taille_bloc_fichier;
    // How much is read from the end before the rest is read forward.
    const std::uint64_t a_rebours = data[1] == 255 ? UINT64_MAX : std::uint64_t{data[1]} * 16;
    const char* reste = reinterpret_cast<const char*>(data + 2);
    std::size_t n = size - 2;

    char carre[48];
    const void* lf = std::memchr(reste, '\n', n < sizeof carre ? n : sizeof carre);
    std::size_t lc = 0;
    if (lf != nullptr) {
        lc = static_cast<std::size_t>(static_cast<const char*>(lf) - reste);
        std::memcpy(carre, reste, lc);
        reste += lc + 1;
        n -= lc + 1;
    }
    carre[lc] = '\0';

    std::int16_t arriere = -1;
    const int err = fiches_lecture::numero_suivant_tampon(reste, n, carre, arriere, bloc, a_rebours);
    std::int16_t avant = -1;
    const int err_avant = lecture_avant(reste, n, carre, avant);
    verifier(err == err_avant);
    if (err == 0) verifier(arriere == avant);
    return 0;
}
