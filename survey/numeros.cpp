// The numbers each square holds, kept in bit sets that grow with the
// greatest number seen: 32768 numbers take 4 KiB in a full square.

#include <algorithm>
#include <cstring>

#include "survey/numeros.h"

namespace {

// A number past the end of the set is simply not held, so short sets need no padding. The n > 0
// test also discards the huge index a negative n gives. For 130 the bit is number 2 of word 2.
bool a_le_bit(const std::vector<std::uint64_t>& b, std::int16_t n) {
    const auto i = static_cast<std::size_t>(n) / 64;
    return n > 0 && i < b.size() && (b[i] >> (n % 64) & 1) != 0;
}

// X fills the high 16 bits and Y the low 16; going through uint16_t keeps the sign of a negative Y
// out of X's half. The + 1 moves the pair (0, 0) off 0, which tenir_dans takes as a free slot.
std::uint32_t xy_de(std::int16_t x, std::int16_t y) {
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) << 16 | static_cast<std::uint16_t>(y)) +
           1;
}

// Places per letter: ranks run from 1 to 9999, so place 0 of each letter stays empty.
constexpr std::size_t rangs_directs = 10000;

// Where a label the grid gives stands among the direct ones, -1 for any other.
long place_directe(std::string_view nom) {
    const std::size_t n = nom.size();
    if (n < 2 || n > 5) return -1;
    const unsigned lettre = static_cast<unsigned char>(nom[0]) - unsigned{'A'};
    const unsigned premier = static_cast<unsigned char>(nom[1]) - unsigned{'1'};
    if (lettre > 25 || premier > 8) return -1;
    long rang = static_cast<long>(premier) + 1;
    for (std::size_t i = 2; i < n; ++i) {
        const unsigned chiffre = static_cast<unsigned char>(nom[i]) - unsigned{'0'};
        if (chiffre > 9) return -1;
        rang = rang * 10 + static_cast<long>(chiffre);
    }
    return static_cast<long>(lettre) * static_cast<long>(rangs_directs) + rang;
}

}  // namespace

fiche fiche_de(const registre_numeros::numero_lu& l) {
    fiche f;
    f.numero = l.numero;
    f.xcarre = l.xcarre;
    f.ycarre = l.ycarre;
    // The array starts zeroed and is one byte longer than the most copied, so the label ends in
    // NUL.
    std::memcpy(f.carre, l.carre.data(), std::min(l.carre.size(), longueur_carre_max));
    return f;
}

const registre_numeros::carre_tenu* registre_numeros::trouver(std::string_view nom) const {
    const long d = place_directe(nom);
    if (d >= 0) {
        const auto i = static_cast<std::size_t>(d);
        // directs_ is empty until prendre meets its first grid label. The pointer returned holds
        // only until tenus_ grows.
        return i < directs_.size() && directs_[i] != 0 ? &tenus_[directs_[i] - 1] : nullptr;
    }
    const auto it = autres_.find(nom);
    return it == autres_.end() ? nullptr : &tenus_[it->second];
}

// Finds the square or adds it. tenus_ and noms_ grow together, so one index serves both; an
// addition may move the squares and invalidate earlier references.
registre_numeros::carre_tenu& registre_numeros::prendre(std::string_view nom) {
    const long d = place_directe(nom);
    if (d >= 0) {
        if (directs_.empty()) directs_.resize(26 * rangs_directs);
        std::uint32_t& k = directs_[static_cast<std::size_t>(d)];
        if (k == 0) {
            tenus_.emplace_back();
            noms_.emplace_back(nom);
            k = static_cast<std::uint32_t>(tenus_.size());
        }
        return tenus_[k - 1];
    }
    const auto it = autres_.find(nom);
    if (it != autres_.end()) return tenus_[it->second];
    tenus_.emplace_back();
    noms_.emplace_back(nom);
    // The plain index here, where directs_ stores index + 1.
    autres_.emplace(std::string(nom), tenus_.size() - 1);
    return tenus_.back();
}

void registre_numeros::tenir(source s, const fiche& f) {
    tenir(s, std::string_view(f.carre, strnlen(f.carre, longueur_carre_max)), f.numero, f.xcarre, f.ycarre);
}

// numero must be at least 1, which the batch tenir ensures: a negative one would become a huge
// index.
template <registre_numeros::source S>
inline void registre_numeros::tenir_dans(carre_tenu& c, std::int16_t numero, std::int16_t xcarre,
                                         std::int16_t ycarre) {
    const auto n = static_cast<std::size_t>(numero);
    std::vector<std::uint64_t>& b = c.bits[S];
    if (n / 64 >= b.size()) b.resize(n / 64 + 1);
    b[n / 64] |= std::uint64_t{1} << (n % 64);
    c.plus_grand = std::max(c.plus_grand, numero);
    // The last in call order, not the greatest: 7 then 3 leaves dernier at 3 and plus_grand at 7.
    if constexpr (S == fiches) c.dernier = numero;
    if constexpr (S == journal) {
        const std::uint32_t xy = xy_de(xcarre, ycarre);
        if (n == c.xy.size())
            c.xy.push_back(0);  // the common case, numbers in order: no call
        else if (n > c.xy.size())
            c.xy.resize(n + 1);
        // The first position read for a number stays in xy; a differing one goes to autres, so
        // au_journal can still match either.
        if (c.xy[n] == 0)
            c.xy[n] = xy;
        else if (c.xy[n] != xy)
            c.autres.push_back(std::uint64_t{n} << 32 | xy);
    }
}

