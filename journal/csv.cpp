// RFC 4180 reading and quoting, for the one shape of file the journal has.
#include "journal/csv.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/format.h"
#include "systeme/durable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::string champ_csv(std::string_view v, char separateur) {
    const char a_citer[] = {separateur, '"', '\r', '\n'};
    if (v.find_first_of(std::string_view(a_citer, std::size(a_citer))) == std::string_view::npos)
        return std::string(v);
    std::string s = "\"";
    for (char c : v) {
        if (c == '"') s += '"';
        s += c;
    }
    s += '"';
    return s;
}

namespace {

// The journal's guard is a leading ': one more than the text had.
bool formule(std::string_view v) {
    const std::size_t k = v.find_first_not_of('\'');
    return k != std::string_view::npos && commence_comme_formule(v.substr(k));
}

}  // namespace

std::string champ_tableur(std::string_view v) {
    if (!formule(v)) return champ_csv(v);
    std::string s(1, '\'');
    s.append(v);
    return champ_csv(s);
}

std::string texte_de_cellule(std::string_view champ) {
    if (!champ.empty() && champ.front() == '\'' && formule(champ)) champ.remove_prefix(1);
    return std::string(champ);
}

namespace {

// On damage, reading resumes at the next physical line after the record's
// start, so that one stray quote costs its own line and not every line
// after it.
etat_csv abandon(std::string_view texte, std::size_t debut, std::size_t& pos, std::size_t& lignes,
                 etat_csv e) {
    const std::size_t nl = texte.find('\n', debut);
    // A quote closed lines later, then followed by text: the quote that
    // opened the field is the fault, on the record's own line.
    if (e == etat_csv::texte_apres_guillemet && nl < pos) e = etat_csv::guillemet_non_ferme;
    pos = nl == std::string_view::npos ? texte.size() : nl + 1;
    lignes = nl == std::string_view::npos ? 0 : 1;
    return e;
}

// After a field: a comma starts the next one, a line end or the end of the
// text ends the record.
enum class suite { champ, fin_enregistrement, erreur };
suite apres_champ(std::string_view texte, std::size_t& pos, std::size_t& lignes, char separateur) {
    const std::size_t fin = texte.size();
    if (pos == fin) return suite::fin_enregistrement;
    if (texte[pos] == separateur) {
        ++pos;
        return suite::champ;
    }
    if (texte[pos] == '\n') {
        ++pos;
        ++lignes;
        return suite::fin_enregistrement;
    }
    if (texte[pos] == '\r' && pos + 1 < fin && texte[pos + 1] == '\n') {
        pos += 2;
        ++lignes;
        return suite::fin_enregistrement;
    }
    return suite::erreur;
}

// A field in quotes, `pos` past its opening quote, to just past its closing
// one; false when the quote is never closed.
bool champ_entre_guillemets(std::string_view texte, std::size_t& pos, std::string& champ,
                            std::size_t& lignes) {
    for (;;) {
        const std::size_t q = texte.find('"', pos);
        if (q == std::string_view::npos) return false;
        const std::string_view morceau = texte.substr(pos, q - pos);
        for (char c : morceau) lignes += c == '\n';
        champ.append(morceau);
        pos = q + 1;
        if (pos >= texte.size() || texte[pos] != '"') return true;
        champ.push_back('"');
        ++pos;
    }
}

// A bare field, up to the next separator or line end.
void champ_nu(std::string_view texte, std::size_t& pos, std::string& champ, char separateur) {
    const std::size_t fin = texte.size();
    std::size_t p = pos;
    while (p < fin && texte[p] != separateur && texte[p] != '\n' &&
           !(texte[p] == '\r' && p + 1 < fin && texte[p + 1] == '\n'))
        ++p;
    champ.assign(texte.substr(pos, p - pos));
    pos = p;
}

}  // namespace

etat_csv lire_enregistrement_csv(std::string_view texte, std::size_t& pos, std::vector<std::string>& champs,
                                 std::size_t& lignes, char separateur) {
    const std::size_t debut = pos;
    champs.clear();
    lignes = 0;
    for (;;) {
        std::string& champ = champs.emplace_back();
        if (pos < texte.size() && texte[pos] == '"') {
            ++pos;
            if (!champ_entre_guillemets(texte, pos, champ, lignes))
                return abandon(texte, debut, pos, lignes, etat_csv::guillemet_non_ferme);
        } else {
            champ_nu(texte, pos, champ, separateur);
        }
        switch (apres_champ(texte, pos, lignes, separateur)) {
        case suite::champ:
            continue;
        case suite::fin_enregistrement:
            return etat_csv::ok;
        case suite::erreur:
            return abandon(texte, debut, pos, lignes, etat_csv::texte_apres_guillemet);
        }
    }
}

