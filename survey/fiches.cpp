// The record file: one line per find, "%3d,\t%3d,\t%3d,\t%6s" CR LF, appended
// whole and synced, and read back from its end to number the next find.

#include "survey/fiches_lecture.h"
#include "survey/survey.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "systeme/systeme.h"

namespace fiches_lecture {

namespace {

// Whitespace as scanf skips it in the C locale (TAB, LF, VT, FF, CR,
// space), and what ends a label besides: NUL. One look-up for each byte of
// a file read whole.
enum : unsigned char { classe_blanc = 1, classe_fin_etiquette = 2 };
constexpr struct classes_octets {
    unsigned char c[256] = {};
    constexpr classes_octets() {
        for (int o : {' ', '\t', '\n', '\v', '\f', '\r'}) c[o] = classe_blanc | classe_fin_etiquette;
        c[0] = classe_fin_etiquette;
    }
} classes;

constexpr bool blanc(char c) {
    return (classes.c[static_cast<unsigned char>(c)] & classe_blanc) != 0;
}
static_assert(blanc(' ') && blanc('\t') && blanc('\r') && blanc('\v') && !blanc('\0') && !blanc('D'));

inline void sauter_blancs(const char* l, std::size_t n, std::size_t& i) {
    while (i < n && blanc(l[i])) ++i;
}

// A decimal number with an optional sign, as %d reads it, that must fit 16 bits.
inline bool lire_nombre(const char* l, std::size_t n, std::size_t& i, std::int16_t& out) {
    sauter_blancs(l, n, i);
    bool negatif = false;
    if (i < n && (l[i] == '+' || l[i] == '-')) {
        negatif = l[i] == '-';
        ++i;
    }
    const std::size_t debut = i;
    long v = 0;
    for (unsigned chiffre; i < n && (chiffre = static_cast<unsigned char>(l[i]) - unsigned{'0'}) <= 9; ++i)
        v = std::min(v * 10 + static_cast<long>(chiffre), 100000L);  // saturates: any overflow is out of range
    if (i == debut) return false;
    if (negatif) v = -v;
    if (v < INT16_MIN || v > INT16_MAX) return false;
    out = static_cast<std::int16_t>(v);
    return true;
}

inline bool virgule(const char* l, std::size_t n, std::size_t& i) {
    if (i >= n || l[i] != ',') return false;
    ++i;
    return true;
}

// The line [l, l + n) is a record labelled `carre` (of length lc): the cheap
// test on the line's last token first, the full reading only when it passes.
bool correspond(const char* l, std::size_t n, const char* carre, std::size_t lc, std::int16_t& numero2) {
    std::size_t e = n;
    while (e > 0 && blanc(l[e - 1])) --e;
    if (e > longueur_ligne_max || e <= lc) return false;
    if (l[e - 1] != carre[lc - 1] || std::memcmp(l + e - lc, carre, lc) != 0) return false;
    const char avant = l[e - lc - 1];
    if (avant != ',' && !blanc(avant)) return false;
    fiche_lue f;
    if (!lire_fiche(l, e, f) || f.longueur_carre != lc || std::memcmp(f.carre, carre, lc) != 0) {
        return false;
    }
    numero2 = f.numero;
    return true;
}

// The LFs of [debut, fin), from the last one back. Most lines are short, so
// they are found 16 bytes at a time from a mask rather than one call each.
class fins_de_ligne {
public:
    fins_de_ligne(char* debut, char* fin) : debut_(debut), morceau_(fin) {}

