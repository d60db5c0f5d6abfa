// Reading the record file forward: a line as the recorder writes it is read
// at fixed places or in one pass from its start, any other by the general
// reader once its line end is found.

#include "survey/fiches_lecture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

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
        v = std::min(v * 10 + static_cast<long>(chiffre),
                     100000L);  // saturates: any overflow is out of range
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

bool que_des_blancs(const char* debut, const char* fin) {
    for (; debut < fin; ++debut)
        if (!blanc(*debut)) return false;
    return true;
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
        for (unsigned chiffre;
             (chiffre = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9 && p - debut < 5; ++p)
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
    if (q[0] != ',' || q[1] != '\t' || q[5] != ',' || q[6] != '\t' || q[10] != ',' || q[11] != '\t' ||
        q[18] != '\r')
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
    if (v > 32767 || !nombre_de_3(q + 2, true, f.xcarre) || !nombre_de_3(q + 7, true, f.ycarre))
        return nullptr;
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

namespace {

// A reading of a source's lines, block after block. The current line's
// bytes from earlier blocks are kept in front of the next block; a line
// longer than longueur_ligne_max, trailing blanks aside, is no record and
// is dropped as it goes.
class lecteur {
public:
    lecteur(const source& src, const lot_de_fiches& f) : src_(src), f_(f) {}
    int lire(std::uint64_t debut, std::uint64_t fin, bool en_tete_de_ligne, std::uint64_t* fin_lignes,
             bool sans_coupure);

private:
    bool sauter_trou(std::uint64_t& pos, std::uint64_t fin);
    char* lire_lignes(char* nouveaux, char* bout);
    void garder(char* ligne, char* nouveaux, char* bout);
    void donner(const fiche_vue& v) {
        lot_[dans_lot_++] = v;
        if (dans_lot_ == std::size(lot_)) vider();
    }
    // A record read on its own, its label in `l`: given at once.
    void donner_lue(const fiche_lue& l) {
        donner({std::string_view(l.carre, l.longueur_carre), l.numero, l.xcarre, l.ycarre});
        vider();
    }
    void vider() {
        if (dans_lot_ > 0) f_(lot_, dans_lot_);
        dans_lot_ = 0;
    }

    const source& src_;
    const lot_de_fiches& f_;
    char tampon_[taille_bloc_fichier + longueur_ligne_max + 1];
    // The records of a block go together, their labels views into tampon_.
    fiche_vue lot_[256];
    std::size_t dans_lot_ = 0;
    std::size_t garde_ = 0;   // the current line's bytes kept in front
    bool trop_long_ = false;  // the current line is no record
    // The current line's trailing blanks were dropped: anything else after
    // them makes it too long. Whether a line is a record so depends on its
    // bytes only, not on where the blocks fall.
    bool coupee_ = false;
};

int lecteur::lire(std::uint64_t debut, std::uint64_t fin, bool en_tete_de_ligne, std::uint64_t* fin_lignes,
                  bool sans_coupure) {
    trop_long_ = debut > 0 && !en_tete_de_ligne;  // a partial first line is no record of ours
    const std::size_t bloc = std::clamp<std::size_t>(src_.taille_bloc, 1, taille_bloc_fichier);
    std::uint64_t fin_derniere = debut;
    for (std::uint64_t pos = debut; pos < fin;) {
        if (src_.arret != nullptr && src_.arret()) return err_arret;
        if (sauter_trou(pos, fin)) continue;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bloc, fin - pos));
        char* const nouveaux = tampon_ + garde_;  // this block's bytes
        std::size_t lu = 0;
        if (const int err = src_.lire(src_.ctx, nouveaux, n, pos, lu)) return err;
        if (lu == 0) break;
        char* const ligne = lire_lignes(nouveaux, nouveaux + lu);
        vider();  // the views go with the buffer's next fill
        if (ligne > nouveaux) fin_derniere = pos + static_cast<std::uint64_t>(ligne - nouveaux);
        pos += lu;
        garder(ligne, nouveaux, nouveaux + lu);
    }
    // A last line without its line end.
    fiche_lue l;
    if (!trop_long_ && garde_ > 0 && !(sans_coupure && reste_de_coupure(tampon_, garde_)) &&
        lire_fiche(tampon_, garde_, l))
        donner_lue(l);
    if (fin_lignes != nullptr) *fin_lignes = fin_derniere;
    return 0;
}

// A hole of a sparse file reads as NUL bytes: no record, skipped.
bool lecteur::sauter_trou(std::uint64_t& pos, std::uint64_t fin) {
    if (src_.donnee_suivante == nullptr) return false;
    const std::uint64_t donnee = src_.donnee_suivante(src_.ctx, pos);
    if (donnee <= pos) return false;
    trop_long_ = true;
    garde_ = 0;
    pos = std::min(donnee, fin);
    return true;
}

// Each record among the whole lines of the buffer up to `bout` (this
// block's bytes start at `nouveaux`). Returns where the line that goes on
// in the next block starts.
char* lecteur::lire_lignes(char* nouveaux, char* bout) {
    char* ligne = tampon_;
    for (;;) {
        // The recorder's line read on from its start; any other once its
        // line end is found.
        fiche_vue v;
        const char* suite = nullptr;
        if (!trop_long_ && !coupee_ && static_cast<std::size_t>(bout - ligne) >= lecture_en_avant &&
            ((suite = fiche_en_places(ligne, v)) != nullptr ||
             (suite = fiche_en_avant(ligne, v)) != nullptr)) {
            donner(v);
            ligne = const_cast<char*>(suite);
            continue;
        }
        char* const p = static_cast<char*>(std::memchr(ligne, '\n', static_cast<std::size_t>(bout - ligne)));
        if (p == nullptr) return ligne;
        if (coupee_ && !que_des_blancs(std::max(ligne, nouveaux), p)) trop_long_ = true;
        std::size_t e = static_cast<std::size_t>(p - ligne);
        while (e > 0 && blanc(ligne[e - 1])) --e;
        fiche_lue l;
        if (!trop_long_ && e <= longueur_ligne_max &&
            lire_fiche(ligne, static_cast<std::size_t>(p - ligne), l))
            donner_lue(l);
        trop_long_ = false;
        coupee_ = false;
        ligne = p + 1;
    }
}

// Keeps the line that goes on in the next block in front of it, unless it
// is already too long to be a record.
void lecteur::garder(char* ligne, char* nouveaux, char* bout) {
    if (coupee_ && !que_des_blancs(std::max(ligne, nouveaux), bout)) trop_long_ = true;
    std::size_t reste = static_cast<std::size_t>(bout - ligne);
    if (!trop_long_ && reste > longueur_ligne_max) {
        while (reste > 0 && blanc(ligne[reste - 1])) --reste;
        coupee_ = true;
        if (reste > longueur_ligne_max) trop_long_ = true;
    }
    garde_ = trop_long_ ? 0 : reste;
    std::memmove(tampon_, ligne, garde_);
}

int lire_systeme(const void* ctx, char* dst, std::size_t n, std::uint64_t pos, std::size_t& lu) {
    return systeme::lire_a(*static_cast<const systeme::fichier*>(ctx), dst, n, pos, lu);
}

std::uint64_t donnee_systeme(const void* ctx, std::uint64_t pos) {
    std::uint64_t d = pos;
    const int err = systeme::donnee_suivante(*static_cast<const systeme::fichier*>(ctx), pos, d);
    if (err == ENXIO) return UINT64_MAX;  // a hole up to the end
    return err == 0 ? d : pos;            // any doubt is answered "data", which is read
}

int lire_memoire(const void* ctx, char* dst, std::size_t n, std::uint64_t pos, std::size_t& lu) {
    const auto* t = static_cast<const tampon*>(ctx);
    lu = pos < t->taille ? static_cast<std::size_t>(std::min<std::uint64_t>(n, t->taille - pos)) : 0;
    if (lu > 0) std::memcpy(dst, t->octets + pos, lu);
    return 0;
}

}  // namespace