namespace {

// As std::from_chars reads an int, within 16 bits.
inline bool entier_16(std::string_view s, std::int16_t& v) {
    const bool negatif = !s.empty() && s[0] == '-';
    if (s.size() == static_cast<std::size_t>(negatif)) return false;
    long n = 0;
    for (std::size_t i = negatif; i < s.size(); ++i) {
        const unsigned chiffre = static_cast<unsigned char>(s[i]) - unsigned{'0'};
        if (chiffre > 9) return false;
        n = std::min(n * 10 + static_cast<long>(chiffre),
                     100000L);  // saturates: any overflow is out of range
    }
    if (negatif) n = -n;
    if (n < INT16_MIN || n > INT16_MAX) return false;
    v = static_cast<std::int16_t>(n);
    return true;
}

}  // namespace

bool numero_de_ligne(std::size_t champs, const std::string_view (&premiers)[premiers_champs],
                     registre_numeros::numero_lu& l) {
    static_assert(col_y < premiers_champs);
    if (!forme_entete(champs)) return false;
    l.carre = premiers[col_carre];
    return !l.carre.empty() && l.carre.size() <= longueur_carre_max &&
           entier_16(premiers[col_numero], l.numero) && entier_16(premiers[col_x], l.xcarre) &&
           entier_16(premiers[col_y], l.ycarre);
}

lecteur_csv::lecteur_csv(source lire) : lire_(std::move(lire)) {}

bool lecteur_csv::vide() const {
    return fin_source_ && taille_ == 0 && err_ == 0;
}

int lecteur_csv::erreur() const {
    return err_;
}

// At least `voulu` bytes not read yet in the buffer, unless the text ends
// first; read `morceau` bytes at a time.
void lecteur_csv::remplir(std::size_t voulu, std::size_t morceau) {
    if (taille_ - debut_ >= voulu || fin_source_) return;
    if (debut_ > 0) {
        std::memmove(tampon_.get(), tampon_.get() + debut_, taille_ - debut_);
        taille_ -= debut_;
        debut_ = 0;
    }
    while (taille_ < voulu && !fin_source_) {
        if (capacite_ < taille_ + morceau) {
            const std::size_t c = std::max(taille_ + morceau, 2 * capacite_);
            std::unique_ptr<char[]> t(new char[c]);
            if (taille_ > 0) std::memcpy(t.get(), tampon_.get(), taille_);
            tampon_ = std::move(t);
            capacite_ = c;
        }
        const long n = lire_(tampon_.get() + taille_, morceau);
        if (n > 0) {
            taille_ += static_cast<std::size_t>(n);
            livres_ += static_cast<std::uint64_t>(n);
        } else {
            fin_source_ = true;
            if (n < 0) err_ = errno != 0 ? errno : EIO;
        }
    }
}

void lecteur_csv::sauter_ligne() {
    for (;;) {
        const std::size_t nl = texte().find('\n', debut_);
        if (nl != std::string_view::npos) {
            debut_ = nl + 1;
            ++ligne_;
            return;
        }
        debut_ = taille_;
        if (fin_source_) return;
        remplir(1);
    }
}

std::size_t lecteur_csv::entete() {
    remplir(longueur_ligne_max + 1);
    const std::size_t nl = texte().find('\n');
    const std::size_t fin = nl == std::string_view::npos ? taille_ : nl + 1;
    if (fin > longueur_ligne_max || taille_ == 0) return 0;
    debut_ = fin;
    ligne_ = 2;
    lire_comme(lire_entete(texte().substr(0, fin)));
    return entete_.colonnes;
}

void lecteur_csv::lire_comme(const entete_lue& e) {
    entete_ = e;
    direct_ = e.colonnes == 0 || e.propre();
}

void lecteur_csv::remettre_en_ordre(std::vector<std::string>& champs, std::size_t gardes) {
    const std::vector<std::size_t>& places = entete_.places;
    if (champs.size() != places.size()) {
        // Its columns are not known: never read as a find.
        while (forme_entete(champs.size())) champs.emplace_back();
        return;
    }
    lus_.swap(champs);
    champs.resize(entete_.colonnes);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] != entete_lue::hors_journal && places[i] < gardes) champs[places[i]].swap(lus_[i]);
}

