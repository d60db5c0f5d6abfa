// The journal reader over any bytes, and the writers over what it reads:
// reading ends, the quick reading of lines agrees with the full one, the
// finds and the warnings each name lines of the text in order, the GeoJSON
// parses back with one feature per find, and the CSV reads back as the same
// columns.
//
// Input: one byte that chooses whether the journal's header is put first
// (odd) or left to the input (even), which of the header forms (the bits
// above), and with the high bit as a spreadsheet saves it, then the
// journal's text.
#include "export/export.h"
#include "export/interne.h"
#include "journal/csv.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

void verifier(bool condition) {
    if (!condition) __builtin_trap();
}

// The bulk reading numbering uses (numeros_simples, then suivant for the
// records it leaves) gives, line for line, the finds the full reader's
// fields name.
void numeros_simples_comme_le_lecteur_complet(const std::string& t) {
    std::size_t donne = 0;
    lecteur_csv l([&](char* dst, std::size_t n) {
        n = std::min({n, std::size_t{509}, t.size() - donne});  // lines across refills
        std::copy_n(t.data() + donne, n, dst);
        donne += n;
        return static_cast<long>(n);
    });
    std::vector<registre_numeros::numero_lu> lus;
    std::vector<std::string> champs, attendus;
    lecteur_csv::enregistrement r;
    std::size_t pos = 0, lignes = 0;
    const auto meme = [](const registre_numeros::numero_lu& a, const registre_numeros::numero_lu& b) {
        return a.carre == b.carre && a.numero == b.numero && a.xcarre == b.xcarre && a.ycarre == b.ycarre;
    };
    for (;;) {
        std::uint64_t derniere = 0;
        const std::size_t n = l.numeros_simples(lus, derniere);
        std::size_t k = 0, debut_derniere = 0;
        for (std::size_t i = 0; i < n; ++i) {
            debut_derniere = pos;
            verifier(lire_enregistrement_csv(t, pos, attendus, lignes) == etat_csv::ok && lignes == 1);
            std::string_view premiers[premiers_champs];
            for (std::size_t j = 0; j < premiers_champs && j < attendus.size(); ++j)
                premiers[j] = attendus[j];
            registre_numeros::numero_lu attendu{};
            if (!numero_de_ligne(attendus.size(), premiers, attendu)) continue;
            verifier(k < lus.size() && meme(lus[k], attendu));
            ++k;
        }
        verifier(k == lus.size());
        if (n > 0) {
            verifier(derniere == debut_derniere && l.lus() == pos);
            continue;
        }
        const std::size_t debut = pos;
        if (!l.suivant(champs, r)) break;
        const etat_csv e = lire_enregistrement_csv(t, pos, attendus, lignes);
        const std::size_t nl = t.find('\n', debut);
        if (r.trop_long) {
            pos = nl == std::string::npos ? t.size() : nl + 1;
        } else {
            verifier(r.etat == e && champs == attendus);
        }
        if (r.plusieurs_lignes) {
            l.reprendre_apres_premiere_ligne();
            pos = nl + 1;
        }
        verifier(l.lus() == pos);
    }
    verifier(pos == t.size());
}