    // The LF before the one returned last (the first time: the last LF),
    // nullptr when there is none.
    char* precedente() {
        while (masque_ == 0) {
            if (morceau_ == debut_) return nullptr;
#if defined(__SSE2__)
            if (morceau_ - debut_ >= 16) {
                morceau_ -= 16;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(morceau_));
                masque_ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
                continue;
            }
#endif
            // The bytes left, one at a time (all of them without SSE2).
            char* p = morceau_;
            while (p != debut_ && p[-1] != '\n') --p;
            if (p == debut_) {
                morceau_ = debut_;
                return nullptr;
            }
            morceau_ = p - 1;
            return morceau_;
        }
        const int bit = 31 - __builtin_clz(masque_);
        masque_ &= ~(1u << bit);
        return morceau_ + bit;
    }

private:
    char* const debut_;
    char* morceau_;        // start of the bytes the mask stands for
    unsigned masque_ = 0;  // LFs of morceau_[0..15] not returned yet
};

int resultat(bool trouve, std::int16_t numero2, std::int16_t& numero) {
    if (!trouve) {
        numero = 1;
        return 0;
    }
    if (numero2 == INT16_MAX) return err_carre_plein;
    numero = static_cast<std::int16_t>(numero2 + 1);
    return 0;
}

// Fills [dst, dst + n) from offset pos; 0 or an errno value.
int lire_tout(const source& src, char* dst, std::size_t n, std::uint64_t pos) {
    while (n > 0) {
        const long lu = src.lire(src.ctx, dst, n, pos);
        if (lu < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (lu == 0) return err_tronque;
        dst += lu;
        n -= static_cast<std::size_t>(lu);
        pos += static_cast<std::uint64_t>(lu);
    }
    return 0;
}

long lire_tampon(void* ctx, char* dst, std::size_t n, std::uint64_t pos) {
    const auto* t = static_cast<const std::pair<const char*, std::size_t>*>(ctx);
    if (pos >= t->second) return 0;
    const std::size_t k = std::min(n, static_cast<std::size_t>(t->second - pos));
    std::memcpy(dst, t->first + pos, k);
    return static_cast<long>(k);
}

// The record file read through the system, and where its holes are.
struct lecture_fd {
    const systeme::fichier& f;
    std::uint64_t sans_trou_jusqua;  // no hole before this offset
    std::uint64_t donnees_jusqua;    // data without a hole up to here, reading forward
};

long lire_fd(void* ctx, char* dst, std::size_t n, std::uint64_t pos) {
    auto* l = static_cast<lecture_fd*>(ctx);
    std::size_t lu = 0;
    if (const int err = systeme::lire_a(l->f, dst, n, pos, lu)) {
        errno = err;
        return -1;
    }
    return static_cast<long>(lu);
}

// Where the hole that starts at `pos` ends (`pos` when there is data).
std::uint64_t fin_trou_fd(void* ctx, std::uint64_t pos) {
    auto* l = static_cast<lecture_fd*>(ctx);
    if (pos < l->sans_trou_jusqua || pos < l->donnees_jusqua) return pos;
    std::uint64_t d = 0;
    if (const int err = systeme::donnee_suivante(l->f, pos, d))
        return err == ENXIO ? UINT64_MAX : pos;  // ENXIO: a hole up to the end
    if (d > pos) return d;
    std::uint64_t h = 0;
    l->donnees_jusqua = systeme::trou_suivant(l->f, d, h) == 0 && h > d ? h : pos;
    return pos;
}

// Where the hole that ends at `fin` starts. lseek only looks forward, so the
// start is found by looking from further and further back; any doubt (an
// error, a file system without holes) is answered "data", which is read.
std::uint64_t debut_trou_fd(void* ctx, std::uint64_t fin) {
    auto* l = static_cast<lecture_fd*>(ctx);
    if (fin <= l->sans_trou_jusqua) return fin;
    std::uint64_t d = 0;
    int err = systeme::donnee_suivante(l->f, fin - 1, d);
    if ((err == 0 && d == fin - 1) || (err != 0 && err != ENXIO)) return fin;
    for (std::uint64_t recul = taille_bloc_fichier;; recul *= 2) {
        const std::uint64_t debut = fin > recul ? fin - recul : 0;
        std::uint64_t donnee = 0;
        err = systeme::donnee_suivante(l->f, debut, donnee);
        if (err != 0 && err != ENXIO) return fin;
        if (err == 0 && donnee < fin) {
            // Data in [debut, fin): the hole starts where the last of it ends.
            for (;;) {
                std::uint64_t trou = 0;
                if (systeme::trou_suivant(l->f, donnee, trou) != 0 || trou >= fin) return fin;
                err = systeme::donnee_suivante(l->f, trou, donnee);
                if (err != 0 && err != ENXIO) return fin;
                if (err != 0 || donnee >= fin) return trou;
            }
        }
        if (debut == 0) return 0;
    }
}

// The LFs of [debut, fin), from the first one on, the same way.
class fins_en_avant {
public:
    fins_en_avant(char* debut, char* fin) : prochain_(debut), fin_(fin) {}

    // The LF after the one returned last, nullptr when there is none.
    char* suivante() {
        while (masque_ == 0) {
            if (prochain_ == fin_) return nullptr;
#if defined(__SSE2__)
            if (fin_ - prochain_ >= 16) {
                morceau_ = prochain_;
                prochain_ += 16;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(morceau_));
                masque_ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
                continue;
            }
#endif
            void* const p = std::memchr(prochain_, '\n', static_cast<std::size_t>(fin_ - prochain_));
            if (p == nullptr) {
                prochain_ = fin_;
                return nullptr;
            }
            prochain_ = static_cast<char*>(p) + 1;
            return static_cast<char*>(p);
        }
        const int bit = __builtin_ctz(masque_);
        masque_ &= masque_ - 1;
        return morceau_ + bit;
    }

private:
    char* morceau_ = nullptr;  // start of the bytes the mask stands for
    char* prochain_;           // the bytes from here on are not looked at yet
    char* const fin_;
    unsigned masque_ = 0;
};

bool que_des_blancs(const char* debut, const char* fin) {
    for (; debut < fin; ++debut)
        if (!blanc(*debut)) return false;
    return true;
}

// The last record labelled `carre` among the lines of [0, fin), read forward;
// the byte before `fin` is an LF. `tampon` holds longueur_ligne_max +
// taille_bloc bytes. Returns 0 or an errno value.
int dernier_en_avant(const source& src, std::uint64_t fin, const char* carre, std::size_t lc,
                     std::size_t taille_bloc, char* tampon, bool& trouve, std::int16_t& numero2) {
    std::size_t garde = 0;   // the current line's bytes from earlier blocks, kept in front
    bool trop_long = false;  // the current line is no record
    bool coupee = false;     // its trailing blanks were dropped: anything else after them makes it too long
    std::uint64_t pos = 0;
    while (pos < fin) {
        if (src.arret != nullptr && src.arret()) return err_arret;
        if (src.fin_trou != nullptr) {
            const std::uint64_t e = std::min(src.fin_trou(src.ctx, pos), fin);
            if (e > pos) {
                trop_long = true;  // NUL bytes
                garde = 0;
                pos = e;
                continue;
            }
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(taille_bloc, fin - pos));
        char* const bloc = tampon + garde;
        if (const int err = lire_tout(src, bloc, n, pos)) return err;
        pos += n;
        char* const fin_bloc = bloc + n;
        char* ligne = tampon;   // start of the current line
        char* nouveaux = bloc;  // where its bytes of this block start
        fins_en_avant fins(bloc, fin_bloc);
        for (char* lf; (lf = fins.suivante()) != nullptr;) {
            if (coupee && !que_des_blancs(nouveaux, lf)) trop_long = true;
            std::int16_t n2 = 0;
            if (!trop_long && correspond(ligne, static_cast<std::size_t>(lf - ligne), carre, lc, n2)) {
                trouve = true;
                numero2 = n2;
            }
            trop_long = false;
            coupee = false;
            ligne = nouveaux = lf + 1;
        }
        // The last line goes on in the next block.
        if (coupee && !que_des_blancs(nouveaux, fin_bloc)) trop_long = true;
        std::size_t reste = static_cast<std::size_t>(fin_bloc - ligne);
        if (!trop_long && reste > longueur_ligne_max) {
            while (reste > 0 && blanc(ligne[reste - 1])) --reste;
            coupee = true;
            if (reste > longueur_ligne_max) trop_long = true;
        }
        if (trop_long) {
            garde = 0;
        } else {
            std::memmove(tampon, ligne, reste);
            garde = reste;
        }
    }
    return 0;
}

}  // namespace