void registre_numeros::tenir(source s, std::string_view carre, std::int16_t numero, std::int16_t xcarre,
                             std::int16_t ycarre) {
    const numero_lu l{carre, numero, xcarre, ycarre};
    tenir(s, &l, 1);
}

void registre_numeros::tenir(source s, const numero_lu* lus, std::size_t n) {
    // The source is a template argument so that its tests are settled at compile time, outside the
    // loop.
    const auto tous = [&]<source S>() {
        for (std::size_t i = 0; i < n; ++i) {
            const numero_lu& l = lus[i];
            // 0 stands for "none" in dernier and plus_grand, so it can't be held as a number.
            if (l.numero < 1) continue;
            // A square the grid names, seen before: straight to it.
            const long d = place_directe(l.carre);
            const std::uint32_t k = d >= 0 && !directs_.empty() ? directs_[static_cast<std::size_t>(d)] : 0;
            carre_tenu& c = k != 0 ? tenus_[k - 1] : prendre(l.carre);
            tenir_dans<S>(c, l.numero, l.xcarre, l.ycarre);
            changer(c);
        }
    };
    switch (s) {
    case fiches:
        tous.template operator()<fiches>();
        break;
    case journal:
        tous.template operator()<journal>();
        break;
    case seance:
        tous.template operator()<seance>();
        break;
    }
}

void registre_numeros::oublier(source s) {
    // lecture() maps anything but journal to the slot of fiches, so calling it for seance would
    // lose how far the record file was read.
    if (s != seance) lecture(s) = lecture_suivie{};
    // Squares are emptied but not removed: directs_, autres_ and changes_ refer to them by index.
    for (carre_tenu& c : tenus_) {
        changer(c);
        c.bits[s].clear();
        if (s == fiches) c.dernier = 0;
        if (s == journal) {
            c.xy.clear();
            c.autres.clear();
        }
        // The greatest number, from what is left.
        c.plus_grand = 0;
        // The highest bit of each set's last non-zero word: with only bit 2 set in word 2, 128 +
        // 63 - 61 = 130.
        for (const auto& b : c.bits)
            for (std::size_t i = b.size(); i-- > 0;)
                if (b[i] != 0) {
                    const auto n = static_cast<std::int16_t>(i * 64 + 63 -
                                                             static_cast<std::size_t>(__builtin_clzll(b[i])));
                    c.plus_grand = std::max(c.plus_grand, n);
                    break;
                }
    }
}

bool registre_numeros::tient(source s, const char* carre, std::int16_t numero) const {
    const carre_tenu* c =
        carre != nullptr ? trouver(std::string_view(carre, strnlen(carre, longueur_carre_max + 1))) : nullptr;
    return c != nullptr && a_le_bit(c->bits[s], numero);
}

bool registre_numeros::au_journal(const fiche& f) const {
    const carre_tenu* c = trouver(std::string_view(f.carre, strnlen(f.carre, longueur_carre_max)));
    // This test also proves the number positive before it serves as an index into xy.
    if (c == nullptr || !a_le_bit(c->bits[journal], f.numero)) return false;
    const std::uint32_t xy = xy_de(f.xcarre, f.ycarre);
    const auto n = static_cast<std::size_t>(f.numero);
    if (n < c->xy.size() && c->xy[n] == xy) return true;
    return std::find(c->autres.begin(), c->autres.end(),
                     std::uint64_t{static_cast<std::uint64_t>(f.numero)} << 32 | xy) != c->autres.end();
}

std::int16_t registre_numeros::dernier(const char* carre) const {
    const carre_tenu* c =
        carre != nullptr ? trouver(std::string_view(carre, strnlen(carre, longueur_carre_max + 1))) : nullptr;
    return c != nullptr ? c->dernier : 0;
}

std::int16_t registre_numeros::plus_grand(const char* carre) const {
    const carre_tenu* c =
        carre != nullptr ? trouver(std::string_view(carre, strnlen(carre, longueur_carre_max + 1))) : nullptr;
    return c != nullptr ? c->plus_grand : 0;
}

std::vector<fiche> registre_numeros::absentes_des_fiches() {
    for (const std::uint32_t k : changes_) {
        carre_tenu& c = tenus_[k];
        // Cleared so that the next change queues the square again.
        c.change = false;
        std::vector<std::int16_t> manquent;
        const std::vector<std::uint64_t>& tenus = c.bits[fiches];
        const std::size_t n = std::max(c.bits[journal].size(), c.bits[seance].size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto mot = [i](const std::vector<std::uint64_t>& b) { return i < b.size() ? b[i] : 0; };
            // Numbers in the journal or this run but not in the record file, lowest first, as m &=
            // m - 1 drops the lowest bit. With 1, 2 and 3 in the journal and 1 in the file, m is
            // 1100 in binary and yields 2, then 3.
            for (std::uint64_t m = (mot(c.bits[journal]) | mot(c.bits[seance])) & ~mot(tenus); m != 0;
                 m &= m - 1)
                manquent.push_back(
                    static_cast<std::int16_t>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(m))));
        }
        // The square's whole list is replaced, so numbers since written to the record file drop
        // out.
        if (manquent.empty())
            absentes_.erase(noms_[k]);
        else
            absentes_[noms_[k]] = std::move(manquent);
    }
    changes_.clear();
    std::vector<fiche> absentes;
    // The map orders labels byte by byte, so "A10" comes before "A2". X and Y stay 0 in these
    // records.
    for (const auto& [nom, numeros] : absentes_)
        for (const std::int16_t numero : numeros) {
            fiche f;
            f.numero = numero;
            std::memcpy(f.carre, nom.data(), nom.size());
            absentes.push_back(f);
        }
    return absentes;
}
