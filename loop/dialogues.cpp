#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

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

// The last column a line of text or typing may take on row `y`: the cell
// before the diagram's first glyph on that row.
int derniere_colonne(int y) {
    return premiere_colonne_schema(y) - 1;
}

// A prompt at (x, y), whose answer is typed after it and stops before the diagram.
void inviter(int x, int y, const char* invite) {
    textcolor(couleur_blanc);
    gotoxy(x, y);
    console::printf("%s", invite);
    // The answer's cells white on blue, up to the diagram: the diagram's own
    // blanks are black, and what is typed keeps its cell's colour.
    const int reponse = console::wherex();
    const int place = derniere_colonne(y) - reponse + 1;
    if (place > 0) cprintf("%*s", place, "");
    gotoxy(reponse, y);
    console::limiter_saisie(derniere_colonne(y));
}

bool suite_utf8(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The cells UTF-8 `texte` takes on the screen.
int cases_de(const char* texte) {
    int n = 0;
    for (const char* p = texte; *p != '\0'; ++p) n += !suite_utf8(*p);
    return n;
}

// Cuts UTF-8 `texte` to at most `cases` characters: when it is longer, the
// words that fit in cases - 3, then "...".
void couper(char* texte, int cases) {
    if (cases_de(texte) <= cases) return;
    char* p = texte;
    char* blanc = nullptr;  // the last blank before the cut
    for (int n = 0; *p != '\0'; ++p) {
        if (suite_utf8(*p)) continue;
        if (n == cases - 3) break;
        if (*p == ' ') blanc = p;
        ++n;
    }
    std::strcpy(*p == ' ' || blanc == nullptr ? p : blanc, "...");
}

// A measurement as the screen writes it: the journal's own text of it, so that
// both show one text, and ∞ for a value too large for a double (1e999).
std::string texte_valeur(double v) {
    if (std::isinf(v)) return v < 0 ? "-∞" : "∞";
    return texte_mesure(v);
}

// In place of the answer, in yellow, the value that will be used, so that the
// operator sees it: the value kept when the answer holds no number (`lue`
// false), the value read when it holds more than its number.
void montrer_valeur(int x, int y, const std::optional<double>& champ, bool lue) {
    const std::string valeur = champ ? texte_valeur(*champ) : std::string();
    const char* mot = lue ? "lue" : "gardée";
    char choix[4][64];
    int n = 0;
    if (champ) {
        std::snprintf(choix[n++], sizeof choix[0], "%s (valeur %s)", valeur.c_str(), mot);
        std::snprintf(choix[n++], sizeof choix[0], "%s (%s)", valeur.c_str(), mot);
        std::snprintf(choix[n++], sizeof choix[0], "%s", valeur.c_str());
        std::snprintf(choix[n++], sizeof choix[0], "(%s)", mot);
    } else {
        std::snprintf(choix[n++], sizeof choix[0], "(sans valeur)");
        std::snprintf(choix[n++], sizeof choix[0], "sans valeur");
    }
    const int place = derniere_colonne(y) - x + 1;
    if (place <= 0) return;
    gotoxy(x, y);
    console::printf("%*s", place, "");
    for (int i = 0; i < n; ++i) {
        if (cases_de(choix[i]) > place) continue;
        textcolor(couleur_jaune);
        gotoxy(x, y);
        cprintf("%s", choix[i]);
        textcolor(couleur_blanc);
        break;
    }
}

// A number prompt: keeps the field's value when the answer holds no number,
// and then says so on the prompt's row; an answer with more than its number
// ("2..5", "4.85m") shows there the value read from it. False when the
// answer was abandoned with Esc: the field is left as it was.
bool demander_nombre(int x, int y, const char* invite, std::optional<double>& champ) {
    inviter(x, y, invite);
    const int reponse = console::wherex();
    double v = champ.value_or(0.0);
    const bool lu = console::lire_nombre(v);
    if (console::ligne_abandonnee()) {
        console::vider_entree();
        return false;
    }
    if (!lu) {
        montrer_valeur(reponse, y, champ, false);
    } else {
        champ = v;
        if (!console::reste_blanc()) montrer_valeur(reponse, y, champ, true);
    }
    console::vider_entree();
    return true;
}

bool lettre_de_grille(const etat_releve& etat) {
    return position_lettre(etat.string, etat.lettre) >= 0;
}

bool chiffre_sur_16_bits(const etat_releve& etat) {
    return etat.chiffre >= INT16_MIN && etat.chiffre <= INT16_MAX;
}

// atoi: leading blanks, an optional sign, then digits up to the first other
// character. Saturates instead of overflowing; the range is checked at F3.
// False when there is no digit (atoi's silent 0).
bool valeur_decimale(const char* s, long& valeur) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negatif = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    const bool chiffres = *s >= '0' && *s <= '9';
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 1000000) v = v * 10 + (*s - '0');
    valeur = negatif ? -v : v;
    return chiffres;
}