namespace {

// A number of 3 bytes as %3d writes it below 1000: spaces, a '-' where
// allowed, then digits to the last byte.
inline bool nombre_de_3(const char* p, bool signe, std::int16_t& out) {
    int k = p[0] == ' ' ? (p[1] == ' ' ? 2 : 1) : 0;
    const bool negatif = signe && k < 2 && p[k] == '-';
    k += negatif;
    int v = 0;
    for (; k < 3; ++k) {
        const unsigned chiffre = static_cast<unsigned char>(p[k]) - unsigned{'0'};
        if (chiffre > 9) return false;
        v = v * 10 + static_cast<int>(chiffre);
    }
    out = static_cast<std::int16_t>(negatif ? -v : v);
    return true;
}

// A record as the quick readings below read it: its label a view into
// the line.
using fiche_vue = registre_numeros::numero_lu;

// How many bytes from a line's start fiche_en_avant may read.
constexpr std::size_t lecture_en_avant = 64;

// The line at l as the recorder writes it ("%3d,\t%3d,\t%3d,\t%6s" CR LF,
// numbers of up to 5 digits, a label of up to 20 bytes), read on without its
// line end known, up to lecture_en_avant bytes: the same reading as
// lire_fiche_generale of the line, for that one shape. Returns the byte past
// its LF, nullptr for any other line.
inline const char* fiche_en_avant(const char* p, fiche_vue& f) {
    std::int16_t* const nombres[] = {&f.numero, &f.xcarre, &f.ycarre};
    for (int k = 0; k < 3; ++k) {
        p += p[0] == ' ';  // %3d: up to two spaces
        p += p[0] == ' ';
        const bool negatif = k > 0 && *p == '-';
        p += negatif;
        const char* const debut = p;
        unsigned v = 0;
        for (unsigned chiffre; (chiffre = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9 && p - debut < 5; ++p)
            v = v * 10 + chiffre;
        if (p == debut || p[0] != ',' || p[1] != '\t' || v > 32767u + negatif) return nullptr;
        *nombres[k] = static_cast<std::int16_t>(negatif ? -static_cast<int>(v) : static_cast<int>(v));
        p += 2;
    }
    for (int blancs = 0; *p == ' ' && blancs < 5; ++blancs) ++p;  // %6s
    const char* const debut = p;
    while (classes.c[static_cast<unsigned char>(*p)] == 0 && p - debut < 20) ++p;
    if (p == debut || p[0] != '\r' || p[1] != '\n') return nullptr;
    f.carre = std::string_view(debut, static_cast<std::size_t>(p - debut));
    return p + 2;
}

// The recorder's commonest lines at fixed places: X and Y of 3 bytes, the
// label in 6, the number in 3 to 5 (found from where the LF is); read
// within lecture_en_avant bytes as fiche_en_avant reads them. Returns the
// byte past the LF, nullptr for any other line.
inline const char* fiche_en_places(const char* p, fiche_vue& f) {
    const std::size_t l0 = p[22] == '\n' ? 3 : p[23] == '\n' ? 4 : p[24] == '\n' ? 5 : 0;
    if (l0 == 0) return nullptr;
    const char* const q = p + l0;  // ",\t", X, ",\t", Y, ",\t", the label, CR
    if (q[0] != ',' || q[1] != '\t' || q[5] != ',' || q[6] != '\t' || q[10] != ',' || q[11] != '\t' || q[18] != '\r')
        return nullptr;
    // The number: spaces, then digits to its last byte.
    std::size_t k = 0;
    while (k + 1 < l0 && p[k] == ' ') ++k;
    unsigned v = 0;
    for (; k < l0; ++k) {
        const unsigned chiffre = static_cast<unsigned char>(p[k]) - unsigned{'0'};
        if (chiffre > 9) return nullptr;
        v = v * 10 + chiffre;
    }
    if (v > 32767 || !nombre_de_3(q + 2, true, f.xcarre) || !nombre_de_3(q + 7, true, f.ycarre)) return nullptr;
    f.numero = static_cast<std::int16_t>(v);
    std::size_t debut = 12;
    while (debut < 18 && q[debut] == ' ') ++debut;
    if (debut == 18) return nullptr;
    for (std::size_t i = debut; i < 18; ++i)
        if (classes.c[static_cast<unsigned char>(q[i])] != 0) return nullptr;
    f.carre = std::string_view(q + debut, 18 - debut);
    return q + 20;
}

fiche_lue lue_de(const fiche_vue& v) {
    fiche_lue f;
    f.numero = v.numero;
    f.xcarre = v.xcarre;
    f.ycarre = v.ycarre;
    f.longueur_carre = v.carre.size();
    std::memcpy(f.carre, v.carre.data(), v.carre.size());
    f.carre[v.carre.size()] = '\0';
    return f;
}

}  // namespace

bool lire_fiche(const char* l, std::size_t n, fiche_lue& f) {
    // The forward reading of the bulk path, on a copy that ends with the
    // line's LF, so that it is the one the readings below check.
    if (n + 1 < lecture_en_avant) {
        char copie[lecture_en_avant] = {};
        std::memcpy(copie, l, n);
        copie[n] = '\n';
        fiche_vue v;
        const char* suite = fiche_en_places(copie, v);
        if (suite == nullptr) suite = fiche_en_avant(copie, v);
        if (suite == copie + n + 1) {
            f = lue_de(v);
            return true;
        }
    }
    return lire_fiche_generale(l, n, f);
}

bool lire_fiche_generale(const char* l, std::size_t n, fiche_lue& f) {
    std::size_t i = 0;
    // The program never writes a number below 0: such a line is a hand edit.
    if (!lire_nombre(l, n, i, f.numero) || f.numero < 0 || !virgule(l, n, i) ||
        !lire_nombre(l, n, i, f.xcarre) || !virgule(l, n, i) || !lire_nombre(l, n, i, f.ycarre) ||
        !virgule(l, n, i)) {
        return false;
    }
    sauter_blancs(l, n, i);
    const std::size_t debut = i;
    while (i < n && (classes.c[static_cast<unsigned char>(l[i])] & classe_fin_etiquette) == 0) ++i;
    const std::size_t lc = i - debut;
    if (lc == 0 || lc > longueur_carre_max) return false;
    sauter_blancs(l, n, i);
    if (i != n) return false;
    for (std::size_t k = 0; k < lc; ++k) f.carre[k] = l[debut + k];  // a few bytes: no call
    f.carre[lc] = '\0';
    f.longueur_carre = lc;
    return true;
}

int numero_suivant_source(const source& src, const char* carre, std::int16_t& numero, std::size_t taille_bloc,
                          std::uint64_t a_rebours) {
    if (carre == nullptr || taille_bloc == 0 || taille_bloc > taille_bloc_fichier) return EINVAL;
    const std::size_t lc = strnlen(carre, longueur_carre_max + 1);
    if (lc == 0 || lc > longueur_carre_max) return resultat(false, 0, numero);

    // The last `a_rebours` bytes are read from the end, block after block:
    // a square's last find is nearly always there. Each block is read just in
    // front of `queue`, which holds the start of the line the previous
    // (later) block began with, so a line that crosses a block boundary lies
    // whole in the buffer. A line found longer than longueur_ligne_max is
    // dropped as it goes (`trop_long`). Past `a_rebours`, the lines before
    // are read forward from the start, where the kernel's readahead keeps a
    // cold disk as fast as it goes.
    static_assert(taille_bloc_fichier > longueur_ligne_max);
    char tampon[taille_bloc_fichier + longueur_ligne_max];
    char* const queue = tampon + taille_bloc;
    std::size_t longueur_queue = 0;
    bool trop_long = false;
    std::int16_t numero2 = 0;

    std::uint64_t pos = src.taille;
    while (pos > 0) {
        if (src.arret != nullptr && src.arret()) return err_arret;
        if (src.debut_trou != nullptr) {
            const std::uint64_t trou = std::min(src.debut_trou(src.ctx, pos), pos);
            if (trou < pos) {
                // NUL bytes: the line being assembled is no record.
                trop_long = true;
                longueur_queue = 0;
                pos = trou;
                continue;
            }
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(taille_bloc, pos));
        pos -= n;
        char* const bloc = queue - n;
        if (const int err = lire_tout(src, bloc, n, pos)) return err;

        char* fin_ligne = queue + longueur_queue;  // end of the line being assembled
        fins_de_ligne fins(bloc, queue);
        for (char* lf; (lf = fins.precedente()) != nullptr;) {
            if (!trop_long &&
                correspond(lf + 1, static_cast<std::size_t>(fin_ligne - lf - 1), carre, lc, numero2)) {
                return resultat(true, numero2, numero);
            }
            trop_long = false;
            fin_ligne = lf;
            const std::uint64_t fin_avant = pos + static_cast<std::uint64_t>(lf - bloc) + 1;
            if (src.taille - fin_avant >= a_rebours) {
                bool trouve = false;
                if (const int err =
                        dernier_en_avant(src, fin_avant, carre, lc, taille_bloc, tampon, trouve, numero2))
                    return err;
                return resultat(trouve, numero2, numero);
            }
        }
        // The block's first bytes continue a line that started further back;
        // its trailing blanks change nothing to its reading.
        std::size_t reste = static_cast<std::size_t>(fin_ligne - bloc);
        if (!trop_long && reste > longueur_ligne_max) {
            while (reste > 0 && blanc(bloc[reste - 1])) --reste;
        }
        if (trop_long || reste > longueur_ligne_max) {
            trop_long = true;
            longueur_queue = 0;
        } else {
            std::memmove(queue, bloc, reste);
            longueur_queue = reste;
        }
    }
    // The file's first line.
    const bool trouve = !trop_long && correspond(queue, longueur_queue, carre, lc, numero2);
    return resultat(trouve, numero2, numero);
}

int numero_suivant_tampon(const char* data, std::size_t n, const char* carre, std::int16_t& numero,
                          std::size_t taille_bloc, std::uint64_t a_rebours) {
    std::pair<const char*, std::size_t> t{data, n};
    return numero_suivant_source(source{lire_tampon, &t, n}, carre, numero, taille_bloc, a_rebours);
}

}  // namespace fiches_lecture

