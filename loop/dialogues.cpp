#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "loop/loop.h"
#include "screen/screen.h"

using console::cprintf;
using console::gotoxy;
using console::textcolor;

namespace {

void prologue() {
    console::clrscr();
    logo();
    schema();
    console::_setcursortype(console::curseur_normal);
}

// Waits for one whole key: an extended key is taken with its scan code, so
// that nothing of it is left for the next wait.
int attendre_une_touche() {
    int c = console::getch();
    if (c == 0) console::getch();
    return c;
}

// The last column a line of text or typing may take on row `y`.
int derniere_colonne(int y) {
    return y >= schema_haut ? schema_gauche - 1 : console::largeur;
}

// A prompt at (x, y), whose answer is typed after it and stops before the diagram.
void inviter(int x, int y, const char* invite) {
    textcolor(couleur_blanc);
    gotoxy(x, y);
    console::printf("%s", invite);
    console::limiter_saisie(derniere_colonne(y));
}

// Cuts UTF-8 `texte` to at most `cases` characters: when it is longer, the
// words that fit in cases - 3, then "...".
void couper(char* texte, int cases) {
    auto suite = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    int n = 0;
    for (const char* p = texte; *p != '\0'; ++p) n += !suite(*p);
    if (n <= cases) return;
    char* p = texte;
    char* blanc = nullptr;  // the last blank before the cut
    for (n = 0; *p != '\0'; ++p) {
        if (suite(*p)) continue;
        if (n == cases - 3) break;
        if (*p == ' ') blanc = p;
        ++n;
    }
    std::strcpy(*p == ' ' || blanc == nullptr ? p : blanc, "...");
}

// A number prompt: keeps the field's value when the answer holds no number.
void demander_nombre(int x, int y, const char* invite, std::optional<double>& champ) {
    inviter(x, y, invite);
    double v = champ.value_or(0.0);
    if (console::lire_nombre(v)) champ = v;
    console::vider_entree();
}

// atoi: leading blanks, an optional sign, then digits up to the first other
// character. Saturates instead of overflowing; the range is checked at F3.
long valeur_decimale(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negatif = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 1000000) v = v * 10 + (*s - '0');
    return negatif ? -v : v;
}

struct explication {
    const char* lignes[2];
};

explication expliquer(refus_carre r) {
    switch (r) {
    case refus_carre::valeur_non_finie:
        return {{"mesure trop grande", "ou non numérique"}};
    case refus_carre::lettre_origine:
        return {{"lettre d'origine hors", "de A à Z (majuscules)"}};
    case refus_carre::distance_objet_nulle:
        return {{"distance nulle sur", "la diagonale"}};
    case refus_carre::diagonale_nulle:
        return {{"diagonale de", "longueur nulle"}};
    case refus_carre::colonne_hors_grille:
        return {{"colonne hors des", "lettres A à Z"}};
    case refus_carre::hors_16_bits:
        return {{"position hors des", "limites du carroyage"}};
    case refus_carre::etiquette_trop_longue:
        return {{"nom de carré", "trop long"}};
    case refus_carre::aucun:
        break;
    }
    return {{"", ""}};
}

void montrer_refus(explication ex) {
    cadre_resultat();
    textcolor(couleur_rouge_clair);
    gotoxy(10, 19);
    cprintf("Objet hors carroyage :");
    textcolor(couleur_blanc);
    gotoxy(10, 20);
    cprintf("%s", ex.lignes[0]);
    gotoxy(10, 21);
    cprintf("%s", ex.lignes[1]);
    gotoxy(10, 22);
    cprintf("Rien n'est enregistré.");
}

// Below the panel, left of the diagram: what became of the record file and
// of the find, when it is anything but a find recorded in the same file.
void montrer_bilan(const bilan_fiche& b) {
    const char* fichier = b.changement == changement_fichier::remplace ? "ESSAI.QRD remplacé, rouvert"
                          : b.changement == changement_fichier::recree ? "ESSAI.QRD disparu, recréé"
                                                                       : nullptr;
    char texte[256];
    int couleur = couleur_rouge_clair;
    if (b.sort == sort_fiche::incertaine) {
        std::snprintf(texte, sizeof texte, "INCERTAIN : voyez si ESSAI.QRD finit par cet objet");
    } else if (b.sort == sort_fiche::non_enregistree) {
        std::snprintf(texte, sizeof texte, "%s NON enregistré : %s",
                      b.changement != changement_fichier::aucun ? "ESSAI.QRD rouvert ; objet" : "Objet",
                      raison_systeme(b.err));
    } else if (fichier != nullptr) {
        std::snprintf(texte, sizeof texte, "%s : objet enregistré.", fichier);
        couleur = couleur_jaune;
    } else {
        return;
    }
    couper(texte, derniere_colonne(24) - 5 + 1);
    textcolor(couleur);
    gotoxy(5, 24);
    cprintf("%s", texte);
}

void fin_de_passe() {
    console::_setcursortype(console::curseur_cache);
    textcolor(couleur_rouge_clair);
    gotoxy(5, 25);
    cprintf("[ESC] - Sortie / Autre touche pour continuer");
}

}  // namespace

