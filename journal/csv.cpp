// RFC 4180 reading and quoting, for the one shape of file the journal has.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/journal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

etat_csv lire_enregistrement_csv(std::string_view texte, std::size_t& pos, std::vector<std::string>& champs,
                                 std::size_t& lignes) {
    const std::size_t debut = pos;
    const std::size_t fin = texte.size();
    champs.clear();
    lignes = 0;

    // On damage, resume at the next physical line so that one stray quote
    // costs its own line and not every line after it.
    auto abandon = [&](etat_csv e) {
        std::size_t nl = texte.find('\n', debut);
        // A quote closed lines later, then followed by text: the quote that
        // opened the field is the fault, on the record's own line.
        if (e == etat_csv::texte_apres_guillemet && nl < pos) e = etat_csv::guillemet_non_ferme;
        pos = nl == std::string_view::npos ? fin : nl + 1;
        lignes = nl == std::string_view::npos ? 0 : 1;
        return e;
    };
    // After a field: a comma starts the next one, a line end or the end of
    // the text ends the record.
    enum class suite { champ, fin_enregistrement, erreur };
    auto apres_champ = [&]() {
        if (pos == fin) return suite::fin_enregistrement;
        if (texte[pos] == ',') {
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
    };

    for (;;) {
        std::string& champ = champs.emplace_back();
        if (pos < fin && texte[pos] == '"') {
            ++pos;
            for (;;) {
                std::size_t q = texte.find('"', pos);
                if (q == std::string_view::npos) return abandon(etat_csv::guillemet_non_ferme);
                std::string_view morceau = texte.substr(pos, q - pos);
                for (char c : morceau) lignes += c == '\n';
                champ.append(morceau);
                pos = q + 1;
                if (pos < fin && texte[pos] == '"') {
                    champ.push_back('"');
                    ++pos;
                    continue;
                }
                break;
            }
        } else {
            std::size_t p = pos;
            while (p < fin && texte[p] != ',' && texte[p] != '\n' &&
                   !(texte[p] == '\r' && p + 1 < fin && texte[p + 1] == '\n'))
                ++p;
            champ.assign(texte.substr(pos, p - pos));
            pos = p;
        }
        switch (apres_champ()) {
        case suite::champ:
            continue;
        case suite::fin_enregistrement:
            return etat_csv::ok;
        case suite::erreur:
            return abandon(etat_csv::texte_apres_guillemet);
        }
    }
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
    return colonnes_entete(texte().substr(0, fin));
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
    const __m128i v_lf = _mm_set1_epi8('\n'), v_virgule = _mm_set1_epi8(','), v_guillemet = _mm_set1_epi8('"');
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
    if (decouper_sans_guillemet(texte.data(), std::min(texte.size(), longueur_ligne_max), lf, virgules,
                                std::size(virgules), nv)) {
        std::size_t fin = lf > 0 && texte[lf - 1] == '\r' ? lf - 1 : lf;
        champs.resize(nv + 1);
        std::size_t debut = 0;
        for (std::size_t i = 0; i <= nv; ++i) {
            const std::size_t bout = i < nv ? virgules[i] : fin;
            if (i < gardes)
                champs[i].assign(texte.data() + debut, bout - debut);
            else
                champs[i].clear();
            debut = bout + 1;
        }
        reprise_ = 0;
        derniere_ligne_ = r.ligne;
        debut_ += lf + 1;
        ++ligne_;
        return true;
    }
    std::size_t pos = 0, lignes = 0;
    r.etat = lire_enregistrement_csv(texte, pos, champs, lignes);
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

// The first fields of the quote-free line p[0, fin) of nv commas, from where
// its commas are: `masque`, one bit per byte of its first 64, when it holds
// them, one byte at a time otherwise.
void premiers_champs(const char* p, std::size_t fin, std::size_t nv, std::uint64_t masque,
                     lecteur_csv::ligne_simple& l) {
    constexpr std::size_t gardes = lecteur_csv::premiers_champs;
    l.champs = nv + 1;
    std::size_t debut = 0, i = 0;
    if (nv >= gardes) {
        // The common line: its first fields end within the mask.
        for (; i < gardes && masque != 0; ++i, masque &= masque - 1) {
            const auto v = static_cast<std::size_t>(__builtin_ctzll(masque));
            l.premiers[i] = std::string_view(p + debut, v - debut);
            debut = v + 1;
        }
        if (i == gardes) return;
        debut = i = 0;
    }
    for (std::size_t k = 0; i < gardes; ++k)
        if (k == fin || p[k] == ',') {
            l.premiers[i++] = std::string_view(p + debut, k - debut);
            debut = k + 1;
            if (k == fin) break;
        }
    for (; i < gardes; ++i) l.premiers[i] = {};
}

// The quote-free line at p, into `l`: where its LF is (within n bytes), or
// npos when a quote comes first or no LF within `n`. 16 bytes a step: the
// commas of the first 64 bytes kept as one mask (the recorder's first five
// fields end there), all of them counted.
std::size_t decouper_simple(const char* p, std::size_t n, lecteur_csv::ligne_simple& l) {
    std::size_t i = 0, nv = 0, lf = 0;
    std::uint64_t masque = 0;  // commas of the first 64 bytes, one bit each
#if defined(__SSE2__)
    const __m128i v_lf = _mm_set1_epi8('\n'), v_virgule = _mm_set1_epi8(','), v_guillemet = _mm_set1_epi8('"');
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
    if (arretee) {
        // The step where the line ends, or a quote comes.
        const unsigned f = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_lf)));
        const unsigned g = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_guillemet)));
        const unsigned avant = (f & (0u - f)) - 1;  // the bytes before the LF (all when none)
        if (f == 0 || (g & avant) != 0) return std::string_view::npos;
        const unsigned v = static_cast<unsigned>(_mm_movemask_epi8(virgule)) & avant;
        if (i < 64) masque |= std::uint64_t{v} << i;
        nv = comptees() + bits_de(v);
        lf = i + static_cast<std::size_t>(__builtin_ctz(f));
        premiers_champs(p, lf > 0 && p[lf - 1] == '\r' ? lf - 1 : lf, nv, masque, l);
        return lf;
    }
    // Fewer than 16 bytes left: one at a time.
    nv = comptees();
    masque = 0;