namespace {

// The label as written must read back as the same label.
bool etiquette_valide(const char* carre) {
    if (carre == nullptr) return false;
    const std::size_t n = strnlen(carre, longueur_carre_max + 1);
    if (n == 0 || n > longueur_carre_max) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = carre[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return false;
    }
    return true;
}

// Takes the exclusive lock, giving up when a stop is asked while another
// program holds it. Where the file system has no locks (some network
// mounts), the record is still appended in a single write.
int verrouiller(const fichier_fiches& fic, rappels_fiche* rappels = nullptr) {
    attente_verrou a;
    a.arret = fic.arret;
    if (rappels != nullptr)
        a.patienter = [rappels](const char* nom) { return rappels->attendre_verrou(nom); };
    return verrouiller_en_attendant(fic.fichier, nom_fichier_fiches, a);
}

void deverrouiller(const fichier_fiches& fic) {
    systeme::deverrouiller(fic.fichier);
}

// Opens `nom` as the record file: a regular file, created when absent.
// `cree` tells whether this call created it.
int ouvrir_fichier(const char* nom, systeme::fichier& f, bool& cree, systeme::etat_fichier& e) {
    return ouvrir_fichier_ordinaire(nom, systeme::ouverture::creer_si_absent, f, cree, e);
}

// Writes the record under the exclusive lock, then syncs it: ends a last
// line left without its line end first, in the same write. On failure
// (sync included) the bytes already written are cut off again, so that no
// partial record stays behind and a find said to be not recorded is not in
// the file; when that cut fails too, `incertaine` tells so.
int ecrire_fiche(const fichier_fiches& fic, char* ligne, std::size_t n, bool& incertaine) {
    incertaine = false;
    const appels_fichier& a = *fic.appels;
    systeme::etat_fichier e;
    if (const int err = systeme::etat(fic.fichier, e)) return err;
    const std::int64_t taille = static_cast<std::int64_t>(e.taille);
    const bool ordinaire = e.g == systeme::genre::fichier;
    if (ordinaire) {
        const char* avant = fin_de_ligne_manquante(fic.fichier, taille);
        if (avant == nullptr) return errno;
        const std::size_t k = std::strlen(avant);
        ligne -= k;
        std::memcpy(ligne, avant, k);
        n += k;
    }
    // Still in the file as far as anyone can tell when it cannot be taken
    // back: the screen must not say it is not.
    return ajouter_et_synchroniser(a, fic.fichier, ligne, n, ordinaire ? taille : -1, incertaine);
}

// The record line, two bytes after the start of `tampon` (room for a line end
// in front). Returns its length, 0 when the values cannot make a record.
template <std::size_t N>
std::size_t former_ligne(char (&tampon)[N], std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre,
                         const char* carre) {
    if (numero < 1 || !etiquette_valide(carre)) return 0;
    const int n =
        std::snprintf(tampon + 2, N - 2, "%3d,\t%3d,\t%3d,\t%6s\r\n", numero, xcarre, ycarre, carre);
    if (n < 0 || static_cast<std::size_t>(n) >= N - 2) return 0;
    return static_cast<std::size_t>(n);
}

constexpr std::size_t taille_tampon_ligne = 2 + 3 * 8 + longueur_carre_max + 8;

// Makes sure the name still refers to the open file, under the lock. When it
// does not (an editor saved a copy over it, or it was moved or deleted), the
// file now at the name is opened, created when there is none, and locked
// instead; so is it when the file was let go after its name was deleted. Returns 0 with the lock held, or an
// errno value without it.
int verrouiller_au_nom(fichier_fiches& fic, changement_fichier& changement, rappels_fiche& rappels) {
    for (int essai = 0; essai < 16; ++essai) {
        systeme::etat_fichier e;
        if (fic.fichier.ouvert()) {
            if (const int err = verrouiller(fic, &rappels)) return err;
            const int err_nom = systeme::etat_au_nom(fic.fichier, fic.nom.c_str(), e);
            if (err_nom != 0 && err_nom != ENOENT) {
                deverrouiller(fic);
                return err_nom;
            }
            if (err_nom == 0 && e.id == fic.id) return 0;
            deverrouiller(fic);
            // A deleted file is let go first: Windows keeps its name, and
            // refuses a new file there, while a handle is open on it.
            if (err_nom == ENOENT) systeme::fermer(fic.fichier);
        }
        systeme::fichier f;
        bool cree = false;
        if (const int err = ouvrir_fichier(fic.nom.c_str(), f, cree, e)) return err;
        systeme::fermer(fic.fichier);
        fic.fichier = f;
        fic.cree = false;
        fic.id = e.id;
        changement = cree ? changement_fichier::recree : changement_fichier::remplace;
    }
    return err_nom_instable;
}

}  // namespace

