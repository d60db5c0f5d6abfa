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

// The quote-free line at p: where its LF is (within n bytes), how many
// commas it has and where the first of them are. False when a quote comes
// first or no LF within `n`. Past its first fields, a line's commas are only
// counted, 16 bytes a step.
bool decouper_simple(const char* p, std::size_t n, std::size_t& lf, std::size_t& nv,
                     std::size_t (&virgules)[lecteur_csv::premiers_champs]) {
    constexpr std::size_t gardees = lecteur_csv::premiers_champs;
    nv = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i v_lf = _mm_set1_epi8('\n'), v_virgule = _mm_set1_epi8(','), v_guillemet = _mm_set1_epi8('"');
    // The step where the line ends (or a quote comes), for the commas before it.
    const auto derniere = [&](__m128i b, unsigned v) {
        const unsigned fin = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_lf)));
        const unsigned g = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_guillemet)));
        const unsigned avant = fin != 0 ? (fin & (0u - fin)) - 1 : 0xFFFFu;  // the bytes before the LF
        if ((g & avant) != 0) return false;
        v &= avant;
        for (; v != 0 && nv < gardees; v &= v - 1) virgules[nv++] = i + static_cast<std::size_t>(__builtin_ctz(v));
        nv += bits_de(v);
        lf = i + static_cast<std::size_t>(__builtin_ctz(fin));
        return true;
    };
    for (; i + 16 <= n && nv < gardees; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned v = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v_virgule)));
        const __m128i arret = _mm_or_si128(_mm_cmpeq_epi8(b, v_lf), _mm_cmpeq_epi8(b, v_guillemet));
        if (_mm_movemask_epi8(arret) != 0) return derniere(b, v);
        for (; v != 0 && nv < gardees; v &= v - 1) virgules[nv++] = i + static_cast<std::size_t>(__builtin_ctz(v));
        nv += bits_de(v);
    }
    // Each byte lane counts its commas (as 0 - count), flushed before it can wrap.
    __m128i compte = _mm_setzero_si128();
    const auto vider = [&] {
        const __m128i s = _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), compte), _mm_setzero_si128());
        nv += static_cast<std::size_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
        compte = _mm_setzero_si128();
    };
    for (unsigned pas = 0; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i virgule = _mm_cmpeq_epi8(b, v_virgule);
        const __m128i arret = _mm_or_si128(_mm_cmpeq_epi8(b, v_lf), _mm_cmpeq_epi8(b, v_guillemet));
        if (_mm_movemask_epi8(arret) != 0) {
            vider();
            return derniere(b, static_cast<unsigned>(_mm_movemask_epi8(virgule)));
        }
        compte = _mm_add_epi8(compte, virgule);  // 0xFF is -1
        if (++pas == 255) {
            vider();
            pas = 0;
        }
    }
    vider();
#endif
    return fin_sans_guillemet(p, i, n, lf, [&](std::size_t k) {
        if (nv < gardees) virgules[nv] = k;
        ++nv;
        return true;
    });
}

}  // namespace

void lecteur_csv::lignes_simples(std::vector<ligne_simple>& lignes) {
    lignes.clear();
    // Few enough to stay in the cache while the caller reads them.
    constexpr std::size_t par_appel = 256;
    remplir(2 * longueur_ligne_max, std::size_t{1} << 18);
    std::size_t virgules[premiers_champs];
    while (lignes.size() < par_appel) {
        const std::size_t reste = taille_ - debut_;
        // A line that may go on past the buffer is left for the next call.
        if (reste < longueur_ligne_max && !fin_source_) break;
        const char* const p = tampon_.get() + debut_;
        std::size_t lf = 0, nv = 0;
        if (!decouper_simple(p, std::min(reste, longueur_ligne_max), lf, nv, virgules)) break;
        ligne_simple& l = lignes.emplace_back();
        l.debut = lus();
        l.champs = nv + 1;
        const std::size_t fin = lf > 0 && p[lf - 1] == '\r' ? lf - 1 : lf;
        std::size_t debut = 0;
        for (std::size_t i = 0; i < premiers_champs; ++i) {
            if (i > nv) {
                l.premiers[i] = {};
                continue;
            }
            const std::size_t bout = i < nv ? virgules[i] : fin;
            l.premiers[i] = std::string_view(p + debut, bout - debut);
            debut = bout + 1;
        }
        reprise_ = 0;
        derniere_ligne_ = ligne_;
        debut_ += lf + 1;
        ++ligne_;
    }
}

void lecteur_csv::reprendre_apres_premiere_ligne() {
    if (reprise_ == 0) return;
    debut_ = reprise_;
    ligne_ = derniere_ligne_ + 1;
    reprise_ = 0;
}
