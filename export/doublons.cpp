// The labels two different finds hold: a few bytes kept for each find, sorted
// once every journal is read.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"
#include "export/interne.h"
#include "survey/survey.h"

namespace {

// Finds square-and-number labels held by more than one id. Each find's label is packed into a
// 64-bit key and stored with a hash of its id, its journal and its line; a label that cannot be
// packed is left out. Once all finds are added, one sort brings equal keys together, and a single
// pass reports each key that has several id hashes.
std::uint32_t fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

}  // namespace

bool cle_etiquette(std::string_view carre, std::string_view numero, std::uint64_t& cle) {
    if (carre.size() < 2 || carre.size() > 8) return false;
    const int lettre = position_lettre(alphabet_grille, carre[0]);
    std::uint32_t rang = 0;
    std::int32_t n = 0;
    const char* fin = carre.data() + carre.size();
    auto [p, ec] = std::from_chars(carre.data() + 1, fin, rang);
    // The rank must use up the rest of the text, and a leading zero is refused: "D05" would
    // otherwise give the same key as "D5".
    if (lettre < 0 || ec != std::errc{} || p != fin || rang >= (1u << 24) ||
        (carre[1] == '0' && carre.size() > 2))
        return false;
    auto [q, ec2] = std::from_chars(numero.data(), numero.data() + numero.size(), n);
    if (ec2 != std::errc{} || q != numero.data() + numero.size()) return false;
    // Letter index in the top 8 bits, rank in the next 24, number in the low 32. The cast to
    // unsigned stops a negative number from spreading its sign bits over the square.
    cle = (static_cast<std::uint64_t>(lettre) << 56) | (static_cast<std::uint64_t>(rang) << 32) |
          static_cast<std::uint32_t>(n);
    return true;
}

std::string carre_de_cle(std::uint64_t cle) {
    return alphabet_grille[cle >> 56] + std::to_string((cle >> 32) & 0xFFFFFF);
}

void registre_etiquettes::ajouter(const objet_lu& o, std::size_t journal) {
    std::uint64_t cle;
    if (!cle_etiquette(o.champs[col_carre], o.champs[col_numero], cle)) return;
    entrees_.push_back({static_cast<std::uint32_t>(cle >> 32), static_cast<std::uint32_t>(cle),
                        fnv1a(o.champs[col_id]), static_cast<std::uint32_t>(o.ligne),
                        static_cast<std::uint32_t>(journal)});
}

std::size_t registre_etiquettes::doublons(const std::function<void(const etiquette_double&)>& dire,
                                          std::size_t& copies) {
    auto cle = [](const entree& e) { return (static_cast<std::uint64_t>(e.haut) << 32) | e.bas; };
    std::sort(entrees_.begin(), entrees_.end(), [&](const entree& a, const entree& b) {
        return cle(a) != cle(b) ? cle(a) < cle(b) : a.id != b.id ? a.id < b.id : a.journal < b.journal;
    });
    std::size_t n = 0;
    copies = 0;
    for (std::size_t i = 0, j; i < entrees_.size(); i = j) {
        std::size_t ids = 1;
        // Sorting by id within a key makes comparing neighbours enough: hashes 7, 7, 9 give two
        // ids and one copy.
        for (j = i + 1; j < entrees_.size() && cle(entrees_[j]) == cle(entrees_[i]); ++j) {
            if (entrees_[j].id != entrees_[j - 1].id)
                ++ids;
            else
                ++copies;
        }
        // Copies under a single id have been counted by now, but are not reported.
        if (ids < 2) continue;
        etiquette_double d;
        d.carre = carre_de_cle(cle(entrees_[i]));
        d.numero = numero_de_cle(cle(entrees_[i]));
        for (std::size_t k = i; k < j; ++k) d.objets.push_back({entrees_[k].journal, entrees_[k].ligne});
        // Back to reading order, since the entries were sorted by id hash.
        std::sort(d.objets.begin(), d.objets.end(), [](const auto& a, const auto& b) {
            return a.journal != b.journal ? a.journal < b.journal : a.ligne < b.ligne;
        });
        dire(d);
        ++n;
    }
    // The entries are used up: another call reports only what was added since.
    entrees_.clear();
    entrees_.shrink_to_fit();
    return n;
}