#endif
    if (!fin_sans_guillemet(p, i, n, lf, [&](std::size_t) {
            ++nv;
            return true;
        }))
        return std::string_view::npos;
    premiers_champs(p, lf > 0 && p[lf - 1] == '\r' ? lf - 1 : lf, nv, masque, l);
    return lf;
}

}  // namespace

void lecteur_csv::lignes_simples(std::vector<ligne_simple>& lignes) {
    // Few enough to stay in the cache while the caller reads them; written
    // in place, not made one by one.
    constexpr std::size_t par_appel = 256;
    lignes.resize(par_appel);
    remplir(2 * longueur_ligne_max, std::size_t{1} << 18);
    std::size_t k = 0;
    while (k < par_appel) {
        const std::size_t reste = taille_ - debut_;
        // A line that may go on past the buffer is left for the next call.
        if (reste < longueur_ligne_max && !fin_source_) break;
        ligne_simple& l = lignes[k];
        const std::size_t lf = decouper_simple(tampon_.get() + debut_, std::min(reste, longueur_ligne_max), l);
        if (lf == std::string_view::npos) break;
        l.debut = lus();
        ++k;
        debut_ += lf + 1;
        ++ligne_;
    }
    lignes.resize(k);
    if (k > 0) {
        reprise_ = 0;
        derniere_ligne_ = ligne_ - 1;
    }
}

void lecteur_csv::reprendre_apres_premiere_ligne() {
    if (reprise_ == 0) return;
    debut_ = reprise_;
    ligne_ = derniere_ligne_ + 1;
    reprise_ = 0;
}