// Why a find is refused: a heading, then two lines of at most 22 cells.
struct explication {
    const char* titre;
    const char* lignes[2];
};

constexpr const char* hors_carroyage = "Objet hors carroyage :";
constexpr const char* origine_invalide = "Origine invalide :";
constexpr const char* mesure_invalide = "Mesure invalide :";

constexpr explication sans_valeur = {"Calcul impossible :", {"mesure sans valeur :", "rien à calculer"}};
constexpr explication chiffre_hors = {origine_invalide, {"chiffre d'origine hors", "de -32768 à 32767"}};

explication expliquer(refus_carre r) {
    switch (r) {
    case refus_carre::valeur_non_finie:
        return {mesure_invalide, {"mesure trop grande", "ou non numérique"}};
    case refus_carre::lettre_origine:
        return {origine_invalide, {"lettre d'origine hors", "de A à Z (majuscules)"}};
    case refus_carre::distance_objet_nulle:
        return {mesure_invalide, {"distance nulle sur", "la diagonale"}};
    case refus_carre::diagonale_nulle:
        return {mesure_invalide, {"diagonale de", "longueur nulle"}};
    case refus_carre::abscisse_negative:
        return {hors_carroyage, {"à gauche de l'axe", "des ordonnées"}};
    case refus_carre::ordonnee_negative:
        return {"Base inversée :", {"point de fin en deçà", "du point de départ"}};
    case refus_carre::colonne_hors_grille:
        return {hors_carroyage, {"colonne hors des", "lettres A à Z"}};
    case refus_carre::hors_16_bits:
        return {hors_carroyage, {"position hors des", "limites du carroyage"}};
    case refus_carre::etiquette_trop_longue:
        return {hors_carroyage, {"nom de carré", "trop long"}};
    case refus_carre::aucun:
        break;
    }
    return {"", {"", ""}};
}

void montrer_refus(explication ex) {
    cadre_resultat();
    textcolor(couleur_rouge_clair);
    gotoxy(10, 19);
    cprintf("%s", ex.titre);
    textcolor(couleur_blanc);
    gotoxy(10, 20);
    cprintf("%s", ex.lignes[0]);
    gotoxy(10, 21);
    cprintf("%s", ex.lignes[1]);
    gotoxy(10, 22);
    cprintf("Rien n'est enregistré.");
}

// The rows a pass's messages take, in this order: below the panel, then the
// rows the prompts leave free (15 unless the label's own line stands there),
// and last the origin line, which has been seen by then.
class lignes_messages {
public:
    explicit lignes_messages(bool ligne_15_prise) : ligne_15_prise_(ligne_15_prise) {}
    int prendre() {
        while (n_ < 4) {
            const int l = lignes_[n_++];
            if (l != 15 || !ligne_15_prise_) return l;
        }
        return 0;
    }

private:
    static constexpr int lignes_[4] = {24, 12, 15, 13};
    bool ligne_15_prise_;
    int n_ = 0;
};

// One message of a pass on the next free row, cut before the diagram.
void dire_sur_le_panneau(lignes_messages& lignes, int couleur, int x, const char* texte) {
    const int ligne = lignes.prendre();
    if (ligne == 0) return;
    char copie[256];
    std::snprintf(copie, sizeof copie, "%s", texte);
    if (ligne != 24) x = 5;
    couper(copie, derniere_colonne(ligne) - x + 1);
    textcolor(couleur);
    gotoxy(x, ligne);
    cprintf("%s", copie);
    textcolor(couleur_blanc);
}

// "D5 n° 2, E4 n° 1" when it fits in `place` cells, else "" (the caller
// gives the count instead).
std::string liste_de_fiches(const std::vector<fiche>& fiches, int place) {
    std::string s;
    for (const fiche& f : fiches) {
        if (!s.empty()) s += ", ";
        s += std::string(f.carre) + " n° " + std::to_string(f.numero);
    }
    return cases_de(s.c_str()) <= place ? s : std::string();
}