namespace {

// The bytes of a quote-free line from i to n, one at a time, after the
// 16-byte steps: `virgule(k)` is told each comma and false from it stops.
template <class F>
bool fin_sans_guillemet(const char* p, std::size_t i, std::size_t n, std::size_t& lf, F&& virgule) {
    for (; i < n; ++i) {
        if (p[i] == '\n') {
            lf = i;
            return true;
        }
        if (p[i] == '"') return false;
        if (p[i] == ',' && !virgule(i)) return false;
    }
    return false;
}

// A line without a quote, as the recorder writes nearly all of them: where
// its LF is and where its commas are, found 16 bytes at a time. False when a
// quote comes first, there are more than `max` commas, or no LF within `n`.
bool decouper_sans_guillemet(const char* p, std::size_t n, std::size_t& lf, std::size_t* virgules,
                             std::size_t max, std::size_t& nv) {
    nv = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i v_lf = _mm_set1_epi8('\n'), v_virgule = _mm_set1_epi8(','),
                  v_guillemet = _mm_set1_epi8('"');
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned fin = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_lf)));
        unsigned g = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_guillemet)));
        unsigned v = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_virgule)));
        if (fin != 0) {
            const unsigned avant = (fin & (0u - fin)) - 1;  // the bytes before the LF
            if ((g & avant) != 0) return false;
            v &= avant;
            for (; v != 0; v &= v - 1) {
                if (nv == max) return false;
                virgules[nv++] = i + static_cast<std::size_t>(__builtin_ctz(v));
            }
            lf = i + static_cast<std::size_t>(__builtin_ctz(fin));
            return true;
        }
        if (g != 0) return false;
        for (; v != 0; v &= v - 1) {
            if (nv == max) return false;
            virgules[nv++] = i + static_cast<std::size_t>(__builtin_ctz(v));
        }
    }
#endif
    return fin_sans_guillemet(p, i, n, lf, [&](std::size_t k) {
        if (nv == max) return false;
        virgules[nv++] = k;
        return true;
    });
}

}  // namespace

bool lecteur_csv::suivant(std::vector<std::string>& champs, enregistrement& r, std::size_t gardes) {
    remplir(2 * longueur_ligne_max);
    if (debut_ == taille_) return false;
    const std::string_view texte = this->texte().substr(debut_);
    r = enregistrement{};
    r.ligne = ligne_;
    // The common line, read as lire_enregistrement_csv would read it.
    std::size_t lf = 0, nv = 0, virgules[32];
    const std::size_t voulus = direct_ ? gardes : SIZE_MAX;
    if (entete_.separateur == ',' &&
        decouper_sans_guillemet(texte.data(), std::min(texte.size(), longueur_ligne_max), lf, virgules,
                                std::size(virgules), nv)) {
        std::size_t fin = lf > 0 && texte[lf - 1] == '\r' ? lf - 1 : lf;
        champs.resize(nv + 1);
        std::size_t debut = 0;
        for (std::size_t i = 0; i <= nv; ++i) {
            const std::size_t bout = i < nv ? virgules[i] : fin;
            if (i < voulus)
                champs[i].assign(texte.data() + debut, bout - debut);
            else
                champs[i].clear();
            debut = bout + 1;
        }
        reprise_ = 0;
        derniere_ligne_ = r.ligne;
        debut_ += lf + 1;
        ++ligne_;
        if (!direct_) remettre_en_ordre(champs, gardes);
        return true;
    }
    std::size_t pos = 0, lignes = 0;
    r.etat = lire_enregistrement_csv(texte, pos, champs, lignes, entete_.separateur);
    if (pos > longueur_ligne_max || (pos == texte.size() && !fin_source_)) {
        r.trop_long = true;
        champs.clear();
        sauter_ligne();
        reprise_ = 0;
        return true;
    }
    const std::size_t nl = texte.find('\n');
    r.plusieurs_lignes = nl != std::string_view::npos && nl + 1 < pos;
    reprise_ = r.plusieurs_lignes ? debut_ + nl + 1 : 0;
    derniere_ligne_ = r.ligne;
    debut_ += pos;
    ligne_ += lignes;
    if (!direct_ && r.etat == etat_csv::ok) remettre_en_ordre(champs, gardes);
    return true;
}

