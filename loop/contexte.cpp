// F4, the context of the finds, and the depth F3 asks when it says so.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "loop/invites.h"
#include "loop/loop.h"
#include "screen/screen.h"

using console::cprintf;
using console::gotoxy;
using console::textcolor;

namespace {

// A text of the context, read on its row as the designation is: UTF-8 as
// typed, without blanks at its ends. Its value stands there already, so
// that Enter keeps it; a line erased is an empty field.
void lire_champ(int x, int y, const char* invite, std::string& champ) {
    inviter(x, y, invite);
    console::proposer_reponse(champ);
    console::lire_texte(champ, console::largeur);
    console::vider_entree();
}

// O or N, as F1 reads its letter, the current answer standing there for
// Enter. Anything else answers no, and says so.
bool lire_oui_non(int x, int y, const char* invite, bool actuel) {
    inviter(x, y, invite);
    const int reponse_x = console::wherex();
    console::proposer_reponse(actuel ? "O" : "N");
    const int c = console::lire_caractere();
    console::vider_entree();
    const bool oui = c == 'O' || c == 'o';
    if (oui || c == 'N' || c == 'n') return oui;
    textcolor(couleur_jaune);
    gotoxy(reponse_x, y);
    cprintf("non (ni O ni N)");
    textcolor(couleur_blanc);
    return false;
}

// Below F4's answers, in yellow, when the journal at the name was started
// before the context's columns: the finds' lines there will leave it out,
// and a new journal keeps it.
void dire_journal_sans_contexte() {
    static constexpr const char* lignes[] = {
        "ESSAI.CSV a été commencé avant ces colonnes :",
        "US, décapage, fouilleur et profondeur n'y seront",
        "pas gardés. Pour les garder, renommez ESSAI.CSV :",
        "un nouveau journal commencera au prochain objet.",
    };
    int y = ecran_contexte::ligne_journal;
    for (const char* ligne : lignes) ecrire_ligne(y++, couleur_jaune, ligne);
}

}  // namespace

std::string texte_contexte(const contexte_fouille& c) {
    std::string s;
    auto ajouter = [&](const char* nom, const std::string& v) {
        if (v.empty()) return;
        if (!s.empty()) s += " · ";
        s += nom;
        s += v;
    };
    ajouter("", nom_de_l_us(c.us));
    ajouter("déc. ", c.decapage);
    ajouter("", c.fouilleur);
    if (c.profondeur_mesuree) ajouter("", "profondeur mesurée");
    return s;
}

void dialogue_contexte(etat_releve& etat) {
    prologue();
    contexte_fouille& c = etat.contexte;
    using namespace ecran_contexte;
    textcolor(couleur_rouge_clair);
    gotoxy(colonne_textes, ligne_touches);
    cprintf("%s", touches_des_champs);
    lire_champ(colonne_textes, ligne_us, "Unité stratigraphique (US) ou couche : ", c.us);
    lire_champ(colonne_textes, ligne_decapage, "Décapage : ", c.decapage);
    lire_champ(colonne_textes, ligne_fouilleur, "Fouilleur (initiales ou nom) : ", c.fouilleur);
    c.profondeur_mesuree =
        lire_oui_non(colonne_textes, ligne_profondeur,
                     "Profondeur mesurée pour chaque objet (O/N) : ", c.profondeur_mesuree);
    textcolor(couleur_blanc);
    gotoxy(colonne_textes, ligne_touches);
    cprintf("%*s", cases_de(touches_des_champs), "");

    // What F3 will record, where it will show it, and whether the journal
    // will keep it.
    const bool sans_colonnes = sans_contexte(forme_du_journal(etat.journal));
    if (contexte_montre(etat)) {
        montrer_contexte(etat);
    } else {
        textcolor(couleur_vert_clair);
        gotoxy(colonne_textes, ecran_objet::ligne_contexte);
        cprintf("%s", sans_colonnes ? "Contexte vide."
                                    : "Contexte vide : les objets auront ces champs vides au journal.");
        textcolor(couleur_blanc);
    }
    if (sans_colonnes) dire_journal_sans_contexte();
    console::_setcursortype(console::curseur_cache);
    attendre_une_touche();
}

bool contexte_montre(const etat_releve& etat) {
    return !texte_contexte(etat.contexte).empty();
}

void montrer_contexte(const etat_releve& etat) {
    const std::string contexte = texte_contexte(etat.contexte);
    if (contexte.empty()) return;
    char texte[256];
    std::snprintf(texte, sizeof texte, "Contexte : %s", contexte.c_str());
    couper(texte, cases_libres(colonne_textes, ecran_objet::ligne_contexte));
    textcolor(couleur_vert_clair);
    gotoxy(colonne_textes, ecran_objet::ligne_contexte);
    cprintf("%s", texte);
    textcolor(couleur_blanc);
}

int ligne_branche(const etat_releve& etat) {
    return etat.contexte.profondeur_mesuree ? ecran_objet::ligne_branche_sur_profondeur
                                            : ecran_objet::ligne_branche;
}

bool demander_profondeur(std::optional<double>& profondeur) {
    return demander_nombre(colonne_textes, ecran_objet::ligne_profondeur,
                           "Profondeur sous le zéro du site (m) : ", profondeur);
}

bool demander_profondeur(etat_releve& etat) {
    return !etat.contexte.profondeur_mesuree || demander_profondeur(etat.profondeur);
}

bool profondeur_donnee(const etat_releve& etat) {
    return !etat.contexte.profondeur_mesuree || etat.profondeur.has_value();
}

bool profondeur_finie(const etat_releve& etat) {
    return !etat.contexte.profondeur_mesuree || std::isfinite(*etat.profondeur);
}

void montrer_position_et_profondeur(const resultat_carre& r, double profondeur) {
    ecrire_panneau(panneau::ligne_x, couleur_blanc, "X : %d   Y : %d", r.xcarre, r.ycarre);
    char texte[64];
    std::snprintf(texte, sizeof texte, "Profondeur : %s m", texte_valeur(profondeur).c_str());
    couper(texte, panneau::largeur);
    ecrire_panneau(panneau::ligne_y, couleur_blanc, "%s", texte);
}
