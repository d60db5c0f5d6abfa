// Finding a find again by its label, and writing its changes to the journal.

#include "journal/retouche.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "journal/csv.h"
#include "survey/fiches_lecture.h"
#include "systeme/systeme.h"

namespace {

// Plain ASCII ranges, so the answer doesn't depend on the locale and the bytes of an accented
// UTF-8 letter are never letters here.
bool lettre(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool chiffre(char c) {
    return c >= '0' && c <= '9';
}

// The whole text must be one number that fits 16 bits: "12" passes, while "", " 12", "12a" and
// "40000" fail. A leading minus is accepted, so a caller that needs a positive number checks for
// it.
bool entier_16(std::string_view s, std::int16_t& v) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
}

void sauter_blancs(std::string_view& t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
}

// The label's lines in the journal at `nom`, in file order (none when no
// journal is there).
int lignes_du_journal(const char* nom, std::string_view carre, std::int16_t numero,
                      std::vector<ligne_objet>& lignes) {
    systeme::fichier f;
    systeme::etat_fichier e;
    if (const int err = ouvrir_a_lire(nom, f, e); err != 0 || !f.ouvert()) return err;
    lecteur_csv l(octets_de(f));
    const std::size_t colonnes = l.entete();
    std::vector<std::string> champs;
    lecteur_csv::enregistrement r;
    std::int16_t n = 0;
    // A header of 0 columns skips the loop, leaving the list empty and the reader's error to be
    // returned.
    while (colonnes != 0 && l.suivant(champs, r)) {
        // A damaged, overlong or wrongly sized record is passed over without failing the search,
        // since its fields could not be matched to columns.
        if (r.trop_long || r.etat != etat_csv::ok || champs.size() != colonnes) continue;
        // The number is compared by value, so "02" matches 2. The square must match exactly,
        // capitals included.
        if (champs[col_carre] != carre || !entier_16(champs[col_numero], n) || n != numero) continue;
        ligne_objet o;
        // Columns beyond a shorter header keep their empty strings, col_id among them when the
        // journal has none.
        for (std::size_t i = 0; i < colonnes; ++i) o.champs[i] = std::move(champs[i]);
        for (std::size_t i : {col_designation, col_lettre_origine, col_us, col_decapage, col_fouilleur,
                              col_etat, col_motif, col_par})
            o.champs[i] = texte_de_cellule(o.champs[i]);
        lignes.push_back(std::move(o));
    }
    const int err = l.erreur();
    systeme::fermer(f);
    return err;
}

// The last record of the label in ESSAI.QRD, read whole.
int fiche_du_fichier(const fichier_fiches& fic, std::string_view carre, std::int16_t numero, fiche& trouvee,
                     bool& trouve) {
    trouve = false;
    if (!fic.fichier.ouvert()) return 0;
    systeme::etat_fichier e;
    if (const int err = systeme::etat(fic.fichier, e)) return err;
    // Each match overwrites the one before, so the scan runs to the size just read and the last
    // record wins.
    return fiches_lecture::lire_fiches(fiches_lecture::source_fichier(fic.fichier, fic.arret), 0, e.taille,
                                       [&](const registre_numeros::numero_lu* lus, std::size_t n) {
                                           for (std::size_t i = 0; i < n; ++i)
                                               if (lus[i].numero == numero && lus[i].carre == carre) {
                                                   trouvee = fiche_de(lus[i]);
                                                   trouve = true;
                                               }
                                       });
}

// A spreadsheet in a French locale saves 2.5 as 2,5.
double nombre(std::string s) {
    for (char& c : s)
        if (c == ',') c = '.';
    // Stays 0 when the text is empty or doesn't start with a number; "2,5" has become "2.5" by now
    // and gives 2.5.
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Laxer than entier_16: trailing text is ignored ("12x" gives 12), and an empty or out-of-range
// field gives 0.
std::int16_t entier(const std::string& s) {
    std::int16_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

}  // namespace

// " d5 n° 12" gives "D5" and 12: letters then digits form the square, a separator is taken off,
// and the rest must be the number. On false, `carre` and `numero` may already have been changed,
// so use them only on true.
bool lire_etiquette(std::string_view t, std::string& carre, std::int16_t& numero) {
    sauter_blancs(t);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    std::size_t i = 0;
    while (i < t.size() && lettre(t[i])) ++i;
    const std::size_t lettres = i;
    while (i < t.size() && chiffre(t[i])) ++i;
    if (lettres == 0 || i == lettres || i > longueur_carre_max) return false;
    carre.assign(t.substr(0, i));
    for (char& c : carre)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    t.remove_prefix(i);
    // Between them, blanks or a slash, "n°" (or "no") among them.
    const std::size_t avant = t.size();
    sauter_blancs(t);
    if (!t.empty() && t.front() == '/') t.remove_prefix(1);
    sauter_blancs(t);
    // At most one mark is removed, by its length in bytes, as "°" takes more than one in UTF-8.
    for (std::string_view n : {"n°", "N°", "no", "No", "NO"})
        if (t.substr(0, n.size()) == n) {
            t.remove_prefix(n.size());
            break;
        }
    sauter_blancs(t);
    // Something must separate the two parts: in "D52" the digits all went to the square, and
    // nothing tells where a number would begin. "D5n°2" passes, the mark being separator enough.
    if (t.size() == avant) return false;
    return entier_16(t, numero) && numero > 0;
}

bool ligne_objet::mesuree() const {
    // Relies on the origin, baseline and measurement columns being contiguous; a single empty one
    // makes the line unmeasured.
    for (std::size_t i = col_lettre_origine; i <= col_nord; ++i)
        if (champs[i].empty()) return false;
    return true;
}

int chercher_objet(const fichier_fiches& fic, const journal_terrain& j, std::string_view carre,
                   std::int16_t numero, objet_retouche& o, bool& trouve) {
    // Clears what an earlier search left, so `carre` must not be a view into `o` itself.
    o = objet_retouche{};
    o.carre = carre;
    o.numero = numero;
    std::vector<ligne_objet> lignes;
    // An unreadable journal ends the search here, with `trouve` not set, instead of passing an
    // older record off as the find's present state.
    if (const int err = lignes_du_journal(j.nom, carre, numero, lignes)) return err;
    trouve = !lignes.empty();
    if (trouve) {
        // A label held twice (two stations gave it): its last find's lines.
        const std::string id = lignes.back().champs[col_id];
        // With ids a, b, b, only the two b lines are kept. Where the journal has no id column all
        // ids are empty and equal, so every line of the label stays.
        for (ligne_objet& l : lignes)
            if (l.champs[col_id] == id) o.lignes.push_back(std::move(l));
        o.au_journal = true;
        o.actuelle = o.lignes.back();
        return 0;
    }
    fiche f;
    if (const int err = fiche_du_fichier(fic, carre, numero, f, trouve)) return err;
    if (trouve) {
        // The other columns stay empty, so mesuree() is false and objet_de marks the find
        // sans_mesures.
        o.actuelle.champs[col_carre] = f.carre;
        o.actuelle.champs[col_numero] = std::to_string(f.numero);
        o.actuelle.champs[col_x] = std::to_string(f.xcarre);
        o.actuelle.champs[col_y] = std::to_string(f.ycarre);
    }
    return 0;
}

objet_journal objet_de(const ligne_objet& l) {
    const auto& c = l.champs;
    objet_journal o{};
    o.carre = c[col_carre].c_str();
    o.numero = entier(c[col_numero]);
    o.xcarre = entier(c[col_x]);
    o.ycarre = entier(c[col_y]);
    o.designation = c[col_designation];
    o.lettre_origine = c[col_lettre_origine];
    o.chiffre_origine = entier(c[col_chiffre_origine]);
    o.point_depart = nombre(c[col_point_depart]);
    o.point_fin = nombre(c[col_point_fin]);
    o.diagonale = nombre(c[col_diagonale]);
    o.branche = nombre(c[col_branche]);
    o.est = nombre(c[col_est]);
    o.nord = nombre(c[col_nord]);
    o.id = c[col_id];
    o.us = c[col_us];
    o.decapage = c[col_decapage];
    o.fouilleur = c[col_fouilleur];
    // An empty depth stays absent, distinct from a depth of 0.
    if (!c[col_profondeur].empty()) o.profondeur = nombre(c[col_profondeur]);
    o.etat = c[col_etat];
    o.motif = c[col_motif];
    o.par = c[col_par];
    // Missing measurements were read as 0 above; this flag tells them from real zeros.
    o.sans_mesures = !l.mesuree();
    return o;
}

changement_ecrit ecrire_changement(journal_terrain& j, const objet_journal& l) {
    changement_ecrit c;
    // After the lines still kept, never before them.
    if (!j.en_attente.empty()) c.err = ecrire_en_attente(j, c.attente_ecrites);
    // If an older line is still kept, this one isn't tried: c.err holds the reason that line
    // failed, and the change queues behind it. With two kept and only the first written,
    // attente_ecrites is 1 and the list ends as the second, then this one.
    if (j.en_attente.empty()) {
        c.err = ajout_journal(j, l);
        c.changement = j.changement;
        // Leaves on success, but also on err_incertain and err_journal_etranger, where the line is
        // not kept and `gardee` stays false.
        if (!ligne_a_garder(c.err)) return c;
    }
    j.en_attente.push_back(ligne_en_attente::de(l));
    j.err_en_attente = c.err;
    c.gardee = true;
    return c;
}
