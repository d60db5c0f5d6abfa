// From the journal's text to finds, one warning per damaged line.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"
#include "export/interne.h"

namespace {

bool entier(std::string_view s) {
    std::int32_t v;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
}

// Past this distance from A1 a value is damage, not a place on a site; it
// also keeps the square arithmetic of the plan within integers.
constexpr double limite_metres = 1e6;

// Empty when the record is a find; otherwise why it is not.
std::string verifier(const std::vector<std::string>& champs, objet_lu& o) {
    if (champs.size() != nombre_colonnes)
        return std::to_string(champs.size()) + (champs.size() > 1 ? " champs" : " champ") + " au lieu de " +
               std::to_string(nombre_colonnes);
    for (std::size_t i = 0; i < nombre_colonnes; ++i)
        if (!utf8_valide(champs[i]))
            return std::string("« ") + colonnes_journal[i] + " » n'est pas un texte UTF-8 valide";
    for (std::size_t i : {col_numero, col_x, col_y, col_chiffre_origine})
        if (!entier(champs[i]))
            return std::string("« ") + colonnes_journal[i] + " » n'est pas un nombre entier (« " +
                   affichable(champs[i]) + " »)";
    for (std::size_t i : {col_point_depart, col_point_fin, col_diagonale, col_branche, col_est, col_nord}) {
        double v;
        if (!nombre_fini(champs[i], v))
            return std::string("« ") + colonnes_journal[i] + " » n'est pas un nombre (« " +
                   affichable(champs[i]) + " »)";
        if ((i == col_est || i == col_nord) && std::fabs(v) > limite_metres)
            return std::string("« ") + colonnes_journal[i] + " » est à plus de 1000 km du carroyage";
        if (i == col_est) o.est = v;
        if (i == col_nord) o.nord = v;
    }
    for (std::size_t i = 0; i < nombre_colonnes; ++i) o.champs[i] = champs[i];
    return {};
}

}  // namespace

journal_lu lire_journal(std::string_view texte) {
    journal_lu j;
    std::size_t pos = 0, lignes = 0, ligne = 1;
    std::vector<std::string> champs;
    if (texte.empty() || lire_enregistrement_csv(texte, pos, champs, lignes) != etat_csv::ok ||
        champs.size() != nombre_colonnes)
        return j;
    for (std::size_t i = 0; i < nombre_colonnes; ++i)
        if (champs[i] != colonnes_journal[i]) return j;
    j.entete_reconnu = true;
    ligne += lignes;

    while (pos < texte.size()) {
        const std::size_t debut = ligne, depart = pos;
        etat_csv e = lire_enregistrement_csv(texte, pos, champs, lignes);
        ligne += lignes;
        // A quote opened by a hand edit runs over the lines after it: when
        // such a record is not a find, its first line alone is skipped and
        // the others are read again on their own.
        const std::size_t nl = texte.find('\n', depart);
        const bool plusieurs_lignes = nl != std::string_view::npos && nl + 1 < pos;
        std::string raison;
        objet_lu o{};
        if (e == etat_csv::guillemet_non_ferme || (e != etat_csv::ok && plusieurs_lignes)) {
            raison = "guillemet non fermé";
        } else if (e == etat_csv::texte_apres_guillemet) {
            raison = "texte après un guillemet fermant";
        } else if (champs.size() == 1 && champs[0].empty()) {
            continue;  // an empty line holds no find
        } else {
            raison = verifier(champs, o);
            if (!raison.empty() && plusieurs_lignes)
                raison = "guillemet non fermé sur sa ligne (" + raison + ")";
        }
        if (raison.empty()) {
            o.ligne = debut;
            j.objets.push_back(std::move(o));
            continue;
        }
        j.avertissements.push_back({debut, std::move(raison)});
        if (plusieurs_lignes) {
            pos = nl + 1;
            ligne = debut + 1;
        }
    }
    return j;
}