// `debut` then the list of `fiches`, or `debut` then "N `nom`" when the list
// is too long for the row.
std::string dire_les_fiches(const char* debut, const std::vector<fiche>& fiches, const char* nom,
                            const char* fin, int place) {
    const std::string liste = liste_de_fiches(fiches, place - cases_de(debut) - cases_de(fin));
    if (!liste.empty()) return debut + liste + fin;
    return debut + std::to_string(fiches.size()) + " " + nom + fin;
}

// Below the panel, left of the diagram: what became of the record file and
// of the find, when it is anything but a find recorded in the same file;
// then, in red, this run's records that a file reopened at the name lacks.
void montrer_bilan(const bilan_fiche& b, lignes_messages& lignes) {
    const char* fichier = b.changement == changement_fichier::remplace ? "ESSAI.QRD remplacé, rouvert"
                          : b.changement == changement_fichier::recree ? "ESSAI.QRD disparu, recréé"
                                                                       : nullptr;
    char texte[256];
    int couleur = couleur_rouge_clair;
    bool dire = true;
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
        dire = false;
    }
    if (dire) dire_sur_le_panneau(lignes, couleur, 5, texte);
    if (!b.manquantes.empty()) {
        const bool un = b.manquantes.size() == 1;
        const std::string s = dire_les_fiches(
            un ? "Absent d'ESSAI.QRD : " : "Absents d'ESSAI.QRD : ", b.manquantes, "objets de la séance",
            un ? " (numéro non redonné)" : " (numéros non redonnés)", derniere_colonne(15) - 5 + 1);
        dire_sur_le_panneau(lignes, couleur_rouge_clair, 5, s.c_str());
    }
}

// One find's recording: what it does under the record file's lock, and what
// it learns there, said once the lock is let go.
struct passe_objet final : rappels_fiche {
    passe_objet(etat_releve& e, const resultat_carre& res, const char* d) : etat(e), r(res), designation(d) {}

    etat_releve& etat;
    const resultat_carre& r;
    const char* designation;
    bool journalise = false;  // the find's line was tried
    int err_journal = 0;
    changement_fichier changement_journal = changement_fichier::aucun;
    std::vector<fiche> rattrapees;  // records the journal lacked, given their line
    int err_rattrapage = 0;         // not 0: rattrapees did not get it

    // The journal is brought level and given the find's line under the same
    // lock as the record.
    void avant(fichier_fiches& fic) override { err_rattrapage = rattraper_journal(etat.journal, fic, rattrapees); }
    std::int16_t numero_connu(const char* carre) override { return plus_grand_numero_journal(etat.journal, carre); }
    // The number is shown once taken, before the record is written.
    void montrer_numero(std::int16_t numero) override {
        gotoxy(10, 20);
        cprintf("Numéro : %d", numero);
    }
    void apres(const bilan_fiche& b) override { journaliser(b.numero); }

    void journaliser(std::int16_t numero);
};

// The recorded find's line in the journal, written under the record file's
// lock, so that both files end with the same find, and synced once that lock
// is let go. The find stays recorded whatever happens to the journal.
void passe_objet::journaliser(std::int16_t numero) {
    const char lettre[2] = {etat.lettre, '\0'};
    const std::string texte_lettre = console::en_utf8(lettre);
    const std::string texte_designation = console::en_utf8(designation);
    const auto chiffre = static_cast<std::int16_t>(etat.chiffre);
    objet_journal o{};
    o.horodatage = std::time(nullptr);
    o.carre = r.carre;
    o.numero = numero;
    o.xcarre = r.xcarre;
    o.ycarre = r.ycarre;
    o.designation = texte_designation;
    o.lettre_origine = texte_lettre;
    o.chiffre_origine = chiffre;
    o.point_depart = *etat.pt_inter_axes;
    o.point_fin = *etat.pt_origin_mesure;
    o.diagonale = *etat.dist_objet_diagonale;
    o.branche = *etat.dist_sur_axe_axis;
    journalise = true;
    err_journal = position_grille(etat.string, etat.lettre, chiffre, r, o.est, o.nord)
                      ? ajout_journal_sans_sync(etat.journal, o)
                      : EINVAL;
    changement_journal = etat.journal.changement;
}