// A header a spreadsheet wrote places each column of its form once, the
// others as added; the lines after it come in the journal's own order.
void entete_du_tableur(const std::string& t) {
    const entete_lue e = lire_entete(t.substr(0, std::min(t.find('\n'), t.size())));
    if (e.colonnes == 0) return;
    verifier(forme_entete(e.colonnes) && e.places.size() == e.colonnes + e.ajoutees.size());
    std::vector<int> vues(e.colonnes);
    for (const std::size_t p : e.places)
        if (p != entete_lue::hors_journal) verifier(p < e.colonnes && ++vues[p] == 1);
    std::size_t donne = 0;
    lecteur_csv l([&](char* dst, std::size_t n) {
        n = std::min({n, std::size_t{509}, t.size() - donne});
        std::copy_n(t.data() + donne, n, dst);
        donne += n;
        return static_cast<long>(n);
    });
    verifier(l.entete() == e.colonnes);
    std::vector<std::string> champs;
    lecteur_csv::enregistrement r;
    std::size_t avant = l.lus();
    while (l.suivant(champs, r)) {
        verifier(l.lus() > avant);
        avant = l.lus();
        if (r.etat == etat_csv::ok && !r.trop_long && !e.propre() && forme_entete(champs.size()))
            verifier(champs.size() == e.colonnes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return 0;
    std::string texte;
    if (data[0] & 1) {
        const std::size_t colonnes = formes_entete[(data[0] >> 1) % std::size(formes_entete)];
        // The high bit: as a spreadsheet writes it, « ; » and the other order.
        const bool tableur = (data[0] & 0x80) != 0;
        for (std::size_t i = 0; i < colonnes; ++i)
            texte += std::string(i ? (tableur ? ";" : ",") : "") +
                     colonnes_journal[tableur ? colonnes - 1 - i : i];
        texte += "\r\n";
    }
    texte.append(reinterpret_cast<const char*>(data + 1), n - 1);

    entete_du_tableur(texte);
    if ((data[0] & 0x80) == 0) numeros_simples_comme_le_lecteur_complet(texte);
    const journal_lu j = lire_journal(texte);
    std::size_t lignes = 1;
    for (char c : texte) lignes += c == '\n';
    // Finds in order, warnings in order; a find may carry a warning of its
    // own line (placed from its est and nord).
    std::size_t derniere = 1;
    for (const objet_lu& o : j.objets) {
        verifier(o.ligne > derniere && o.ligne <= lignes);
        derniere = o.ligne;
    }
    // A line read in Windows-1252 may be told twice: once for its code, once
    // for what it says.
    derniere = 1;
    for (const avertissement& a : j.avertissements) {
        verifier(a.ligne > 1 && a.ligne >= derniere && a.ligne <= lignes);
        derniere = a.ligne;
    }
    if (j.objets.empty()) return 0;

    const calage c{true, 652310.5, 6862415.25, true, 23.5, 2154};
    std::size_t places = 0;
    for (const objet_lu& o : j.objets) places += o.place;
    const std::string geojson = ecrire_geojson(j.objets, c, "poste");
    if (places == 0) {
        verifier(geojson.empty());
    } else {
        auto doc = nlohmann::json::parse(geojson, nullptr, false);
        verifier(!doc.is_discarded() && doc["features"].size() == places);
    }

    const std::string csv = ecrire_csv(j.objets, c, "poste");
    std::size_t pos = 0, l = 0;
    std::vector<std::string> champs;
    // An older journal's export has its own columns; one with the context, z too.
    const std::size_t colonnes = std::max(colonnes_sans_contexte, j.colonnes);
    const std::size_t largeur = colonnes + (colonnes > col_profondeur ? 4 : 3);
    verifier(lire_enregistrement_csv(csv, pos, champs, l) == etat_csv::ok && champs.size() == largeur);
    for (const objet_lu& o : j.objets) {
        verifier(lire_enregistrement_csv(csv, pos, champs, l) == etat_csv::ok);
        verifier(champs.size() == largeur);
        for (std::size_t i = 0; i < colonnes; ++i) {
            const bool texte_tape = i == col_designation || i == col_lettre_origine || i == col_us ||
                                    i == col_decapage || i == col_fouilleur || i == col_etat ||
                                    i == col_motif || i == col_par;
            verifier((texte_tape ? texte_de_cellule(champs[i]) : champs[i]) == o.champs[i]);
        }
    }
    verifier(pos == csv.size());

    // A drawing is a whole page, with or without a find on it: whether an
    // empty one is written is the command's to decide.
    const auto page = [](const std::string& s) {
        return s.size() > 6 && s.compare(s.size() - 7, 7, "</svg>\n") == 0;
    };
    verifier(page(ecrire_svg(j.objets, c, "poste", "ESSAI.CSV")));
    verifier(page(ecrire_coupe(j.objets, c, "poste", "ESSAI.CSV", options_coupe{})));

    // Each find as it now stands: every line decided, each find given once
    // at most as its first line, and no control character left in a text.
    registre_objets r;
    for (const objet_lu& o : j.objets) r.ajouter(o, 0);
    if (r.a_revoir())
        for (const objet_lu& o : j.objets) r.voir(o, 0);
    std::size_t fusions = 0;
    r.decider(
        [&](const fusion& f) {
            verifier(f.ligne != f.gardee);
            ++fusions;
        },
        [&](const repetition& p) {
            for (std::size_t k = 0; k < std::min(p.nombre, repetition::nommees_max); ++k)
                verifier(p.fondues[k].ligne < p.gardee.ligne);
            fusions += p.nombre;
        });
    r.recommencer();
    std::size_t actuels = 0;
    for (objet_lu o : j.objets) {
        const decision_ligne d = r.decision(o, 0);
        actuels += d.sort == sort_ligne::actuel;
        for (std::string& t : o.champs) {
            remplacer_controles(t);
            verifier(!remplacer_controles(t) && utf8_valide(t));
        }
    }
    verifier(actuels + fusions <= j.objets.size());
    return 0;
}