namespace {

// The set bits of a 16-bit mask, without the popcnt instruction the
// baseline x86-64 lacks (the compiler would call a library function).
unsigned bits_de(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}

// The first fields of the quote-free line p[0, fin), one byte at a time.
void lire_premiers(const char* p, std::size_t fin, std::string_view (&premiers)[premiers_champs]) {
    std::size_t debut = 0, i = 0;
    for (std::size_t k = 0; i < premiers_champs; ++k)
        if (k == fin || p[k] == ',') {
            premiers[i++] = std::string_view(p + debut, k - debut);
            debut = k + 1;
            if (k == fin) break;
        }
    for (; i < premiers_champs; ++i) premiers[i] = {};
}

// The number of p[debut, fin) as entier_16 reads it, for 1 to 4 digits
// after an optional '-': the 4 bytes before `fin`, from `p` on, read at
// once. False for anything else, which entier_16 then reads.
inline bool nombre_court(const char* p, std::size_t debut, std::size_t fin, std::int16_t& v) {
    if constexpr (std::endian::native != std::endian::little) return false;
    const bool negatif = fin > debut && p[debut] == '-';
    const std::size_t n = fin - debut - negatif;
    if (n - 1 >= 4 || fin < 4) return false;
    std::uint32_t w;
    std::memcpy(&w, p + fin - 4, 4);
    // The bytes before the digits read as leading zeros (the first byte
    // is the lowest: the file's order, on a little-endian machine).
    const std::uint32_t avant = (std::uint32_t{1} << ((4 - n) * 8)) - 1;
    w = (w & ~avant) | (0x30303030u & avant);
    if ((w & 0xF0F0F0F0u) != 0x30303030u || (((w & 0x0F0F0F0Fu) + 0x06060606u) & 0x10101010u) != 0)
        return false;
    std::uint32_t t = w & 0x0F0F0F0Fu;
    t = (t * 10 + (t >> 8)) & 0x00FF00FFu;  // two digits in bytes 0 and 2
    const auto x = static_cast<int>((t * (1 + (100u << 16))) >> 16 & 0xFFFFu);
    v = static_cast<std::int16_t>(negatif ? -x : x);
    return true;
}

// numero_de_ligne for a line of `champs` fields whose first five commas
// are at v[0..4] of p.
inline bool numero_des_virgules(const char* p, const std::size_t (&v)[premiers_champs], std::size_t champs,
                                registre_numeros::numero_lu& l) {
    l.carre = std::string_view(p + v[0] + 1, v[1] - v[0] - 1);
    if (l.carre.empty() || l.carre.size() > longueur_carre_max || !forme_entete(champs)) return false;
    return (nombre_court(p, v[1] + 1, v[2], l.numero) ||
            entier_16(std::string_view(p + v[1] + 1, v[2] - v[1] - 1), l.numero)) &&
           (nombre_court(p, v[2] + 1, v[3], l.xcarre) ||
            entier_16(std::string_view(p + v[2] + 1, v[3] - v[2] - 1), l.xcarre)) &&
           (nombre_court(p, v[3] + 1, v[4], l.ycarre) ||
            entier_16(std::string_view(p + v[3] + 1, v[4] - v[3] - 1), l.ycarre));
}

#if defined(__SSE2__)
// The 16 bytes `b` at offset i where decouper_simple met a LF or a quote,
// `virgule` their commas, after `avant_le_pas` commas: as decouper_simple
// returns.
std::size_t fin_dans_le_pas(__m128i b, __m128i virgule, std::size_t i, std::size_t avant_le_pas,
                            std::size_t& nv, std::uint64_t& masque) {
    const unsigned f = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))));
    const unsigned g = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('"'))));
    const unsigned avant = (f & (0u - f)) - 1;  // the bytes before the LF (all when none)
    if (f == 0 || (g & avant) != 0) return std::string_view::npos;
    const unsigned v = static_cast<unsigned>(_mm_movemask_epi8(virgule)) & avant;
    if (i < 64) masque |= std::uint64_t{v} << i;
    nv = avant_le_pas + bits_de(v);
    return i + static_cast<std::size_t>(__builtin_ctz(f));
}
#endif