// What became of the journal in this pass: the records it lacked, then the
// find's own line when it is not simply there.
void montrer_journal(const passe_objet& p, const bilan_fiche& b, lignes_messages& lignes) {
    if (!p.rattrapees.empty()) {
        const bool un = p.rattrapees.size() == 1;
        const char* debut =
            p.err_rattrapage == journal_incertain
                ? (un ? "Peut-être ajouté à ESSAI.CSV : " : "Peut-être ajoutés à ESSAI.CSV : ")
            : p.err_rattrapage != 0 ? (un ? "Manque à ESSAI.CSV : " : "Manquent à ESSAI.CSV : ")
            : un                    ? "Ajouté à ESSAI.CSV, sans mesures : "
                                    : "Ajoutés à ESSAI.CSV, sans mesures : ";
        const std::string s =
            dire_les_fiches(debut, p.rattrapees, "objets d'ESSAI.QRD", "", derniere_colonne(15) - 5 + 1);
        dire_sur_le_panneau(lignes, couleur_jaune, 1, s.c_str());
    }
    if (!p.journalise) return;
    const int err = p.err_journal;
    char texte[256];
    if (err == 0) {
        if (p.changement_journal != changement_fichier::aucun)
            std::snprintf(
                texte, sizeof texte, "%s %s : objet inscrit au journal.", nom_fichier_journal,
                p.changement_journal == changement_fichier::recree ? "disparu, recréé" : "remplacé, rouvert");
        else if (b.sort == sort_fiche::incertaine)
            std::snprintf(texte, sizeof texte, "%s : objet inscrit au journal.", nom_fichier_journal);
        else
            return;
    } else if (err == journal_etranger) {
        std::snprintf(texte, sizeof texte, "Pas au journal : %s n'en est pas un, laissé intact",
                      nom_fichier_journal);
    } else if (err == journal_incertain) {
        std::snprintf(texte, sizeof texte, "%s incertain : voyez s'il finit par cet objet",
                      nom_fichier_journal);
    } else {
        std::snprintf(texte, sizeof texte, "Dans %s, pas %s : %s", nom_fichier_fiches, nom_fichier_journal,
                      raison_systeme(err));
    }
    dire_sur_le_panneau(lignes, couleur_jaune, 1, texte);
}

// Above the prompts, the origin and baseline the find will use, so that a
// mistaken F1 or F2 is seen before the find is measured.
void montrer_origine_et_base(const etat_releve& etat) {
    const auto c = static_cast<unsigned char>(etat.lettre);
    const char lettre[2] = {(c >= 0x20 && c < 0x7F) || c >= 0x80 ? etat.lettre : '?', '\0'};
    char texte[256];
    std::snprintf(texte, sizeof texte, "Origine %s%ld · ligne de base %s à %s",
                  console::en_utf8(lettre).c_str(), etat.chiffre, texte_valeur(*etat.pt_inter_axes).c_str(),
                  texte_valeur(*etat.pt_origin_mesure).c_str());
    couper(texte, derniere_colonne(13) - 5 + 1);
    textcolor(couleur_blanc);
    gotoxy(5, 13);
    cprintf("%s", texte);
}

// A negative row (below row 0, or above the line from a negative origin)
// shows without its sign: the same name belongs to row |rang| too, 2 x |rang|
// rows higher.
void montrer_double_nom(const resultat_carre& r) {
    if (r.rang >= 0) return;
    char texte[256];
    std::snprintf(texte, sizeof texte, "%s : ce nom désigne aussi le carré %ld rangées plus haut", r.carre,
                  -2 * r.rang);
    couper(texte, derniere_colonne(15) - 5 + 1);
    textcolor(couleur_jaune);
    gotoxy(5, 15);
    cprintf("%s", texte);
    textcolor(couleur_blanc);
}

// Esc at an F3 prompt abandons the find; F1 and F2 let it pass unseen.
struct echap_abandonne {
    echap_abandonne() { console::abandon_par_echap(true); }
    ~echap_abandonne() { console::abandon_par_echap(false); }
    echap_abandonne(const echap_abandonne&) = delete;
    echap_abandonne& operator=(const echap_abandonne&) = delete;
};

void fin_de_passe() {
    console::_setcursortype(console::curseur_cache);
    textcolor(couleur_rouge_clair);
    gotoxy(5, 25);
    cprintf("[ESC] - Sortie / Autre touche pour continuer");
}

// Without an origin or a baseline there is no find to measure: says which
// to give first, and waits for a key. False then.
bool pret_pour_un_objet(const etat_releve& etat) {
    if (etat.origine_donnee && etat.distance) return true;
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
    return false;
}