int ouvrir_fiches(fichier_fiches& fic, const char* nom) {
    if (nom == nullptr) return EINVAL;
    fermer_fiches(fic);
    systeme::fichier f;
    bool cree = false;
    systeme::etat_fichier e;
    if (const int err = ouvrir_fichier(nom, f, cree, e)) return err;
    fic.fichier = f;
    fic.nom = nom;
    fic.cree = cree;
    fic.ecrites.clear();
    fic.en_retard = false;
    fic.fin_ecrite = 0;
    fic.id = e.id;
    fic.numeros = registre_numeros{};
    fic.absentes_dites.clear();
    return 0;
}

void fermer_fiches(fichier_fiches& fic) {
    systeme::fermer(fic.fichier);
    fic.nom.clear();
    fic.cree = false;
}

void abandonner_fiches(fichier_fiches& fic) {
    if (fic.fichier.ouvert() && fic.cree) {
        systeme::etat_fichier ouvert, au_nom;
        if (systeme::etat(fic.fichier, ouvert) == 0 && ouvert.taille == 0 &&
            systeme::etat_nom(fic.nom.c_str(), au_nom) == 0 && au_nom.id == ouvert.id) {
            // Closed first: Windows keeps an open file's name until it is closed.
            const std::string nom = fic.nom;
            fermer_fiches(fic);
            if (systeme::supprimer(nom.c_str()) == 0) (void)synchroniser_repertoire(nom.c_str());
        }
    }
    fermer_fiches(fic);
}

int numero_suivant(fichier_fiches& fic, const char* carre, std::int16_t& numero) {
    if (!fic.fichier.ouvert()) return EBADF;
    systeme::etat_fichier e;
    if (const int err = systeme::etat(fic.fichier, e)) return err;
    const std::uint64_t taille = e.taille;
    fiches_lecture::lecture_fd l{fic.fichier, 0, 0};
    fiches_lecture::source src{fiches_lecture::lire_fd, &l, taille};
    src.arret = fic.arret;
    // Nothing to look for unless the file has a hole somewhere. Only a file
    // with fewer blocks than its size can have one: looking for a hole
    // itself costs time that grows with the file on some file systems (tmpfs).
    l.sans_trou_jusqua = taille;
    if (e.creux) {
        std::uint64_t trou = 0;
        if (systeme::trou_suivant(fic.fichier, 0, trou) == 0) l.sans_trou_jusqua = trou;
    }
    if (l.sans_trou_jusqua < taille) {
        src.debut_trou = fiches_lecture::debut_trou_fd;
        src.fin_trou = fiches_lecture::fin_trou_fd;
    }
    return fiches_lecture::numero_suivant_source(src, carre, numero, fiches_lecture::taille_bloc_fichier);
}