// The quote-free line at p: where its LF is (within n bytes), or npos when
// a quote comes first or no LF within `n`; how many commas it has, and in
// `masque` those of its first 64 bytes, one bit each (the recorder's first
// five fields end there). 16 bytes a step.
std::size_t decouper_simple(const char* p, std::size_t n, std::size_t& nv, std::uint64_t& masque) {
    std::size_t i = 0, lf = 0;
    nv = 0;
    masque = 0;
#if defined(__SSE2__)
    const __m128i v_lf = _mm_set1_epi8('\n'), v_virgule = _mm_set1_epi8(','),
                  v_guillemet = _mm_set1_epi8('"');
    // Each byte lane counts the commas of the steps before the last one: at
    // most 255, so none wraps.
    static_assert(longueur_ligne_max <= 256 * 16);
    __m128i compte = _mm_setzero_si128();
    __m128i b = _mm_setzero_si128(), virgule = _mm_setzero_si128();
    const auto arret = [&] {
        b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        virgule = _mm_cmpeq_epi8(b, v_virgule);
        return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, v_lf), _mm_cmpeq_epi8(b, v_guillemet))) != 0;
    };
    const auto comptees = [&] {
        const __m128i s = _mm_sad_epu8(compte, _mm_setzero_si128());
        return static_cast<std::size_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
    };
    bool arretee = false;
    for (; i < 64 && i + 16 <= n; i += 16) {
        if ((arretee = arret())) break;
        masque |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(virgule))} << i;
        compte = _mm_sub_epi8(compte, virgule);  // 0xFF is -1: one more
    }
    if (!arretee)
        for (; i + 16 <= n; i += 16) {
            if ((arretee = arret())) break;
            compte = _mm_sub_epi8(compte, virgule);
        }
    if (arretee) return fin_dans_le_pas(b, virgule, i, comptees(), nv, masque);
    // Fewer than 16 bytes left: one at a time.
    nv = comptees();
#endif
    if (!fin_sans_guillemet(p, i, n, lf, [&](std::size_t k) {
            if (k < 64) masque |= std::uint64_t{1} << k;
            ++nv;
            return true;
        }))
        return std::string_view::npos;
    return lf;
}

}  // namespace

std::size_t lecteur_csv::numeros_simples(std::vector<registre_numeros::numero_lu>& trouvees,
                                         std::uint64_t& derniere) {
    // Few enough to stay in the cache while the caller reads them.
    constexpr std::size_t par_appel = 256;
    if (!direct_) return 0;
    remplir(2 * longueur_ligne_max, std::size_t{1} << 18);
    trouvees.resize(par_appel);
    registre_numeros::numero_lu* const t = trouvees.data();
    // The reader's place kept in locals: the stores below cannot touch them.
    const char* const tampon = tampon_.get();
    const std::size_t taille = taille_;
    std::size_t debut = debut_, avant = debut_, lignes = 0, nt = 0;
    for (; lignes < par_appel; ++lignes) {
        const std::size_t reste = taille - debut;
        // A line that may go on past the buffer is left for the next call.
        if (reste < longueur_ligne_max && !fin_source_) break;
        const char* const p = tampon + debut;
        std::size_t nv = 0;
        std::uint64_t m = 0;
        const std::size_t lf = decouper_simple(p, std::min(reste, longueur_ligne_max), nv, m);
        if (lf == std::string_view::npos) break;
        if (forme_entete(nv + 1)) {
            // The common line: the commas of its first five fields are in the
            // mask.
            std::size_t v[premiers_champs], k = 0;
            for (; k < premiers_champs && m != 0; ++k, m &= m - 1)
                v[k] = static_cast<std::size_t>(__builtin_ctzll(m));
            if (k == premiers_champs) {
                nt += numero_des_virgules(p, v, nv + 1, t[nt]);
            } else {
                std::string_view premiers[premiers_champs];
                lire_premiers(p, lf > 0 && p[lf - 1] == '\r' ? lf - 1 : lf, premiers);
                nt += numero_de_ligne(nv + 1, premiers, t[nt]);
            }
        }
        avant = debut;
        debut += lf + 1;
    }
    trouvees.resize(nt);
    if (lignes > 0) {
        derniere = livres_ - (taille - avant);
        debut_ = debut;
        ligne_ += lignes;
        reprise_ = 0;
        derniere_ligne_ = ligne_ - 1;
    }
    return lignes;
}

void lecteur_csv::reprendre_apres_premiere_ligne() {
    if (reprise_ == 0) return;
    debut_ = reprise_;
    ligne_ = derniere_ligne_ + 1;
    reprise_ = 0;
}

lecteur_csv::source octets_de(const systeme::fichier& f, std::uint64_t debut, std::uint64_t fin) {
    return [&f, pos = debut, fin](char* dst, std::size_t n) mutable -> long {
        if (pos >= fin) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, fin - pos));
        std::size_t lu = 0;
        if (const int err = systeme::lire_a(f, dst, n, pos, lu)) {
            errno = err;
            return -1;
        }
        pos += lu;
        return static_cast<long>(lu);
    };
}

int ouvrir_a_lire(const char* nom, systeme::fichier& f, systeme::etat_fichier& e) {
    bool cree = false;
    const int err = ouvrir_fichier_ordinaire(nom, systeme::ouverture::lecture, f, cree, e);
    return err == ENOENT || err == EISDIR || err == err_pas_un_fichier ? 0 : err;
}