bool reste_de_coupure(const char* l, std::size_t n) {
    while (n > 0 && blanc(l[n - 1])) --n;
    std::size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t debut = i;
        while (i < n && l[i] != ',') ++i;
        if (i - debut < 3 || i + 1 >= n || l[i + 1] != '\t') return false;
        i += 2;
    }
    return n - i < 6;
}

int lire_fiches(const source& src, std::uint64_t debut, std::uint64_t fin, const lot_de_fiches& f,
                bool en_tete_de_ligne, std::uint64_t* fin_lignes, bool sans_coupure) {
    const auto l = std::make_unique<lecteur>(src, f);
    return l->lire(debut, fin, en_tete_de_ligne, fin_lignes, sans_coupure);
}

source source_fichier(const systeme::fichier& f, bool (*arret)()) {
    source s{lire_systeme, &f};
    s.arret = arret;
    // Only a file with fewer blocks than its size can have a hole: looking
    // for one costs time that grows with the file on some file systems.
    systeme::etat_fichier e;
    if (systeme::etat(f, e) == 0 && e.creux) s.donnee_suivante = donnee_systeme;
    return s;
}

source source_memoire(const tampon& t, std::size_t taille_bloc) {
    source s{lire_memoire, &t};
    s.taille_bloc = taille_bloc;
    return s;
}

}  // namespace fiches_lecture
