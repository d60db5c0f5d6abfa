// From the journal's text to finds, one record at a time, one warning per
// damaged line.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/export.h"
#include "export/flux.h"
#include "export/interne.h"
#include "journal/csv.h"
#include "survey/survey.h"
#include "systeme/utf8.h"

namespace {

bool entier(std::string_view s, std::int32_t& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
}

// Past this distance from A1 a value is damage, not a place on a site; it
// also keeps the square arithmetic of the plan within integers.
constexpr double limite_metres = 1e6;

constexpr char lue_en_windows_1252[] = "pas en UTF-8, lue en Windows-1252 (enregistrée par un tableur ?)";

constexpr std::size_t colonnes_mesures[] = {
    col_lettre_origine, col_chiffre_origine, col_point_depart, col_point_fin,
    col_diagonale,      col_branche,         col_est,          col_nord};

// A line the recorder wrote from a record of ESSAI.QRD that the journal
// lacked: the record's square, number, X and Y, nothing it cannot know.
bool sans_mesures(const std::vector<std::string>& champs) {
    for (std::size_t i : colonnes_mesures)
        if (!champs[i].empty()) return false;
    return true;
}

bool uuid_minuscule(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool tiret = i == 8 || i == 13 || i == 18 || i == 23;
        if (tiret ? s[i] != '-' : !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f')))
            return false;
    }
    return true;
}

std::string pas_un(std::size_t colonne, const char* quoi, std::string_view valeur) {
    return std::string("« ") + colonnes_journal[colonne] + " » n'est pas " + quoi + " (« " +
           affichable(valeur) + " »)";
}

// Empty when the record is a find; otherwise why it is not.
std::string verifier(const std::vector<std::string>& champs, std::size_t colonnes, objet_lu& o) {
    if (champs.size() != colonnes)
        return std::to_string(champs.size()) + (champs.size() > 1 ? " champs" : " champ") + " au lieu de " +
               std::to_string(colonnes);
    std::int32_t n;
    for (std::size_t i : {col_numero, col_x, col_y})
        if (!entier(champs[i], n)) return pas_un(i, "un nombre entier", champs[i]);
    const bool mesure = !sans_mesures(champs);
    if (mesure) {
        if (!entier(champs[col_chiffre_origine], n))
            return pas_un(col_chiffre_origine, "un nombre entier", champs[col_chiffre_origine]);
        for (std::size_t i :
             {col_point_depart, col_point_fin, col_diagonale, col_branche, col_est, col_nord}) {
            double v;
            if (!nombre_fini(champs[i], v)) return pas_un(i, "un nombre", champs[i]);
            if ((i == col_est || i == col_nord) && std::fabs(v) > limite_metres)
                return std::string("« ") + colonnes_journal[i] + " » est à plus de 1000 km du carroyage";
        }
    }
    if (colonnes > col_id && !uuid_minuscule(champs[col_id]))
        return pas_un(col_id, "un identifiant", champs[col_id]);
    double profondeur = 0;
    const bool a_profondeur = colonnes > col_profondeur && !champs[col_profondeur].empty();
    if (a_profondeur &&
        (!nombre_fini(champs[col_profondeur], profondeur) || std::fabs(profondeur) > limite_metres))
        return pas_un(col_profondeur, "une profondeur en mètres", champs[col_profondeur]);
    for (std::size_t i = 0; i < nombre_colonnes; ++i) o.champs[i] = i < colonnes ? champs[i] : std::string();
    if (colonnes <= col_id) o.champs[col_id] = identifiant_derive(o.champs);
    for (std::size_t i = 0; i < nombre_colonnes; ++i)
        if (texte_de_colonne(i)) o.champs[i] = texte_de_cellule(o.champs[i]);
    o.colonnes = colonnes;
    o.a_profondeur = a_profondeur;
    o.profondeur = profondeur;
    o.place = mesure;
    return {};
}

double nombre(const std::string& s) {
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

const char* raison_refus(refus_carre r) {
    switch (r) {
    case refus_carre::lettre_origine:
        return "la lettre d'origine n'est pas une lettre de A à Z";
    case refus_carre::colonne_hors_grille:
        return "la colonne tombe hors de A à Z";
    case refus_carre::abscisse_negative:
    case refus_carre::ordonnee_negative:
        return "l'objet tombe hors du carroyage";
    default:
        return "les mesures ne placent pas l'objet";
    }
}

}  // namespace

std::string placer(objet_lu& o) {
    if (!o.place) return {};
    const std::string& lettre = o.champs[col_lettre_origine];
    std::int32_t chiffre = 0;
    entier(o.champs[col_chiffre_origine], chiffre);
    const double est_ligne = nombre(o.champs[col_est]), nord_ligne = nombre(o.champs[col_nord]);

    resultat_carre r;
    refus_carre refus = refus_carre::lettre_origine;
    if (lettre.size() == 1 && chiffre >= INT16_MIN && chiffre <= INT16_MAX)
        refus = calcul_carre(alphabet_grille, lettre[0], static_cast<std::int16_t>(chiffre),
                             nombre(o.champs[col_point_fin]) - nombre(o.champs[col_point_depart]),
                             nombre(o.champs[col_diagonale]), nombre(o.champs[col_branche]), r);
    double est = 0, nord = 0;
    std::string raison;
    if (refus != refus_carre::aucun ||
        !position_grille(alphabet_grille, lettre[0], static_cast<std::int16_t>(chiffre), r, est, nord)) {
        raison = raison_refus(refus);
    } else {
        std::int32_t x = 0, y = 0;
        entier(o.champs[col_x], x);
        entier(o.champs[col_y], y);
        // The recorder wrote est and nord to the millimetre from the same
        // computation; more than half a millimetre apart is an edit.
        constexpr double demi_mm = 0.0005 + 1e-9;
        if (o.champs[col_carre] != r.carre || x != r.xcarre || y != r.ycarre ||
            std::fabs(est - est_ligne) > demi_mm || std::fabs(nord - nord_ligne) > demi_mm)
            raison = std::string("ses mesures donnent ") + r.carre + " (" + std::to_string(r.xcarre) + ", " +
                     std::to_string(r.ycarre) + "), est " + texte_millimetres(est) + ", nord " +
                     texte_millimetres(nord);
    }
    if (!raison.empty()) {
        // What the line says is what an editor meant to say.
        o.est = est_ligne;
        o.nord = nord_ligne;
        o.colonne = static_cast<long>(std::floor(est_ligne));
        o.rangee = static_cast<long>(std::floor(nord_ligne));
        return raison + " : placé d'après son est et son nord";
    }
    o.est = est;
    o.nord = nord;
    // The square from the solver's own x and y, never from a sum that could
    // round up to the next column or row.
    o.colonne = position_lettre(alphabet_grille, lettre[0]) + static_cast<long>(std::trunc(r.x));
    double entiere;
    const double fraction = std::modf(r.y, &entiere);
    const long profondeur = static_cast<long>(entiere);
    o.rangee = r.premier_cas ? r.rang - 1 : (chiffre - 1) - profondeur - (fraction > 0 ? 1 : 0);
    return {};
}

struct lecteur_journal::etat {
    explicit etat(source lire) : csv(std::move(lire)) {}
    lecteur_csv csv;
    avertir a;
    std::size_t colonnes = 0;
    std::vector<std::string> champs;
    bool windows_1252_dit = false;  // the caller said it for the whole text

