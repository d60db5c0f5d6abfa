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

// Past this many catch-up lines, the rest are read as plain finds: far
// more than a season holds, a few megabytes at most.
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

// The id's text again, from its bits.
std::string texte_de_l_id(std::uint64_t haut, std::uint64_t bas) {
    std::string s;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
        const std::uint64_t moitie = i < 16 ? haut : bas;
        s += "0123456789abcdef"[(moitie >> (4 * (15 - i % 16))) & 0xF];
    }
    return s;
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

// A journal from before the id column derives an id from the line: two
// lines alike there are never told one find.
bool a_un_id(const objet_lu& o) {
    return o.colonnes > col_id;
}

}  // namespace

registre_objets::multiple* registre_objets::chercher(const objet_lu& o) {
    if (multiples_.empty() || !a_un_id(o) || est_rattrapage(o)) return nullptr;
    cle_id id{};
    bits_de_l_id(o.champs[col_id], id.haut, id.bas);
    const auto m = std::lower_bound(multiples_.begin(), multiples_.end(), id,
                                    [](const multiple& a, const cle_id& b) { return a.id < b; });
    return m != multiples_.end() && m->id == id ? &*m : nullptr;
}

void registre_objets::ajouter(const objet_lu& o, std::size_t journal) {
    retires_ += etat(o) == etat_retire;
    if (a_un_id(o) && !est_rattrapage(o)) {
        cle_id id{};
        bits_de_l_id(o.champs[col_id], id.haut, id.bas);
        ids_.push_back(id);
    }
    std::uint64_t cle = 0;
    if (!est_rattrapage(o) || !cle_etiquette(o.champs[col_carre], o.champs[col_numero], cle)) return;
    if (rattrapages_.size() == retenues_max) {
        deborde_ = true;
        return;
    }
    rattrapages_.push_back(
        {cle, static_cast<std::uint32_t>(journal), static_cast<std::uint32_t>(o.ligne), 0, false});
}

bool registre_objets::a_revoir() {
    // The ids of several lines, and no longer the others.
    std::sort(ids_.begin(), ids_.end());
    for (std::size_t i = 0, j; i < ids_.size(); i = j) {
        for (j = i + 1; j < ids_.size() && ids_[j] == ids_[i]; ++j) {
        }
        if (j - i < 2) continue;
        multiple m{};
        m.id = ids_[i];
        multiples_.push_back(m);
    }
    ids_.clear();
    ids_.shrink_to_fit();
    // By journal, label and line, as the readings after this one look them up.
    std::sort(rattrapages_.begin(), rattrapages_.end(), [](const rattrapage& a, const rattrapage& b) {
        return std::tie(a.journal, a.etiquette, a.ligne) < std::tie(b.journal, b.etiquette, b.ligne);
    });
    return !multiples_.empty() || !rattrapages_.empty();
}

void registre_objets::voir(const objet_lu& o, std::size_t journal) {
    const lieu_ligne ici{static_cast<std::uint32_t>(journal), static_cast<std::uint32_t>(o.ligne)};
    if (multiple* m = chercher(o)) {
        const bool change = !etat(o).empty();
        // Counted once for its id, in decider().
        retires_ -= etat(o) == etat_retire;
        if (change || !m->change) {
            m->tient = ici;
            m->change = change;
            m->retire = etat(o) == etat_retire;
            m->x = entier(o.champs[col_x]);
            m->y = entier(o.champs[col_y]);
        }
        if (!change) {
            if (m->simples < m->fondues.size()) m->fondues[m->simples] = ici;
            ++m->simples;
            m->derniere_simple = ici;
            m->etiquette_connue = cle_etiquette(o.champs[col_carre], o.champs[col_numero], m->etiquette);
        }
    }
    std::uint64_t cle = 0;
    if (rattrapages_.empty() || est_rattrapage(o) ||
        !cle_etiquette(o.champs[col_carre], o.champs[col_numero], cle))
        return;
    auto r = std::lower_bound(
        rattrapages_.begin(), rattrapages_.end(), std::tuple{ici.journal, cle},
        [](const rattrapage& a, const auto& t) { return std::tie(a.journal, a.etiquette) < t; });
    // Read in journal order: the first line of the label is kept.
    for (; r != rattrapages_.end() && r->journal == ici.journal && r->etiquette == cle && r->gardee == 0;
         ++r) {
        r->gardee = ici.ligne;
        r->mesures = o.place;
    }
}

void registre_objets::dire_repetitions(const std::function<void(const repetition&)>& repetee) const {
    std::vector<const multiple*> dits;
    for (const multiple& m : multiples_)
        if (m.simples > 1) dits.push_back(&m);
    std::sort(dits.begin(), dits.end(), [](const multiple* a, const multiple* b) {
        return std::tie(a->fondues[0].journal, a->fondues[0].ligne) <
               std::tie(b->fondues[0].journal, b->fondues[0].ligne);
    });
    for (const multiple* m : dits) {
        repetition r;
        r.nombre = m->simples - 1;
        std::copy(m->fondues.begin(), m->fondues.end(), r.fondues.begin());
        r.gardee = m->derniere_simple;
        r.etiquette = m->etiquette_connue;
        if (r.etiquette) {
            r.carre = carre_de_cle(m->etiquette);
            r.numero = numero_de_cle(m->etiquette);
        }
        r.id = texte_de_l_id(m->id.haut, m->id.bas);
        repetee(r);
    }
}

void registre_objets::decider(const std::function<void(const fusion&)>& dire,
                              const std::function<void(const repetition&)>& repetee) {
    // An id's lines are one find: withdrawn when the line that stands says so.
    for (const multiple& m : multiples_) retires_ += m.retire;
    dire_repetitions(repetee);

    // Catch-up lines of one label with no other line: the first stands,
    // the others are merged into it.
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
        dire({r->journal, r->ligne, r->gardee, carre_de_cle(r->etiquette), numero_de_cle(r->etiquette),
              r->mesures});
    }
}

void registre_objets::recommencer() {
    for (multiple& m : multiples_) m.donne = false;
}

decision_ligne registre_objets::decision(const objet_lu& o, std::size_t journal) {
    decision_ligne d;
    d.x = entier(o.champs[col_x]);
    d.y = entier(o.champs[col_y]);
    d.retire = etat(o) == etat_retire;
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
    multiple* m = chercher(o);
    if (!m) return d;
    if (m->tient.journal != j || m->tient.ligne != o.ligne) d.sort = sort_ligne::remplace;
    d.retire = m->retire;
    d.premiere = !m->donne;
    m->donne = true;
    d.x = m->x;
    d.y = m->y;
    return d;
}