void dialogue_origine(etat_releve& etat) {
    prologue();
    montre_repere(repere_lettres, true);
    inviter(2, 13, "Entrez la lettre de départ du carroyage (abscisses)(A,B,C,..) : ");
    etat.lettre = static_cast<char>(console::lire_caractere());
    console::vider_entree();
    montre_repere(repere_lettres, false);

    montre_repere(repere_chiffres, true);
    inviter(2, 15, "Entrez le chiffre de départ du carroyage (ordonnées)(1,2,3,.) : ");
    char lettre2[8];
    lettre2[0] = 6;
    const char* ptr = console::cgets(lettre2);
    etat.chiffre = valeur_decimale(ptr);
    console::vider_entree();
    textcolor(couleur_blanc);
    etat.origine_donnee = true;
}

void dialogue_base(etat_releve& etat) {
    prologue();
    montre_repere(repere_depart, true);
    demander_nombre(5, 18, "Point de départ sur l'axe des ordonnées : ", etat.pt_inter_axes);
    montre_repere(repere_depart, false);

    montre_repere(repere_fin, true);
    demander_nombre(5, 19, "Point de  fin  sur  l'axe des ordonnées : ", etat.pt_origin_mesure);
    if (etat.pt_inter_axes && etat.pt_origin_mesure)
        etat.distance = *etat.pt_origin_mesure - *etat.pt_inter_axes;
    else
        etat.distance.reset();
    montre_repere(repere_fin, false);

    textcolor(couleur_blanc);
    gotoxy(5, 21);
    char ligne[128];
    if (!etat.distance)
        std::snprintf(ligne, sizeof ligne, "Distance non calculée : un point est sans valeur.");
    else if (!std::isfinite(*etat.distance) ||
             std::snprintf(ligne, sizeof ligne, "Distance entre les points : %2.0f m.", *etat.distance) >
                 derniere_colonne(21) - 5 + 1)
        std::snprintf(ligne, sizeof ligne, "Distance entre les points : trop grande.");
    console::printf("%s", ligne);

    console::_setcursortype(console::curseur_cache);
    attendre_une_touche();
}

int dialogue_objet(etat_releve& etat) {
    prologue();
    if (!etat.origine_donnee || !etat.distance) {
        console::_setcursortype(console::curseur_cache);
        textcolor(couleur_blanc);
        gotoxy(5, 14);
        if (!etat.origine_donnee && !etat.distance)
            cprintf("Donnez d'abord l'origine du carroyage [F1] et la ligne de base [F2].");
        else if (!etat.origine_donnee)
            cprintf("Donnez d'abord l'origine du carroyage [F1].");
        else
            cprintf("Donnez d'abord la ligne de base [F2] : ses deux points.");
        textcolor(couleur_rouge_clair);
        gotoxy(5, 25);
        cprintf("Une touche pour revenir au menu");
        attendre_une_touche();
        return 27;
    }

    montre_repere(repere_diagonale, true);
    demander_nombre(5, 14, "Distance de l'objet sur la diagonale : ", etat.dist_objet_diagonale);
    montre_repere(repere_diagonale, false);

    montre_repere(repere_axe, true);
    demander_nombre(5, 16, "Distance sur l'axe des axis : ", etat.dist_sur_axe_axis);
    montre_repere(repere_axe, false);

    inviter(5, 17, "Désignation : ");
    char designation[11];
    console::lire_mot(designation, 10);
    console::vider_entree();

    resultat_carre r{};
    refus_carre refus = refus_carre::aucun;
    if (!etat.dist_objet_diagonale || !etat.dist_sur_axe_axis) {
        montrer_refus({{"mesure sans valeur :", "rien à calculer"}});
    } else if (etat.chiffre < INT16_MIN || etat.chiffre > INT16_MAX) {
        montrer_refus({{"chiffre d'origine hors", "de -32768 à 32767"}});
    } else if ((refus = calcul_carre(etat.string, etat.lettre, static_cast<std::int16_t>(etat.chiffre),
                                     *etat.distance, *etat.dist_objet_diagonale, *etat.dist_sur_axe_axis,
                                     r)) != refus_carre::aucun) {
        montrer_refus(expliquer(refus));
    } else {
        cadre_resultat();
        textcolor(couleur_magenta_clair);
        gotoxy(10, 19);
        cprintf("CARRE : %s", r.carre);
        textcolor(couleur_blanc);
        gotoxy(10, 21);
        cprintf("Coordonnée X : %d", r.xcarre);
        gotoxy(10, 22);
        cprintf("Coordonnée Y : %d", r.ycarre);

        // The number is shown once taken, before the record is written.
        const bilan_fiche b = enregistrer_fiche(
            *etat.fic, r.carre, r.xcarre, r.ycarre,
            [](void*, std::int16_t numero) {
                gotoxy(10, 20);
                cprintf("Numéro : %d", numero);
            },
            nullptr);
        montrer_bilan(b);
    }

    fin_de_passe();
    return attendre_une_touche();
}