int ajout_fiche(fichier_fiches& fic, std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre,
                const char* carre, bool* incertaine) {
    bool incertain = false;
    if (incertaine != nullptr) *incertaine = false;
    if (!fic.fichier.ouvert()) return EBADF;
    char tampon[taille_tampon_ligne];
    const std::size_t n = former_ligne(tampon, numero, xcarre, ycarre, carre);
    if (n == 0) return EINVAL;
    if (const int err = verrouiller(fic)) return err;
    const int err = ecrire_fiche(fic, tampon + 2, n, incertain);
    deverrouiller(fic);
    if (incertaine != nullptr) *incertaine = incertain;
    return err;
}

bool operator==(const fiche& a, const fiche& b) {
    return a.numero == b.numero && a.xcarre == b.xcarre && a.ycarre == b.ycarre &&
           std::strcmp(a.carre, b.carre) == 0;
}

namespace {

// One record as the run keeps it; a label past longueur_carre_max
// characters (none is written or read so) would be cut.
fiche fiche_de(std::int16_t numero, std::int16_t xcarre, std::int16_t ycarre, const char* carre) {
    fiche e;
    e.numero = numero;
    e.xcarre = xcarre;
    e.ycarre = ycarre;
    std::memcpy(e.carre, carre, strnlen(carre, longueur_carre_max));
    return e;
}

// Each record among the lines of [debut, fin) of `fichier`, read forward, given
// to f; when debut is not 0 and not `en_tete_de_ligne`, the line it falls in
// is left out (it may have started before). `fin_lignes`, when given, gets
// where the last whole line ends (a last line without its line end is read
// too, but is read again next time). Returns 0 or an errno value.
template <typename F>
int pour_chaque_fiche(const systeme::fichier& fichier, std::uint64_t debut, std::uint64_t fin,
                      bool (*arret)(), F f, bool en_tete_de_ligne = false,
                      std::uint64_t* fin_lignes = nullptr, bool creux = false) {
    char tampon[fiches_lecture::taille_bloc_fichier + fiches_lecture::longueur_ligne_max + 1];
    // To a caller that takes them in runs, the records of a block go
    // together, their labels views into the buffer.
    constexpr bool par_lots = std::is_invocable_v<F, const registre_numeros::numero_lu*, std::size_t>;
    registre_numeros::numero_lu lot[par_lots ? 256 : 1];
    std::size_t dans_lot = 0;
    const auto vider = [&] {
        if constexpr (par_lots) {
            if (dans_lot > 0) f(lot, dans_lot);
            dans_lot = 0;
        }
    };
    const auto donner = [&](const fiches_lecture::fiche_vue& v) {
        if constexpr (par_lots) {
            lot[dans_lot++] = v;
            if (dans_lot == std::size(lot)) vider();
        } else if constexpr (std::is_invocable_v<F, const fiches_lecture::fiche_lue&>) {
            f(fiches_lecture::lue_de(v));
        } else {
            f(fiche_de(v));
        }
    };
    // A record read on its own, its label in `l`: given at once.
    const auto donner_lue = [&](const fiches_lecture::fiche_lue& l) {
        donner({std::string_view(l.carre, l.longueur_carre), l.numero, l.xcarre, l.ycarre});
        vider();
    };
    std::size_t garde = 0;
    bool trop_long = debut > 0 && !en_tete_de_ligne;  // a partial first line is no record of ours
    // The current line's trailing blanks were dropped: anything else after
    // them makes it too long. Whether a line is a record so depends on its
    // bytes only, not on where the blocks fall.
    bool coupee = false;
    std::uint64_t fin_derniere = debut;
    for (std::uint64_t pos = debut; pos < fin;) {
        if (arret != nullptr && arret()) return err_arret;
        // A hole of a sparse file reads as NUL bytes: no record, skipped.
        std::uint64_t donnee = pos;
        if (creux && systeme::donnee_suivante(fichier, pos, donnee) == ENXIO) donnee = fin;
        if (donnee > pos) {
            trop_long = true;
            garde = 0;
            pos = std::min(donnee, fin);
            continue;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(fiches_lecture::taille_bloc_fichier, fin - pos));
        std::size_t lu = 0;
        if (const int err = systeme::lire_a(fichier, tampon + garde, n, pos, lu)) return err;
        if (lu == 0) break;
        char* ligne = tampon;
        char* const nouveaux = tampon + garde;  // this block's bytes
        char* const bout = nouveaux + lu;
        for (;;) {
            // The recorder's line read on from its start; any other once its
            // line end is found.
            fiches_lecture::fiche_vue v;
            const char* suite = nullptr;
            if (!trop_long && !coupee && static_cast<std::size_t>(bout - ligne) >= fiches_lecture::lecture_en_avant &&
                ((suite = fiches_lecture::fiche_en_places(ligne, v)) != nullptr ||
                 (suite = fiches_lecture::fiche_en_avant(ligne, v)) != nullptr)) {
                donner(v);
                ligne = const_cast<char*>(suite);
                continue;
            }
            char* const p = static_cast<char*>(std::memchr(ligne, '\n', static_cast<std::size_t>(bout - ligne)));
            if (p == nullptr) break;
            if (coupee && !fiches_lecture::que_des_blancs(std::max(ligne, nouveaux), p)) trop_long = true;
            std::size_t e = static_cast<std::size_t>(p - ligne);
            while (e > 0 && fiches_lecture::blanc(ligne[e - 1])) --e;
            fiches_lecture::fiche_lue l;
            if (!trop_long && e <= fiches_lecture::longueur_ligne_max &&
                fiches_lecture::lire_fiche(ligne, static_cast<std::size_t>(p - ligne), l))
                donner_lue(l);
            trop_long = false;
            coupee = false;
            ligne = p + 1;
        }
        vider();  // the views go with the buffer's next fill
        if (ligne > nouveaux) fin_derniere = pos + static_cast<std::uint64_t>(ligne - nouveaux);
        pos += lu;
        // The last line goes on in the next block.
        if (coupee && !fiches_lecture::que_des_blancs(std::max(ligne, nouveaux), bout)) trop_long = true;
        std::size_t reste = static_cast<std::size_t>(bout - ligne);
        if (!trop_long && reste > fiches_lecture::longueur_ligne_max) {
            while (reste > 0 && fiches_lecture::blanc(ligne[reste - 1])) --reste;
            coupee = true;
            if (reste > fiches_lecture::longueur_ligne_max) trop_long = true;
        }
        if (trop_long) {
            garde = 0;
        } else {
            std::memmove(tampon, ligne, reste);
            garde = reste;
        }
    }
    // A last line without its line end.
    fiches_lecture::fiche_lue l;
    if (!trop_long && garde > 0 && fiches_lecture::lire_fiche(tampon, garde, l)) donner_lue(l);
    if (fin_lignes != nullptr) *fin_lignes = fin_derniere;
    return 0;
}

std::uint64_t taille_de(const systeme::fichier& f, int& err) {
    systeme::etat_fichier e;
    err = systeme::etat(f, e);
    return err == 0 ? e.taille : 0;
}

bool ordre(const fiche& a, const fiche& b) {
    if (const int c = std::strcmp(a.carre, b.carre)) return c < 0;
    if (a.numero != b.numero) return a.numero < b.numero;
    if (a.xcarre != b.xcarre) return a.xcarre < b.xcarre;
    return a.ycarre < b.ycarre;
}

// The records of fic.ecrites that `fichier` does not hold, into `manquantes`.
int chercher_manquantes(const fichier_fiches& fic, const systeme::fichier& fichier, std::vector<fiche>& manquantes) {
    manquantes.clear();
    int err = 0;
    const std::uint64_t taille = taille_de(fichier, err);
    if (err != 0) return err;
    // Sorted, so that each line of a long file costs a search, not a pass.
    const auto avant = [&](std::size_t a, const fiche& b) { return ordre(fic.ecrites[a], b); };
    const auto apres = [&](const fiche& a, std::size_t b) { return ordre(a, fic.ecrites[b]); };
    std::vector<std::size_t> rangs(fic.ecrites.size());
    for (std::size_t i = 0; i < rangs.size(); ++i) rangs[i] = i;
    std::sort(rangs.begin(), rangs.end(),
              [&](std::size_t a, std::size_t b) { return ordre(fic.ecrites[a], fic.ecrites[b]); });
    std::vector<bool> vues(fic.ecrites.size(), false);
    std::size_t reste = fic.ecrites.size();
    err = pour_chaque_fiche(fichier, 0, taille, fic.arret, [&](const fiche& e) {
        if (reste == 0) return;
        auto d = std::lower_bound(rangs.begin(), rangs.end(), e, avant);
        const auto f = std::upper_bound(d, rangs.end(), e, apres);
        for (; d != f; ++d)
            if (!vues[*d]) {
                vues[*d] = true;
                --reste;
                break;
            }
    });
    if (err != 0) return err;
    for (std::size_t i = 0; i < fic.ecrites.size(); ++i)
        if (!vues[i]) manquantes.push_back(fic.ecrites[i]);
    return 0;
}

}  // namespace