    // A line that is not UTF-8 is one a spreadsheet saved in Windows-1252:
    // true when it was, and is now decoded.
    bool decoder() {
        if (std::all_of(champs.begin(), champs.end(), [](const std::string& c) { return utf8_valide(c); }))
            return false;
        for (std::string& c : champs) c = utf8::de_windows_1252(c);
        return true;
    }
};

lecteur_journal::lecteur_journal(source lire, avertir a) : e_(std::make_unique<etat>(std::move(lire))) {
    e_->a = std::move(a);
}
lecteur_journal::~lecteur_journal() = default;

bool lecteur_journal::vide() const {
    return e_->csv.vide();
}
int lecteur_journal::erreur() const {
    return e_->csv.erreur();
}
void lecteur_journal::tout_en_windows_1252() {
    e_->windows_1252_dit = true;
}

const entete_lue& lecteur_journal::dialecte() const {
    return e_->csv.dialecte();
}

std::size_t lecteur_journal::entete() {
    return e_->colonnes = e_->csv.entete();
}

bool lecteur_journal::suivant(objet_lu& o) {
    etat& e = *e_;
    if (e.colonnes == 0) return false;
    lecteur_csv::enregistrement r;
    while (e.csv.suivant(e.champs, r)) {
        if (r.trop_long) {
            e.a({r.ligne, "plus de " + std::to_string(longueur_ligne_max) + " octets, ligne abîmée"});
            continue;
        }
        // A quote opened by a hand edit runs over the lines after it: when
        // such a record is not a find, its first line alone is skipped and
        // the others are read again on their own.
        std::string raison;
        bool decodee = false;
        if (r.etat == etat_csv::guillemet_non_ferme || (r.etat != etat_csv::ok && r.plusieurs_lignes)) {
            raison = "guillemet non fermé";
        } else if (r.etat == etat_csv::texte_apres_guillemet) {
            raison = "texte après un guillemet fermant";
        } else if (e.champs.size() == 1 && e.champs[0].empty()) {
            continue;  // an empty line holds no find
        } else {
            decodee = e.decoder();
            raison = verifier(e.champs, e.colonnes, o);
            if (!raison.empty() && r.plusieurs_lignes)
                raison = "guillemet non fermé sur sa ligne (" + raison + ")";
        }
        if (raison.empty()) {
            o.ligne = r.ligne;
            if (decodee && !e.windows_1252_dit) e.a({r.ligne, std::string(lue_en_windows_1252), false});
            if (std::string p = placer(o); !p.empty()) e.a({r.ligne, std::move(p), false});
            return true;
        }
        e.a({r.ligne, std::move(raison)});
        if (r.plusieurs_lignes) e.csv.reprendre_apres_premiere_ligne();
    }
    return false;
}

journal_lu lire_journal(std::string_view texte) {
    journal_lu j;
    std::size_t lu = 0;
    lecteur_journal l(
        [&](char* t, std::size_t n) {
            n = std::min(n, texte.size() - lu);
            if (n > 0) std::memcpy(t, texte.data() + lu, n);
            lu += n;
            return static_cast<long>(n);
        },
        [&](const avertissement& a) { j.avertissements.push_back(a); });
    j.colonnes = l.entete();
    objet_lu o;
    while (l.suivant(o)) j.objets.push_back(o);
    return j;
}