// The find's two measurements and its designation. False when the find was
// abandoned with Esc: then nothing of it is left behind, not even its
// measurements as the values a later answer with no number keeps.
bool mesurer_objet(etat_releve& etat, char (&designation)[console::largeur + 1]) {
    const auto diagonale_avant = etat.dist_objet_diagonale;
    const auto branche_avant = etat.dist_sur_axe_axis;
    const echap_abandonne echap;
    bool abandon = false;
    montre_repere(repere_diagonale, true);
    abandon = !demander_nombre(5, 14, "Distance de l'objet sur la diagonale : ", etat.dist_objet_diagonale);
    montre_repere(repere_diagonale, false);
    if (!abandon) {
        montre_repere(repere_axe, true);
        abandon = !demander_nombre(5, 16, "Distance sur l'axe des axis : ", etat.dist_sur_axe_axis);
        montre_repere(repere_axe, false);
    }
    if (!abandon) {
        inviter(5, 17, "Désignation : ");
        console::lire_texte(designation, sizeof designation - 1);
        abandon = console::ligne_abandonnee();
        console::vider_entree();
    }
    if (abandon) {
        etat.dist_objet_diagonale = diagonale_avant;
        etat.dist_sur_axe_axis = branche_avant;
    }
    return !abandon;
}

// The find placed on the grid, or why it cannot be: the refusal is shown.
bool placer_objet(const etat_releve& etat, resultat_carre& r) {
    if (!etat.dist_objet_diagonale || !etat.dist_sur_axe_axis) {
        montrer_refus(sans_valeur);
        return false;
    }
    if (!chiffre_sur_16_bits(etat)) {
        montrer_refus(chiffre_hors);
        return false;
    }
    const refus_carre refus =
        calcul_carre(etat.string, etat.lettre, static_cast<std::int16_t>(etat.chiffre), *etat.distance,
                     *etat.dist_objet_diagonale, *etat.dist_sur_axe_axis, r);
    if (refus != refus_carre::aucun) {
        montrer_refus(expliquer(refus));
        return false;
    }
    return true;
}

// The panel of a placed find: its square and its X and Y; the number comes
// once taken.
void montrer_objet(const resultat_carre& r) {
    cadre_resultat();
    textcolor(couleur_magenta_clair);
    gotoxy(10, 19);
    cprintf("CARRE : %s", r.carre);
    montrer_double_nom(r);
    textcolor(couleur_blanc);
    gotoxy(10, 21);
    cprintf("Coordonnée X : %d", r.xcarre);
    gotoxy(10, 22);
    cprintf("Coordonnée Y : %d", r.ycarre);
}

// The find into ESSAI.QRD and the journal, and what became of both on the panel.
void enregistrer_objet(etat_releve& etat, const resultat_carre& r, const char* designation) {
    passe_objet p(etat, r, designation);
    const bilan_fiche b = enregistrer_fiche(*etat.fic, r.carre, r.xcarre, r.ycarre, p);
    lignes_messages lignes(r.rang < 0);
    montrer_bilan(b, lignes);
    // The panel's word rests on ESSAI.QRD, already synced: it is shown
    // before the journal's sync, whose outcome follows on its own line.
    console::presenter();
    if (p.journalise && p.err_journal == 0) p.err_journal = synchroniser_journal(etat.journal);
    montrer_journal(p, b, lignes);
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
    // A number line with no digit is no origin: never a silent row 0.
    etat.origine_donnee = valeur_decimale(ptr, etat.chiffre);
    console::vider_entree();
    textcolor(couleur_blanc);

    // An origin F3 will refuse is said now, each on a line of its own; the
    // value stays as typed.
    int ligne = 17;
    textcolor(couleur_rouge_clair);
    if (!lettre_de_grille(etat)) {
        gotoxy(2, ligne++);
        cprintf("Lettre d'origine hors de A à Z : F3 refusera l'objet.");
    }
    if (!etat.origine_donnee) {
        gotoxy(2, ligne++);
        cprintf("Chiffre d'origine absent : F3 refusera l'objet.");
    } else if (!chiffre_sur_16_bits(etat)) {
        gotoxy(2, ligne++);
        cprintf("Chiffre hors de -32768 à 32767 : F3 refusera l'objet.");
    }
    if (ligne != 17) {
        console::_setcursortype(console::curseur_cache);
        gotoxy(5, 25);
        cprintf("Une touche pour revenir au menu");
        attendre_une_touche();
    }
    textcolor(couleur_blanc);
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
    if (!pret_pour_un_objet(etat)) return 27;
    montrer_origine_et_base(etat);
    // The whole text typed on its row, in code page 437.
    char designation[console::largeur + 1];
    if (!mesurer_objet(etat, designation)) return 27;
    resultat_carre r{};
    if (placer_objet(etat, r)) {
        montrer_objet(r);
        enregistrer_objet(etat, r, designation);
    }
    fin_de_passe();
    return attendre_une_touche();
}