int fiches_de_la_seance(const fichier_fiches& fic, const systeme::fichier& f, std::vector<fiche>& tenues) {
    tenues.clear();
    std::vector<fiche> manquantes;
    if (const int err = chercher_manquantes(fic, f, manquantes)) return err;
    std::size_t m = 0;
    for (const fiche& e : fic.ecrites) {
        if (m < manquantes.size() && manquantes[m] == e)
            ++m;
        else
            tenues.push_back(e);
    }
    return 0;
}

int dernieres_fiches(const fichier_fiches& fic, std::vector<fiche>& fiches, std::uint64_t fenetre) {
    fiches.clear();
    if (!fic.fichier.ouvert()) return EBADF;
    int err = 0;
    const std::uint64_t taille = taille_de(fic.fichier, err);
    if (err != 0) return err;
    fenetre = std::min(fenetre, fiches_lecture::taille_a_rebours);
    std::uint64_t debut = taille > fenetre ? taille - fenetre : 0;
    // A window that starts right after a line end starts with a whole line.
    if (debut > 0) {
        char avant = 0;
        std::size_t lu = 0;
        if (systeme::lire_a(fic.fichier, &avant, 1, debut - 1, lu) == 0 && lu == 1 && avant == '\n') {
            const int e = pour_chaque_fiche(fic.fichier, debut - 1, taille, fic.arret,
                                            [&](const fiche& f) { fiches.push_back(f); });
            return e;
        }
    }
    return pour_chaque_fiche(fic.fichier, debut, taille, fic.arret,
                             [&](const fiche& f) { fiches.push_back(f); });
}

int lire_numeros_fiches(fichier_fiches& fic) {
    if (!fic.fichier.ouvert()) return EBADF;
    std::uint64_t debut = 0, taille = 0, fin_lignes = 0;
    bool entier = true;
    if (const int err = reprise_lecture(fic.fichier, fic.numeros.lecture(registre_numeros::fiches), debut, taille, entier)) return err;
    if (entier) fic.numeros.oublier(registre_numeros::fiches);
    if (debut == taille && !entier) return 0;
    fic.numeros.lecture(registre_numeros::fiches).faite = false;
    systeme::etat_fichier e;
    const bool creux = systeme::etat(fic.fichier, e) == 0 && e.creux;
    const int err = pour_chaque_fiche(
        fic.fichier, debut, taille, fic.arret,
        [&](const registre_numeros::numero_lu* lus, std::size_t n) { fic.numeros.tenir(registre_numeros::fiches, lus, n); },
        true, &fin_lignes, creux);
    if (err != 0) return err;
    return noter_lecture(fic.fichier, fic.numeros.lecture(registre_numeros::fiches), fin_lignes);
}

std::vector<fiche> fiches_absentes(fichier_fiches& fic) {
    return fic.numeros.absentes_des_fiches();
}

