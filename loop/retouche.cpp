// F5: a find mended after it was recorded: withdrawn, its designation and
// context corrected, measured again, or put back. Every change is one more
// journal line; ESSAI.QRD keeps its record as first written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "journal/enregistrement.h"
#include "journal/retouche.h"
#include "loop/attente.h"
#include "loop/invites.h"
#include "loop/loop.h"
#include "screen/screen.h"
#include "systeme/issue.h"
#include "systeme/systeme.h"

using console::cprintf;
using console::gotoxy;
using console::textcolor;

namespace {

// Why a find measured again into another square leaves its old label.
constexpr char motif_remesure[] = "remesuré : devient ";

namespace r = ecran_retouche;

// A text answer on its row, its current value standing there for Enter.
// False when abandoned with Esc.
bool demander_texte(int y, const char* invite, std::string& valeur, std::size_t n = console::saisie_max) {
    inviter(colonne_textes, y, invite);
    console::proposer_reponse(valeur);
    std::string lu;
    console::lire_texte_defilant(lu, n);
    const bool abandon = console::ligne_abandonnee();
    console::vider_entree();
    if (!abandon) valeur = lu;
    return !abandon;
}

// The label as the operator reads it on the bag.
std::string nom_objet(std::string_view carre, long numero) {
    return std::string(carre) + " n° " + std::to_string(numero);
}

// A journal time ("2026-06-22T14:05:09+02:00") as the screen says it.
std::string heure_lisible(const std::string& h) {
    if (h.size() < 19) return "heure inconnue";
    return h.substr(0, 10) + " à " + h.substr(11, 8);
}

std::string texte_profondeur(const std::string& p) {
    std::string s = p;
    for (char& c : s)
        if (c == '.') c = ',';
    return s + " m";
}

// What the screen says of a change line.
std::string texte_changement(const ligne_objet& l) {
    const auto& c = l.champs;
    std::string etat = c[col_etat];
    if (!etat.empty() && etat[0] >= 'a' && etat[0] <= 'z') etat[0] = static_cast<char>(etat[0] - 'a' + 'A');
    std::string s = etat + " le " + heure_lisible(c[col_horodatage]);
    if (!c[col_par].empty()) s += " par " + c[col_par];
    return s;
}

// The find as the files hold it now, on the rows below the label.
void montrer_objet(const objet_retouche& o) {
    const auto& c = o.actuelle.champs;
    std::string position = nom_objet(o.carre, o.numero) + " · X : " + c[col_x] + " · Y : " + c[col_y];
    if (!c[col_profondeur].empty()) position += " · profondeur " + texte_profondeur(c[col_profondeur]);
    ecrire_ligne(r::ligne_objet, o.retire() ? couleur_rouge_clair : couleur_magenta_clair,
                 position + (o.retire() ? " · RETIRÉ" : ""));
    if (!o.au_journal) {
        ecrire_ligne(r::ligne_designation, couleur_jaune, "ESSAI.CSV n'a pas sa ligne : voici ce que");
        ecrire_ligne(r::ligne_contexte_objet, couleur_jaune, "tient ESSAI.QRD (ni désignation ni mesures).");
        return;
    }
    ecrire_ligne(r::ligne_designation, couleur_blanc,
                 "Désignation : " + (c[col_designation].empty() ? "(sans)" : c[col_designation]));
    contexte_fouille k;
    k.us = c[col_us];
    k.decapage = c[col_decapage];
    k.fouilleur = c[col_fouilleur];
    const std::string contexte = texte_contexte(k);
    ecrire_ligne(r::ligne_contexte_objet, couleur_blanc,
                 contexte.empty() ? "Contexte vide" : "Contexte : " + contexte);
    ecrire_ligne(r::ligne_heure, couleur_blanc,
                 "Enregistré le " + heure_lisible(o.lignes.front().champs[col_horodatage]));
    // The latest change, with its reason below it.
    const ligne_objet* dernier = nullptr;
    for (const ligne_objet& l : o.lignes)
        if (!l.champs[col_etat].empty()) dernier = &l;
    if (dernier == nullptr) return;
    ecrire_ligne(r::ligne_changement, couleur_jaune, texte_changement(*dernier));
    if (!dernier->champs[col_motif].empty())
        ecrire_ligne(r::ligne_changement + 1, couleur_jaune, "Motif : " + dernier->champs[col_motif]);
}

// Says why F5 cannot keep a change in the journal at the name, when it
// cannot: true then.
bool dire_journal_sans_changements(const journal_terrain& j) {
    const std::size_t forme = forme_du_journal(j);
    if (forme != 0 && !sans_etat(forme)) return false;
    static constexpr const char* sans_colonnes[] = {
        "ESSAI.CSV a été commencé sans les colonnes",
        "des corrections : elles n'y seraient pas gardées.",
        "Pour corriger, renommez ESSAI.CSV : un nouveau",
        "journal commencera à la prochaine correction.",
    };
    static constexpr const char* etranger[] = {
        "ESSAI.CSV n'est pas un journal, ou ne se lit pas :",
        "aucune correction ne peut y être gardée.",
    };
    int y = r::ligne_offres;
    if (forme == 0)
        for (const char* l : etranger) ecrire_ligne(y++, couleur_jaune, l);
    else
        for (const char* l : sans_colonnes) ecrire_ligne(y++, couleur_jaune, l);
    return true;
}

// What the operator may do to this find: its keys, shown on the offers' rows.
std::string offres(const objet_retouche& o) {
    if (o.retire()) return "A";
    return o.au_journal && o.actuelle.mesuree() ? "RDM" : "RD";
}

void montrer_offres(const std::string& touches) {
    static constexpr struct {
        char touche;
        const char* texte;
    } libelles[] = {
        {'R', "[R] - Retirer"},
        {'D', "[D] - Désignation et contexte"},
        {'M', "[M] - Remesurer"},
        {'A', "[A] - Rétablir"},
    };
    int y = r::ligne_offres;
    for (char t : touches)
        for (const auto& l : libelles)
            if (l.touche == t) ecrire_ligne(y++, couleur_blanc, l.texte);
}

// The find named at the prompt, or why none: said in red at once.
bool demander_objet(etat_releve& etat, objet_retouche& o) {
    std::string proposee;
    if (!etat.fic->ecrites.empty()) {
        const fiche& f = etat.fic->ecrites.back();
        proposee = std::string(f.carre) + " " + std::to_string(f.numero);
    }
    std::string texte = proposee;
    if (!demander_texte(r::ligne_etiquette, "Objet (carré et numéro) : ", texte, 40)) return false;
    std::string carre;
    std::int16_t numero = 0;
    if (!lire_etiquette(texte, carre, numero)) {
        ecrire_ligne(r::ligne_objet, couleur_rouge_clair,
                     "« " + texte + " » : tapez le carré puis le numéro (D5 2, D5 n° 2, D5/2).");
        pour_revenir();
        return false;
    }
    bool trouve = false;
    if (const int err = chercher_objet(*etat.fic, etat.journal, carre, numero, o, trouve)) {
        ecrire_ligne(r::ligne_objet, couleur_rouge_clair,
                     nom_objet(carre, numero) + " : " + raison_systeme(err) + ".");
        pour_revenir();
        return false;
    }
    if (!trouve) {
        ecrire_ligne(r::ligne_objet, couleur_rouge_clair,
                     nom_objet(carre, numero) + " : ni ESSAI.QRD ni ESSAI.CSV ne tiennent ce numéro.");
        pour_revenir();
        return false;
    }
    return true;
}

// Who makes the change: the F4 excavator offered.
bool demander_par(int y, const etat_releve& etat, std::string& par) {
    par = etat.contexte.fouilleur;
    return demander_texte(y, "Par : ", par, 60);
}

// The change's line to be: the find as it now stands, at this time, its id
// given when it had none (a record the journal lacked).
struct changement {
    objet_journal l;
    std::string id, etat, motif, par, designation, us, decapage, fouilleur;
};

void preparer(changement& c, const objet_retouche& o, const char* etat) {
    c.l = objet_de(o.actuelle);
    c.id = o.actuelle.champs[col_id];
    if (c.id.empty()) c.id = nouvel_identifiant();
    c.l.id = c.id;
    c.etat = etat;
    c.l.etat = c.etat;
    c.l.motif = {};
    c.l.horodatage = systeme::horloge();
}

// What became of the change's line, from `y` on; true when it is on disk.
// A change's line, another program's lock on the journal waited for and said.
changement_ecrit ecrire_le_changement(etat_releve& etat, const objet_journal& l) {
    const attente_dite attente(etat);
    return ecrire_changement(etat.journal, l);
}

bool dire_ecriture(int y, const changement_ecrit& e, const std::string& fait) {
    if (e.attente_ecrites > 0 && y + 2 < ligne_touches)
        ecrire_ligne(
            y + 2, couleur_jaune,
            "ESSAI.CSV : " + std::to_string(e.attente_ecrites) + " ligne(s) gardée(s) enfin écrite(s).");
    if (e.err == 0) {
        ecrire_ligne(y, couleur_vert_clair, fait);
        return true;
    }
    if (e.gardee) {
        ecrire_ligne(y, couleur_jaune, std::string("Pas encore dans ESSAI.CSV : ") + raison_courte(e.err));
        ecrire_ligne(y + 1, couleur_jaune, "Le programme la garde et l'écrira plus tard.");
    } else if (e.err == err_incertain) {
        ecrire_ligne(y, couleur_jaune, "ESSAI.CSV incertain : voyez s'il finit par ce changement.");
    } else {
        ecrire_ligne(y, couleur_rouge_clair, std::string("Rien n'est changé : ") + raison_systeme(e.err));
    }
    return false;
}

// The find's summary on the context row of an action's screen.
void en_tete(const objet_retouche& o, const std::string& quoi) {
    prologue();
    ecrire_ligne(ecran_objet::ligne_contexte, couleur_magenta_clair,
                 quoi + " " + nom_objet(o.carre, o.numero));
}

void retirer(etat_releve& etat, const objet_retouche& o) {
    en_tete(o, "Retirer");
    const echap_abandonne echap;
    changement c;
    if (!demander_texte(r::ligne_premiere_invite, "Motif : ", c.motif, 120)) return;
    if (!demander_par(r::ligne_premiere_invite + 1, etat, c.par)) return;
    inviter(colonne_textes, r::ligne_premiere_invite + 2, "[O] pour confirmer le retrait : ");
    const int t = console::lire_caractere();
    const bool abandon = console::ligne_abandonnee();
    console::vider_entree();
    if (abandon || (t != 'O' && t != 'o')) {
        ecrire_ligne(r::ligne_bilan, couleur_jaune, "Rien n'est changé.");
        pour_revenir();
        return;
    }
    preparer(c, o, etat_retire);
    c.l.motif = c.motif;
    c.l.par = c.par;
    const changement_ecrit e = ecrire_le_changement(etat, c.l);
    dire_ecriture(r::ligne_bilan, e,
                  nom_objet(o.carre, o.numero) + " retiré : ce numéro ne sera pas redonné.");
    pour_revenir();
}

// The label a find measured again into another square became, when that
// is why it was withdrawn and the find there still stands: putting the old
// one back would make one find two.
std::string devenu_et_toujours_la(const etat_releve& etat, const objet_retouche& o) {
    const std::string& motif = o.actuelle.champs[col_motif];
    if (motif.rfind(motif_remesure, 0) != 0) return {};
    std::string carre;
    std::int16_t numero = 0;
    objet_retouche nouveau;
    bool trouve = false;
    if (!lire_etiquette(std::string_view(motif).substr(std::strlen(motif_remesure)), carre, numero) ||
        chercher_objet(*etat.fic, etat.journal, carre, numero, nouveau, trouve) != 0 || !trouve ||
        nouveau.retire())
        return {};
    return nom_objet(carre, numero);
}

void retablir(etat_releve& etat, const objet_retouche& o) {
    en_tete(o, "Rétablir");
    if (const std::string devenu = devenu_et_toujours_la(etat, o); !devenu.empty()) {
        ecrire_ligne(
            r::ligne_premiere_invite, couleur_rouge_clair,
            nom_objet(o.carre, o.numero) + " est devenu " + devenu + " : retirez d'abord " + devenu + ".");
        pour_revenir();
        return;
    }
    const echap_abandonne echap;
    changement c;
    if (!demander_par(r::ligne_premiere_invite, etat, c.par)) return;
    preparer(c, o, etat_retabli);
    c.l.par = c.par;
    const changement_ecrit e = ecrire_le_changement(etat, c.l);
    dire_ecriture(r::ligne_bilan, e, nom_objet(o.carre, o.numero) + " rétabli.");
    pour_revenir();
}

// A depth typed as text: a decimal point or comma; empty for none. False
// when it is no finite number.
bool lire_profondeur(std::string texte, std::optional<double>& p) {
    if (texte.empty()) {
        p.reset();
        return true;
    }
    for (char& c : texte)
        if (c == ',') c = '.';
    char* fin = nullptr;
    const double v = std::strtod(texte.c_str(), &fin);
    if (fin == texte.c_str() || *fin != '\0' || !std::isfinite(v)) return false;
    p = v;
    return true;
}

void corriger(etat_releve& etat, const objet_retouche& o) {
    en_tete(o, "Corriger");
    const echap_abandonne echap;
    const auto& a = o.actuelle.champs;
    changement c;
    c.designation = a[col_designation];
    c.us = a[col_us];
    c.decapage = a[col_decapage];
    c.fouilleur = a[col_fouilleur];
    std::string profondeur = a[col_profondeur];
    int y = r::ligne_premiere_invite;
    textcolor(couleur_rouge_clair);
    gotoxy(colonne_textes, ligne_touches);
    cprintf("%s", touches_des_champs);
    if (!demander_texte(y++, "Désignation : ", c.designation, longueur_designation_max) ||
        !demander_texte(y++, "US ou couche : ", c.us) || !demander_texte(y++, "Décapage : ", c.decapage) ||
        !demander_texte(y++, "Fouilleur : ", c.fouilleur) ||
        !demander_texte(y++, "Profondeur (m) : ", profondeur, 40))
        return;
    std::optional<double> z;
    if (!lire_profondeur(profondeur, z)) {
        ecrire_ligne(r::ligne_bilan, couleur_rouge_clair,
                     "Profondeur sans valeur lisible : rien n'est changé.");
        pour_revenir();
        return;
    }
    if (!demander_par(y, etat, c.par)) return;
    preparer(c, o, etat_corrige);
    c.l.designation = c.designation;
    c.l.us = c.us;
    c.l.decapage = c.decapage;
    c.l.fouilleur = c.fouilleur;
    c.l.profondeur = z;
    c.l.par = c.par;
    gotoxy(colonne_textes, ligne_touches);
    cprintf("%*s", console::largeur - colonne_textes, "");
    const changement_ecrit e = ecrire_le_changement(etat, c.l);
    dire_ecriture(r::ligne_bilan, e, nom_objet(o.carre, o.numero) + " corrigé.");
    pour_revenir();
}

// The panel of a find measured again: its square, number, X and Y, and the
// label it had when that is another.
void panneau_remesure(const resultat_carre& res, std::int16_t numero, const std::string& ancien) {
    cadre_resultat();
    ecrire_panneau(panneau::ligne_titre, couleur_magenta_clair, "CARRE : %s", res.carre);
    if (numero > 0)
        ecrire_panneau(panneau::ligne_numero, couleur_blanc, "Numéro : %d", numero);
    else
        ecrire_panneau(panneau::ligne_numero, couleur_blanc, "Numéro : —");
    ecrire_panneau(panneau::ligne_x, couleur_blanc, "X : %d   Y : %d", res.xcarre, res.ycarre);
    if (!ancien.empty()) {
        char texte[64];
        std::snprintf(texte, sizeof texte, "Était %s", ancien.c_str());
        couper(texte, panneau::largeur);
        ecrire_panneau(panneau::ligne_y, couleur_jaune, "%s", texte);
    }
}

// The measurements read again, and where they place the find.
struct remesure {
    std::optional<double> diagonale, branche, z;
    std::string par;
    char lettre = '\0';
    resultat_carre res{};
    double est = 0, nord = 0;
};

// The diagonal, the leg, the depth when the find has one, and who measures;
// false when abandoned with Esc.
bool relire_mesures(const etat_releve& etat, const objet_journal& avant, remesure& m) {
    m.diagonale = avant.diagonale;
    m.branche = avant.branche;
    m.z = avant.profondeur;
    const bool avec_z = avant.profondeur.has_value();
    return demander_diagonale(m.diagonale) &&
           demander_branche(avec_z ? ecran_objet::ligne_branche_sur_profondeur : ecran_objet::ligne_branche,
                            m.branche) &&
           (!avec_z || demander_profondeur(m.z)) && demander_par(ecran_objet::ligne_designation, etat, m.par);
}

// The square and grid position of the new measurements, with the origin and
// baseline the find was recorded with; false when they place it nowhere.
bool placer(const etat_releve& etat, const objet_journal& avant, remesure& m) {
    m.lettre = avant.lettre_origine.size() == 1 ? avant.lettre_origine[0] : '\0';
    const refus_carre refus =
        calcul_carre(etat.string, m.lettre, avant.chiffre_origine, avant.point_fin - avant.point_depart,
                     *m.diagonale, *m.branche, m.res);
    return refus == refus_carre::aucun && (!avant.profondeur || std::isfinite(*m.z)) &&
           position_grille(etat.string, m.lettre, avant.chiffre_origine, m.res, m.est, m.nord);
}

// The same square: the same label, its X and Y as now measured.
void remesurer_sur_place(etat_releve& etat, const objet_retouche& o, const remesure& m,
                         const std::string& ancien) {
    changement c;
    preparer(c, o, etat_remesure);
    c.l.xcarre = m.res.xcarre;
    c.l.ycarre = m.res.ycarre;
    c.l.diagonale = *m.diagonale;
    c.l.branche = *m.branche;
    c.l.est = m.est;
    c.l.nord = m.nord;
    c.l.profondeur = m.z;
    c.l.par = m.par;
    const changement_ecrit e = ecrire_le_changement(etat, c.l);
    panneau_remesure(m.res, o.numero, {});
    dire_ecriture(ecran_objet::ligne_sous_panneau, e, ancien + " remesuré : X et Y corrigés.");
}

// Another square: a new find there, numbered as any find, then the old
// label withdrawn, saying which one it became.
void remesurer_ailleurs(etat_releve& etat, const objet_retouche& o, const objet_journal& avant,
                        const remesure& m, const std::string& ancien) {
    objet_journal nouveau = avant;
    nouveau.diagonale = *m.diagonale;
    nouveau.branche = *m.branche;
    nouveau.profondeur = m.z;
    nouveau.id = {};
    nouveau.etat = nouveau.motif = nouveau.par = {};
    panneau_remesure(m.res, 0, ancien);
    const objet_enregistre n = enregistrer_objet(*etat.fic, etat.journal, m.res, nouveau, etat.string,
                                                 m.lettre, attente_a_l_ecran());
    if (n.bilan.sort != sort_fiche::enregistree) {
        ecrire_ligne(ecran_objet::ligne_sous_panneau, couleur_rouge_clair,
                     n.bilan.sort == sort_fiche::incertaine
                         ? "INCERTAIN : voyez si ESSAI.QRD finit par ce carré"
                         : std::string("Rien n'est changé : ") + raison_courte(n.bilan.err));
        return;
    }
    const std::string devient = nom_objet(m.res.carre, n.bilan.numero);
    panneau_remesure(m.res, n.bilan.numero, ancien);
    changement c;
    preparer(c, o, etat_retire);
    c.motif = motif_remesure + devient;
    c.l.motif = c.motif;
    c.l.par = m.par;
    const changement_ecrit e = ecrire_le_changement(etat, c.l);
    if (n.err_journal != 0)
        ecrire_ligne(ecran_objet::ligne_origine, couleur_jaune,
                     std::string("Ligne de ") + devient + (n.gardee ? " gardée, " : " ") +
                         "pas dans ESSAI.CSV : " + raison_courte(n.err_journal));
    dire_ecriture(ecran_objet::ligne_sous_panneau, e,
                  "Réétiquetez : " + ancien + " devient " + devient + ".");
}

void remesurer(etat_releve& etat, const objet_retouche& o) {
    prologue();
    const auto& a = o.actuelle.champs;
    const std::string ancien = nom_objet(o.carre, o.numero);
    // The origin and baseline it was recorded with, on the context row.
    ecrire_ligne(ecran_objet::ligne_contexte, couleur_vert_clair,
                 "Origine " + a[col_lettre_origine] + a[col_chiffre_origine] + " · ligne de base " +
                     a[col_point_depart] + " à " + a[col_point_fin] + " (celles de " + ancien + ")");
    ecrire_ligne(ecran_objet::ligne_origine, couleur_magenta_clair, "Remesurer " + ancien);
    const echap_abandonne echap;
    const objet_journal avant = objet_de(o.actuelle);
    remesure m;
    if (!relire_mesures(etat, avant, m)) return;
    if (!placer(etat, avant, m))
        ecrire_ligne(ecran_objet::ligne_sous_panneau, couleur_rouge_clair,
                     "Ces mesures ne placent pas l'objet : rien n'est changé.");
    else if (m.res.carre == o.carre)
        remesurer_sur_place(etat, o, m, ancien);
    else
        remesurer_ailleurs(etat, o, avant, m, ancien);
    pour_revenir();
}

}  // namespace

void dialogue_retouche(etat_releve& etat) {
    prologue();
    objet_retouche o;
    {
        const echap_abandonne echap;
        if (!demander_objet(etat, o)) return;
    }
    console::_setcursortype(console::curseur_cache);
    montrer_objet(o);
    if (dire_journal_sans_changements(etat.journal)) {
        pour_revenir();
        return;
    }
    const std::string touches = offres(o);
    montrer_offres(touches);
    dire_touches("[ESC] - Retour au menu, rien n'est changé");
    for (;;) {
        int t = attendre_une_touche();
        if (t == 27) return;
        if (t >= 'a' && t <= 'z') t -= 'a' - 'A';
        if (t == 0 || touches.find(static_cast<char>(t)) == std::string::npos) continue;
        switch (t) {
        case 'R':
            return retirer(etat, o);
        case 'D':
            return corriger(etat, o);
        case 'M':
            return remesurer(etat, o);
        case 'A':
            return retablir(etat, o);
        }
    }
}
