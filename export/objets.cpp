// Each find as it now stands: the changes and the catch-up lines of a first
// reading, sorted, then asked line by line.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "export/export.h"
#include "export/interne.h"
#include "survey/survey.h"

namespace {

// Past this many changes, or catch-up lines, the rest are read as plain
// finds: far more than a season holds, a few megabytes at most.
constexpr std::size_t retenues_max = std::size_t{1} << 16;

// The 128 bits of an id, a UUID the reader has checked (or derived).
void bits_de_l_id(std::string_view id, std::uint64_t& haut, std::uint64_t& bas) {
    haut = bas = 0;
    int chiffres = 0;
    for (char c : id) {
        if (c == '-') continue;
        const auto v = static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        std::uint64_t& moitie = chiffres++ < 16 ? haut : bas;
        moitie = (moitie << 4) | (v & 0xF);
    }
}

std::int32_t entier(const std::string& s) {
    std::int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// What a change (F5) says became of its find; empty for a find as recorded.
std::string_view etat(const objet_lu& o) {
    return o.colonnes > col_etat ? std::string_view(o.champs[col_etat]) : std::string_view();
}

// A line the recorder added from ESSAI.QRD: no readings, no change.
bool est_rattrapage(const objet_lu& o) {
    return !o.place && etat(o).empty();
}

}  // namespace

void registre_objets::ajouter(const objet_lu& o, std::size_t journal) {
    const auto j = static_cast<std::uint32_t>(journal), l = static_cast<std::uint32_t>(o.ligne);
    if (!etat(o).empty()) {
        if (changements_.size() == retenues_max) {
            deborde_ = true;
            return;
        }
        changement c{};
        bits_de_l_id(o.champs[col_id], c.id_haut, c.id_bas);
        c.journal = j;
        c.ligne = l;
        c.x = entier(o.champs[col_x]);
        c.y = entier(o.champs[col_y]);
        c.retire = etat(o) == etat_retire;
        changements_.push_back(c);
        return;
    }
    std::uint64_t cle = 0;
    if (!est_rattrapage(o) || !cle_etiquette(o.champs[col_carre], o.champs[col_numero], cle)) return;
    if (rattrapages_.size() == retenues_max) {
        deborde_ = true;
        return;
    }
    rattrapages_.push_back({cle, j, l, 0, false});
}

void registre_objets::voir(const objet_lu& o, std::size_t journal) {
    std::uint64_t cle = 0;
    if (est_rattrapage(o) || !cle_etiquette(o.champs[col_carre], o.champs[col_numero], cle)) return;
    if (!tries_) {
        std::sort(rattrapages_.begin(), rattrapages_.end(), [](const rattrapage& a, const rattrapage& b) {
            return std::tie(a.journal, a.etiquette, a.ligne) < std::tie(b.journal, b.etiquette, b.ligne);
        });
        tries_ = true;
    }
    const auto j = static_cast<std::uint32_t>(journal);
    auto r = std::lower_bound(
        rattrapages_.begin(), rattrapages_.end(), std::tuple{j, cle},
        [](const rattrapage& a, const auto& t) { return std::tie(a.journal, a.etiquette) < t; });
    // Read in journal order: the first line of the label is kept.
    for (; r != rattrapages_.end() && r->journal == j && r->etiquette == cle && r->gardee == 0; ++r) {
        r->gardee = static_cast<std::uint32_t>(o.ligne);
        r->mesures = o.place;
    }
}

void registre_objets::decider(const std::function<void(const fusion&)>& dire) {
    // The last change of each id stands for all its lines.
    std::sort(changements_.begin(), changements_.end(), [](const changement& a, const changement& b) {
        return std::tie(a.journal, a.id_haut, a.id_bas, a.ligne) <
               std::tie(b.journal, b.id_haut, b.id_bas, b.ligne);
    });
    auto meme_id = [](const changement& a, const changement& b) {
        return a.journal == b.journal && a.id_haut == b.id_haut && a.id_bas == b.id_bas;
    };
    std::vector<changement> derniers;
    for (std::size_t i = 0; i < changements_.size(); ++i)
        if (i + 1 == changements_.size() || !meme_id(changements_[i], changements_[i + 1]))
            derniers.push_back(changements_[i]);
    changements_ = std::move(derniers);
    for (const changement& c : changements_) retires_ += c.retire;

    // Catch-up lines of one label with no other line: the first stands,
    // the others are merged into it.
    std::sort(rattrapages_.begin(), rattrapages_.end(), [](const rattrapage& a, const rattrapage& b) {
        return std::tie(a.journal, a.etiquette, a.ligne) < std::tie(b.journal, b.etiquette, b.ligne);
    });
    for (std::size_t i = 1; i < rattrapages_.size(); ++i) {
        rattrapage& r = rattrapages_[i];
        const rattrapage& p = rattrapages_[i - 1];
        if (r.gardee == 0 && p.journal == r.journal && p.etiquette == r.etiquette)
            r.gardee = p.gardee != 0 ? p.gardee : p.ligne, r.mesures = p.mesures;
    }
    std::vector<const rattrapage*> dites;
    for (const rattrapage& r : rattrapages_)
        if (r.gardee != 0) dites.push_back(&r);
    std::sort(dites.begin(), dites.end(), [](const rattrapage* a, const rattrapage* b) {
        return std::tie(a->journal, a->ligne) < std::tie(b->journal, b->ligne);
    });
    for (const rattrapage* r : dites) {
        fusion f{r->journal,
                 r->ligne,
                 r->gardee,
                 std::string(1, alphabet_grille[r->etiquette >> 56]),
                 static_cast<std::int32_t>(r->etiquette & 0xFFFFFFFF),
                 r->mesures};
        f.carre += std::to_string((r->etiquette >> 32) & 0xFFFFFF);
        dire(f);
    }
}

void registre_objets::recommencer() {
    for (changement& c : changements_) c.donne = false;
}

decision_ligne registre_objets::decision(const objet_lu& o, std::size_t journal) {
    decision_ligne d;
    d.x = entier(o.champs[col_x]);
    d.y = entier(o.champs[col_y]);
    const auto j = static_cast<std::uint32_t>(journal);
    std::uint64_t cle = 0;
    if (!rattrapages_.empty() && est_rattrapage(o) &&
        cle_etiquette(o.champs[col_carre], o.champs[col_numero], cle)) {
        const auto r = std::lower_bound(
            rattrapages_.begin(), rattrapages_.end(), std::tuple{j, cle, static_cast<std::uint32_t>(o.ligne)},
            [](const rattrapage& a, const auto& t) { return std::tie(a.journal, a.etiquette, a.ligne) < t; });
        if (r != rattrapages_.end() && r->journal == j && r->ligne == o.ligne && r->gardee != 0) {
            d.sort = sort_ligne::fondu;
            d.premiere = false;
            return d;
        }
    }
    if (changements_.empty()) return d;
    changement cherche{};
    bits_de_l_id(o.champs[col_id], cherche.id_haut, cherche.id_bas);
    const auto c = std::lower_bound(
        changements_.begin(), changements_.end(), std::tuple{j, cherche.id_haut, cherche.id_bas},
        [](const changement& a, const auto& t) { return std::tie(a.journal, a.id_haut, a.id_bas) < t; });
    if (c == changements_.end() || c->journal != j || c->id_haut != cherche.id_haut ||
        c->id_bas != cherche.id_bas)
        return d;
    if (o.ligne < c->ligne) d.sort = sort_ligne::remplace;
    d.retire = c->retire;
    d.premiere = !c->donne;
    c->donne = true;
    d.x = c->x;
    d.y = c->y;
    return d;
}