int retablir_fiches(fichier_fiches& fic, const std::vector<fiche>& fiches) {
    if (!fic.fichier.ouvert()) return EBADF;
    std::string lignes = "\r\n";  // room for a missing line end, taken off when not needed
    for (const fiche& f : fiches) {
        char tampon[taille_tampon_ligne];
        const std::size_t n = former_ligne(tampon, f.numero, f.xcarre, f.ycarre, f.carre);
        if (n == 0) return EINVAL;
        lignes.append(tampon + 2, n);
    }
    if (fiches.empty()) return 0;
    bool incertaine = false;
    const int err = ecrire_fiche(fic, lignes.data() + 2, lignes.size() - 2, incertaine);
    return incertaine ? err_incertain : err;
}

int sous_verrou_fiches(fichier_fiches& fic, void (*f)(void* ctx, fichier_fiches& fic), void* ctx) {
    if (!fic.fichier.ouvert()) return EBADF;
    if (const int err = verrouiller(fic)) return err;
    // A file no longer at the name is left for the next find to reopen and tell.
    bool meme = false;
    if (toujours_au_nom(fic.fichier, fic.nom.c_str(), meme) == 0 && meme && f != nullptr) f(ctx, fic);
    deverrouiller(fic);
    return 0;
}

namespace {

// The find's number: the square's last record + 1 (or the first number
// when it has none), unless a record, a journal line or this run already
// holds that number there: then past the greatest one held. Once the file
// lost some of this run's records, always past the greatest.
int numeroter(const fichier_fiches& fic, const char* carre, std::int16_t& numero, bilan_fiche& b) {
    const registre_numeros& r = fic.numeros;
    const std::int16_t dernier = r.dernier(carre);
    if (dernier == INT16_MAX) return err_carre_plein;
    numero = dernier > 0 ? static_cast<std::int16_t>(dernier + 1) : std::max<std::int16_t>(fic.premier_numero, 1);
    const bool au_fichier = r.tient(registre_numeros::fiches, carre, numero);
    const bool au_journal = r.tient(registre_numeros::journal, carre, numero);
    const bool pris = au_fichier || au_journal || r.tient(registre_numeros::seance, carre, numero);
    const std::int16_t plus_grand = r.plus_grand(carre);
    // This run's own records the file lost are said as such, not here.
    if (au_fichier || au_journal) {
        b.habituel = numero;
        b.habituel_au_journal = !au_fichier;
    }
    if (pris || (fic.en_retard && plus_grand >= numero)) {
        if (plus_grand == INT16_MAX) return err_carre_plein;
        numero = static_cast<std::int16_t>(plus_grand + 1);
    }
    return 0;
}

}  // namespace

bilan_fiche enregistrer_fiche(fichier_fiches& fic, const char* carre, std::int16_t xcarre,
                              std::int16_t ycarre, rappels_fiche& rappels) {
    bilan_fiche b;
    if (!fic.fichier.ouvert() && fic.nom.empty()) {
        b.err = EBADF;
        return b;
    }
    if (!etiquette_valide(carre)) {
        b.err = EINVAL;
        return b;
    }
    b.err = verrouiller_au_nom(fic, b.changement, rappels);
    rappels.fin_d_attente();
    if (b.err != 0) return b;
    // An older copy put back at the name: this run's records that it lacks
    // are said, and their numbers are never given again.
    bool a_verifier = b.changement != changement_fichier::aucun;
    if (!a_verifier && fic.fin_ecrite > 0) {
        int err = 0;
        a_verifier = taille_de(fic.fichier, err) < fic.fin_ecrite || err != 0;
    }
    if (a_verifier && !fic.ecrites.empty()) {
        b.err = chercher_manquantes(fic, fic.fichier, b.manquantes);
        if (!b.manquantes.empty()) fic.en_retard = true;
    }
    if (b.err == 0) b.err = lire_numeros_fiches(fic);
    if (b.err == 0) rappels.avant(fic);
    if (b.err == 0 && rappels.abandonne()) b.err = err_abandon;
    std::int16_t numero = 0;
    if (b.err == 0) b.err = numeroter(fic, carre, numero, b);
    if (b.err == 0) {
        // What the journal and this run hold that the file lacks, said when
        // it is news.
        for (fiche& f : b.manquantes) f.xcarre = f.ycarre = 0;
        std::vector<fiche> toutes = fiches_absentes(fic);
        toutes.insert(toutes.end(), b.manquantes.begin(), b.manquantes.end());
        std::sort(toutes.begin(), toutes.end(), ordre);
        toutes.erase(std::unique(toutes.begin(), toutes.end()), toutes.end());
        if (!(toutes == fic.absentes_dites)) {
            b.manquantes = toutes;
            fic.absentes_dites = toutes;
        } else {
            b.manquantes.clear();
        }
    }
    if (b.err == 0) {
        b.numero = numero;
        rappels.montrer_numero(numero);
        char tampon[taille_tampon_ligne];
        const std::size_t n = former_ligne(tampon, numero, xcarre, ycarre, carre);
        bool incertaine = false;
        b.err = n == 0 ? EINVAL : ecrire_fiche(fic, tampon + 2, n, incertaine);
        if (b.err == 0) {
            b.sort = sort_fiche::enregistree;
            fic.cree = false;
            fic.ecrites.push_back(fiche_de(numero, xcarre, ycarre, carre));
            fic.numeros.tenir(registre_numeros::seance, fic.ecrites.back());
            int err = 0;
            fic.fin_ecrite = taille_de(fic.fichier, err);
        } else if (incertaine) {
            b.sort = sort_fiche::incertaine;
            fic.ecrites.push_back(fiche_de(numero, xcarre, ycarre, carre));
            fic.numeros.tenir(registre_numeros::seance, fic.ecrites.back());
            // Its number may be in no file but the journal: never given again.
            fic.en_retard = true;
        }
        if (b.sort != sort_fiche::non_enregistree) rappels.apres(b);
    }
    deverrouiller(fic);
    return b;
}

bilan_fiche enregistrer_fiche(fichier_fiches& fic, const char* carre, std::int16_t xcarre,
                              std::int16_t ycarre) {
    struct : rappels_fiche {
    } aucun;
    return enregistrer_fiche(fic, carre, xcarre, ycarre, aucun);
}
