#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "journal/enregistrement.h"
#include "loop/attente.h"
#include "loop/invites.h"
#include "loop/loop.h"
#include "screen/screen.h"
#include "systeme/durable.h"
#include "systeme/utf8.h"

using console::cprintf;
using console::gotoxy;
using console::textcolor;

// The prompts and readings every dialogue shares (loop/invites.h).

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

int cases_libres(int x, int y) {
    return derniere_colonne(y) - x + 1;
}

// A prompt at (x, y), whose answer is typed after it and stops before the diagram.
void inviter(int x, int y, const char* invite) {
    textcolor(couleur_blanc);
    gotoxy(x, y);
    console::printf("%s", invite);
    // The answer's cells white on blue, up to the diagram: the diagram's own
    // blanks are black, and what is typed keeps its cell's colour.
    const int reponse = console::wherex();
    const int place = cases_libres(reponse, y);
    if (place > 0) cprintf("%*s", place, "");
    gotoxy(reponse, y);
    console::limiter_saisie(derniere_colonne(y));
}

void ecrire_ligne(int y, int couleur, const std::string& texte) {
    std::string copie = texte + std::string(4, '\0');  // room for couper's "..."
    couper(copie.data(), cases_libres(colonne_textes, y));
    textcolor(couleur);
    gotoxy(colonne_textes, y);
    cprintf("%s", copie.c_str());
    textcolor(couleur_blanc);
}

// Over the whole key row, so that a longer line it held goes.
void dire_touches(const char* texte) {
    console::_setcursortype(console::curseur_cache);
    textcolor(couleur_rouge_clair);
    gotoxy(colonne_textes, ligne_touches);
    cprintf("%-*s", console::largeur - colonne_textes, texte);
    textcolor(couleur_blanc);
}

void pour_revenir() {
    dire_touches("Une touche pour revenir au menu");
    attendre_une_touche();
}

// The cells UTF-8 `texte` takes on the screen.
int cases_de(const char* texte) {
    return console::cases_de_texte(texte);
}

// Cuts UTF-8 `texte` to at most `cases` cells: when it is longer, the words
// that fit in cases - 3, then "...".
void couper(char* texte, int cases) {
    if (cases_de(texte) <= cases) return;
    const std::string_view t(texte);
    std::size_t i = 0, coupe = t.size(), blanc = t.size();  // blanc: the last blank before the cut
    std::uint8_t montre[3];
    for (int n = 0; i < t.size();) {
        const std::size_t debut = i;
        const char32_t u = utf8::suivant(t, i);
        n += console::cases_de_caractere(u, montre);
        if (n > cases - 3) {
            coupe = debut;
            break;
        }
        if (u == U' ') blanc = debut;
    }
    std::strcpy(texte + (t[coupe] == ' ' || blanc == t.size() ? coupe : blanc), "...");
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
    const int place = cases_libres(x, y);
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

// A negative row (below row 0, or above the line from a negative origin)
// shows without its sign: the same name belongs to row |rang| too, 2 x |rang|
// rows higher.
formes_message texte_double_nom(const resultat_carre& r) {
    const std::string carre(r.carre), rangees = std::to_string(-2 * r.rang);
    return {carre + " : ce nom désigne aussi le carré " + rangees + " rangées plus haut",
            carre + " : aussi le carré " + rangees + " rangées plus haut"};
}

formes_message texte_deja_pris(int numero, bool au_journal) {
    const std::string n = "N° " + std::to_string(numero) + " déjà ";
    return {n + (au_journal ? "au journal" : "dans ESSAI.QRD") + " : numéroté après le plus grand",
            n + "pris : numéroté après le plus grand"};
}

// The long form names the reason as raison_systeme does; the short one, for
// the row under the panel, keeps the same facts in fewer words.
formes_message message_de_raison(sujet_raison s, int err) {
    const char* longue = raison_systeme(err);
    const char* courte = raison_courte(err);
    switch (s) {
    case sujet_raison::non_enregistre:
        return {std::string("Objet NON enregistré : ") + longue,
                std::string("Objet NON enregistré : ") + courte};
    case sujet_raison::fiches_rouvertes:
        return {std::string("ESSAI.QRD rouvert ; objet NON enregistré : ") + longue,
                std::string("QRD rouvert ; NON enregistré : ") + courte};
    case sujet_raison::ligne_gardee:
        return {std::string("Ligne gardée, pas dans ESSAI.CSV : ") + longue,
                std::string("Ligne gardée, hors ESSAI.CSV : ") + courte};
    case sujet_raison::pas_au_journal:
        break;
    }
    return {std::string("Dans ESSAI.QRD, pas ESSAI.CSV : ") + longue,
            std::string("Dans ESSAI.QRD, pas ESSAI.CSV : ") + courte};
}

// Never a reason cut: the long form when it fits, else the short one.
std::string forme_pour(const formes_message& f, int place) {
    if (f.courte.empty() || cases_de(f.longue.c_str()) <= place) return f.longue;
    return f.courte;
}

std::string liste_de_fiches(const std::vector<fiche>& fiches, std::size_t& suivante, int place) {
    std::string s;
    int prises = 0;  // the cells of s
    for (; suivante < fiches.size(); ++suivante) {
        const fiche& f = fiches[suivante];
        const std::string nom = std::string(f.carre) + " n° " + std::to_string(f.numero);
        const int cases = cases_de(nom.c_str()) + (s.empty() ? 0 : 2);
        if (!s.empty() && prises + cases > place) break;
        s += (s.empty() ? "" : ", ") + nom;
        prises += cases;
    }
    return s;
}

std::string liste_de_fiches(const std::vector<fiche>& fiches) {
    std::size_t suivante = 0;
    return liste_de_fiches(fiches, suivante, std::numeric_limits<int>::max());
}

namespace {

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

// Why a find is refused: a heading, then two lines that fit the panel.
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
    ecrire_panneau(panneau::ligne_titre, couleur_rouge_clair, "%s", ex.titre);
    for (int i = 0; i < 2; ++i)
        ecrire_panneau(panneau::premiere_ligne + i, couleur_blanc, "%s", ex.lignes[i]);
    ecrire_panneau(panneau::premiere_ligne + 2, couleur_blanc, "Rien n'est enregistré.");
}

using ecran_objet::colonne_messages;

void dire(messages_objet& m, gravite g, std::string texte, std::string court = {}) {
    m.push_back({g, std::move(texte)});
    m.back().court = std::move(court);
}

void dire(messages_objet& m, gravite g, const formes_message& f) {
    dire(m, g, f.longue, f.courte);
}

// The whole list when it fits in `place` cells, else "" (the caller gives
// the count instead).
std::string liste_entiere(const std::vector<fiche>& fiches, int place) {
    std::size_t suivante = 0;
    std::string s = liste_de_fiches(fiches, suivante, place);
    return suivante == fiches.size() && cases_de(s.c_str()) <= place ? s : std::string();
}

// `debut`, the list of `fiches`, then `fin`, as much of it as fits the row:
// without `fin`, then with "N `nom`" in place of the list, never a list cut.
std::string dire_les_fiches(const char* debut, const std::vector<fiche>& fiches, const char* nom,
                            const char* fin, int place) {
    const int reste = place - cases_de(debut);
    if (const std::string l = liste_entiere(fiches, reste - cases_de(fin)); !l.empty())
        return debut + l + fin;
    if (const std::string l = liste_entiere(fiches, reste); !l.empty()) return debut + l;
    const std::string compte = debut + std::to_string(fiches.size()) + " " + nom;
    if (cases_de((compte + fin).c_str()) <= place) return compte + fin;
    if (cases_de(compte.c_str()) <= place) return compte;
    // "objets d'ESSAI.QRD" as "objets".
    return debut + std::to_string(fiches.size()) + " " + std::string(nom).substr(0, std::strcspn(nom, " "));
}

// The rows messages take, in this order: below the panel, then the rows
// the prompts leave free (the double name's unless the label's own line
// stands there), then the origin line and the measurements' rows, seen by
// then. The designation's row stays. With the depth, the double name's row
// is a measurement's; the context's row goes last.
std::vector<int> lignes_des_messages(bool double_nom_dit, const etat_releve& etat) {
    namespace o = ecran_objet;
    std::vector<int> lignes = {o::ligne_sous_panneau, o::ligne_contexte, o::ligne_double_nom,
                               o::ligne_origine,      o::ligne_branche,  o::ligne_diagonale};
    const bool z = etat.contexte.profondeur_mesuree;
    if (double_nom_dit || z) std::erase(lignes, o::ligne_double_nom);
    if (z) lignes.push_back(o::ligne_branche_sur_profondeur);
    if (contexte_montre(etat)) {
        std::erase(lignes, o::ligne_contexte);
        lignes.push_back(o::ligne_contexte);
    }
    return lignes;
}

// A find not recorded, or records missing from ESSAI.QRD, in red; the rest in
// yellow.
int couleur_de(gravite g) {
    return g == gravite::non_enregistre || g == gravite::absent_des_fiches ? couleur_rouge_clair
                                                                           : couleur_jaune;
}

// The pass's messages, the most serious first, each on a row of its own
// from one column and cut before the diagram; a list is given as a count
// when it does not fit its row. What a row showed before is blanked. Should
// there ever be more messages than rows, the last row says how many more.
void montrer_messages(messages_objet m, bool double_nom_dit, const etat_releve& etat) {
    std::stable_sort(m.begin(), m.end(),
                     [](const message_objet& a, const message_objet& b) { return a.g < b.g; });
    const std::vector<int> lignes = lignes_des_messages(double_nom_dit, etat);
    for (std::size_t i = 0; i < m.size() && i < lignes.size(); ++i) {
        const int ligne = lignes[i];
        const int place = ecran_objet::largeur_message(ligne);
        std::string texte = texte_du_message(m[i], place);
        if (i + 1 == lignes.size() && m.size() > lignes.size())
            texte = std::to_string(m.size() - i) + " messages de plus : voyez ESSAI.QRD et ESSAI.CSV";
        char copie[256];
        std::snprintf(copie, sizeof copie, "%s", texte.c_str());
        couper(copie, place);
        gotoxy(colonne_messages, ligne);
        console::printf("%*s", cases_libres(colonne_messages, ligne), "");
        textcolor(couleur_de(m[i].g));
        gotoxy(colonne_messages, ligne);
        cprintf("%s", copie);
        textcolor(couleur_blanc);
    }
}

}  // namespace

std::string texte_du_message(const message_objet& m, int place) {
    const std::string texte =
        m.fiches == nullptr ? m.texte : dire_les_fiches(m.texte.c_str(), *m.fiches, m.nom, m.fin, place);
    return forme_pour({texte, m.court}, place);
}

// What became of the record file and of the find, when it is anything but
// a find recorded in the same file; then, in red, this run's records that a
// file reopened at the name lacks.
void dire_bilan(const bilan_fiche& b, messages_objet& m) {
    const char* fichier = b.changement == changement_fichier::remplace ? "ESSAI.QRD remplacé, rouvert"
                          : b.changement == changement_fichier::recree ? "ESSAI.QRD disparu, recréé"
                                                                       : nullptr;
    char texte[256];
    if (b.sort == sort_fiche::incertaine) {
        dire(m, gravite::non_enregistre, "INCERTAIN : voyez si ESSAI.QRD finit par cet objet");
    } else if (b.sort == sort_fiche::non_enregistree) {
        dire(m, gravite::non_enregistre,
             message_de_raison(b.changement != changement_fichier::aucun ? sujet_raison::fiches_rouvertes
                                                                         : sujet_raison::non_enregistre,
                               b.err));
    } else if (fichier != nullptr) {
        std::snprintf(texte, sizeof texte, "%s : objet enregistré.", fichier);
        dire(m, gravite::remarque, texte);
    }
    if (!b.manquantes.empty()) {
        const bool un = b.manquantes.size() == 1;
        m.push_back({gravite::absent_des_fiches, un ? "Absent d'ESSAI.QRD : " : "Absents d'ESSAI.QRD : ",
                     &b.manquantes, "objets", un ? " (numéro non redonné)" : " (numéros non redonnés)"});
    }
    if (b.habituel != 0 && b.sort != sort_fiche::non_enregistree) {
        dire(m, gravite::remarque, texte_deja_pris(b.habituel, b.habituel_au_journal));
    }
}

namespace {

// A lock held by another program, said in yellow above the prompts, with
// what Esc does below the panel: give the find up, or, once its record is
// written, keep its line for later.
void dire_attente(const char* nom, bool fiche_ecrite) {
    char texte[256];
    std::snprintf(texte, sizeof texte, "%s verrouillé par un autre programme : %s attend.", nom,
                  fiche_ecrite ? "la ligne" : "l'objet");
    textcolor(couleur_jaune);
    gotoxy(colonne_messages, ecran_objet::ligne_contexte);
    cprintf("%s", texte);
    gotoxy(colonne_messages, ecran_objet::ligne_sous_panneau);
    cprintf("%s",
            fiche_ecrite ? "[Esc] la garde pour plus tard" : "[Esc] l'abandonne (rien n'est enregistré)");
    textcolor(couleur_blanc);
}

void fin_d_attente(bool dite) {
    // What was typed in the wait's last moments, before the lock came free,
    // belongs to the wait too, never to the panel.
    console::touche_pendant(0);
    if (!dite) return;
    for (const int ligne : {ecran_objet::ligne_contexte, ecran_objet::ligne_sous_panneau}) {
        gotoxy(colonne_messages, ligne);
        cprintf("%*s", cases_libres(colonne_messages, ligne), "");
    }
}

// The find's journal line as the operator gave it: its readings, its
// designation and the context. Its number, id, metres and time come with its
// record.
objet_journal valeurs_de_l_objet(const etat_releve& etat, const std::string& designation,
                                 const std::string& lettre) {
    objet_journal o{};
    o.designation = designation;
    o.lettre_origine = lettre;
    o.chiffre_origine = static_cast<std::int16_t>(etat.chiffre);
    o.point_depart = *etat.pt_inter_axes;
    o.point_fin = *etat.pt_origin_mesure;
    o.diagonale = *etat.dist_objet_diagonale;
    o.branche = *etat.dist_sur_axe_axis;
    o.us = etat.contexte.us;
    o.decapage = etat.contexte.decapage;
    o.fouilleur = etat.contexte.fouilleur;
    if (etat.contexte.profondeur_mesuree) o.profondeur = etat.profondeur;
    return o;
}

// The records of ESSAI.QRD the journal lacked, added (or not) in this pass.
void dire_rattrapage(const objet_enregistre& p, messages_objet& m) {
    if (p.rattrapees.empty()) return;
    const bool un = p.rattrapees.size() == 1;
    const bool manque = p.err_rattrapage != 0;
    const char* debut = p.err_rattrapage == err_incertain
                            ? (un ? "Peut-être ajouté à ESSAI.CSV : " : "Peut-être ajoutés à ESSAI.CSV : ")
                        : manque ? (un ? "Manque à ESSAI.CSV : " : "Manquent à ESSAI.CSV : ")
                        : un     ? "Ajouté à ESSAI.CSV, sans mesures : "
                                 : "Ajoutés à ESSAI.CSV, sans mesures : ";
    m.push_back(
        {manque ? gravite::pas_au_journal : gravite::remarque, debut, &p.rattrapees, "objets d'ESSAI.QRD"});
}

// This run's lines a cut or overwritten journal lost, written again whole.
void dire_reecrites(const objet_enregistre& p, messages_objet& m) {
    if (p.reecrites.empty()) return;
    const bool un = p.reecrites.size() == 1;
    const bool manque = p.err_rattrapage != 0;
    const char* debut = p.err_rattrapage == err_incertain ? (un ? "Peut-être récrite dans ESSAI.CSV : "
                                                                : "Peut-être récrites dans ESSAI.CSV : ")
                        : manque ? (un ? "Perdue par ESSAI.CSV : " : "Perdues par ESSAI.CSV : ")
                        : un     ? "Perdue par ESSAI.CSV, récrite : "
                                 : "Perdues par ESSAI.CSV, récrites : ";
    m.push_back(
        {manque ? gravite::pas_au_journal : gravite::remarque, debut, &p.reecrites, "lignes de la séance"});
}

// The find's own line, written to a journal that changed or after an
// uncertain record: said, since it is not simply there.
void dire_ligne_inscrite(const objet_enregistre& p, messages_objet& m) {
    std::string fichier = nom_fichier_journal;
    if (p.changement_journal != changement_fichier::aucun)
        fichier +=
            p.changement_journal == changement_fichier::recree ? " disparu, recréé" : " remplacé, rouvert";
    else if (p.bilan.sort != sort_fiche::incertaine)
        return;
    dire(m, gravite::remarque, fichier + " : objet inscrit au journal.", fichier + " : objet au journal.");
}

// Why the find's own line is not in the journal, or may not be.
void dire_ligne_manquante(const objet_enregistre& p, messages_objet& m) {
    const int err = p.err_journal;
    if (p.gardee && err == err_incertain) {
        // Not tried: the line kept before it may be in the file, and is kept too.
        dire(m, gravite::pas_au_journal, "Ligne gardée, pas dans ESSAI.CSV : la précédente y est peut-être",
             "Ligne gardée, hors ESSAI.CSV : précédente incertaine");
    } else if (p.gardee && err == err_journal_etranger) {
        dire(m, gravite::pas_au_journal, message_de_raison(sujet_raison::ligne_gardee, err));
    } else if (err == err_journal_etranger) {
        dire(m, gravite::pas_au_journal,
             std::string("Pas au journal : ") + nom_fichier_journal + " n'en est pas un, laissé intact",
             std::string("Pas au journal : ") + nom_fichier_journal + " n'en est pas un (intact)");
    } else if (err == err_journal_tableur || err == err_journal_pas_utf8) {
        // Kept until the journal is in its own form again (offered at the menu).
        const std::vector<std::string> fait = ce_qu_a_fait_le_tableur(p.tableur);
        const std::string sort = p.gardee ? "Ligne gardée" : "Pas au journal";
        const std::string debut = sort + " : " + nom_fichier_journal + " enregistré par un tableur";
        // Beside the diagram, what the spreadsheet did rather than the file's name.
        std::string court = fait.empty() ? debut : sort + ", tableur : " + fait[0];
        if (cases_de(court.c_str()) > ecran_objet::largeur_messages_sous_panneau) court = debut;
        dire(m, gravite::pas_au_journal, fait.empty() ? debut : debut + " (" + fait[0] + ")", court);
    } else if (err == err_incertain) {
        dire(m, gravite::pas_au_journal,
             std::string(nom_fichier_journal) + " incertain : voyez s'il finit par cet objet");
    } else {
        dire(m, gravite::pas_au_journal,
             message_de_raison(p.gardee ? sujet_raison::ligne_gardee : sujet_raison::pas_au_journal, err));
    }
}

}  // namespace

// What became of the journal in this pass: the records it lacked, the kept
// lines written at last, then the find's own line when it is not simply there.
void dire_journal(const objet_enregistre& p, messages_objet& m) {
    dire_rattrapage(p, m);
    dire_reecrites(p, m);
    if (p.attente_ecrites > 0) {
        char texte[256];
        const bool plusieurs = p.attente_ecrites > 1;
        std::snprintf(texte, sizeof texte, "%s : %lu ligne%s gardée%s enfin écrite%s.", nom_fichier_journal,
                      static_cast<unsigned long>(p.attente_ecrites), plusieurs ? "s" : "",
                      plusieurs ? "s" : "", plusieurs ? "s" : "");
        dire(m, gravite::remarque, texte);
    }
    if (!p.journalise) return;
    if (p.err_journal == 0)
        dire_ligne_inscrite(p, m);
    else
        dire_ligne_manquante(p, m);
}

// What of the find's context its line left out, in a journal started
// before the context's columns (F4 said it would): the fields given, the
// depth when measured.
void dire_contexte_hors_journal(const objet_enregistre& p, const contexte_fouille& c, messages_objet& m) {
    if (!p.journalise || p.err_journal != 0 || !sans_contexte(p.colonnes)) return;
    std::string liste;
    for (const auto& [donne, nom] :
         {std::pair{!c.us.empty(), "US"}, std::pair{!c.decapage.empty(), "décapage"},
          std::pair{!c.fouilleur.empty(), "fouilleur"}, std::pair{c.profondeur_mesuree, "profondeur"}}) {
        if (!donne) continue;
        if (!liste.empty()) liste += ", ";
        liste += nom;
    }
    if (liste.empty()) return;
    dire(m, gravite::contexte_pas_au_journal, "Pas au journal (commencé sans ces colonnes) : " + liste,
         "Pas au journal : " + liste);
}

namespace {

// Above the prompts, the origin and baseline the find will use, so that a
// mistaken F1 or F2 is seen before the find is measured.
void montrer_origine_et_base(const etat_releve& etat) {
    const auto c = static_cast<unsigned char>(etat.lettre);
    const char lettre[2] = {(c >= 0x20 && c < 0x7F) || c >= 0x80 ? etat.lettre : '?', '\0'};
    char texte[256];
    std::snprintf(texte, sizeof texte, "Origine %s%ld · ligne de base %s à %s",
                  console::en_utf8(lettre).c_str(), etat.chiffre, texte_valeur(*etat.pt_inter_axes).c_str(),
                  texte_valeur(*etat.pt_origin_mesure).c_str());
    couper(texte, cases_libres(colonne_textes, ecran_objet::ligne_origine));
    textcolor(couleur_blanc);
    gotoxy(colonne_textes, ecran_objet::ligne_origine);
    cprintf("%s", texte);
}

void montrer_double_nom(const resultat_carre& r) {
    if (r.rang >= 0) return;
    const int ligne = ecran_objet::ligne_double_nom;
    const std::string texte = forme_pour(texte_double_nom(r), cases_libres(colonne_messages, ligne));
    textcolor(couleur_jaune);
    gotoxy(colonne_messages, ligne);
    cprintf("%s", texte.c_str());
    textcolor(couleur_blanc);
}

void fin_de_passe() {
    console::_setcursortype(console::curseur_cache);
    textcolor(couleur_rouge_clair);
    gotoxy(colonne_textes, ligne_touches);
    cprintf("[ESC] - Sortie / Autre touche pour continuer");
}

// Why the origin or the baseline already make every find impossible, or
// nullptr: F3 says it before the first answer.
const char* refus_avant_mesure(const etat_releve& etat) {
    if (!etat.origine_donnee && !etat.distance)
        return "Donnez d'abord l'origine du carroyage [F1] et la ligne de base [F2].";
    if (!etat.origine_donnee) return "Donnez d'abord l'origine du carroyage [F1].";
    if (!etat.distance) return "Donnez d'abord la ligne de base [F2] : ses deux points.";
    if (!lettre_de_grille(etat)) return "Lettre d'origine hors de A à Z : corrigez l'origine [F1].";
    if (!chiffre_sur_16_bits(etat)) return "Chiffre d'origine hors de -32768 à 32767 : corrigez-le [F1].";
    if (!std::isfinite(*etat.distance)) return "Ligne de base trop grande : reprenez-la [F2].";
    if (*etat.distance < 0) return "Point de fin en deçà du point de départ : reprenez la base [F2].";
    return nullptr;
}

// Without an origin and a baseline that can place a find there is no find
// to measure: says why, and waits for a key. False then.
bool pret_pour_un_objet(const etat_releve& etat) {
    const char* refus = refus_avant_mesure(etat);
    if (refus == nullptr) return true;
    console::_setcursortype(console::curseur_cache);
    // Something given but wrong is an error; something missing, a step to take.
    textcolor(etat.origine_donnee && etat.distance ? couleur_rouge_clair : couleur_blanc);
    gotoxy(colonne_textes, ecran_objet::ligne_diagonale);
    cprintf("%s", refus);
    pour_revenir();
    return false;
}

// What was typed for the find beside its measurements.
struct saisie_objet {
    std::string designation;  // UTF-8, as typed; may be empty
    bool coupee = false;      // it reached longueur_designation_max: keys were refused
};

// The designation's answer, typed on its row as it scrolls there: once
// given, the row shows its start, and "…" when there is more. An empty
// answer is an answer too, said in yellow in its place.
void demander_designation(saisie_objet& s) {
    const int y = ecran_objet::ligne_designation;
    inviter(colonne_textes, y, "Désignation : ");
    const int reponse = console::wherex();
    static_assert(longueur_designation_max <= console::saisie_max);
    console::lire_texte_defilant(s.designation, longueur_designation_max);
    s.coupee = console::ligne_pleine();
    if (console::ligne_abandonnee()) return;
    // As while it was typed, a blank before the diagram.
    const int place = cases_libres(reponse, y) - 1;
    if (s.designation.empty()) {
        textcolor(couleur_jaune);
        gotoxy(reponse, y);
        cprintf("(sans désignation)");
        textcolor(couleur_blanc);
    } else if (cases_de(s.designation.c_str()) > place && place > 0) {
        std::string debut = s.designation + std::string(4, '\0');  // room for couper's "..."
        couper(debut.data(), place);
        gotoxy(reponse, y);
        console::printf("%*s", place + 1, "");
        gotoxy(reponse, y);
        console::printf("%s", debut.c_str());
    }
}

// A measurement with no value, neither typed nor kept, or none a find can
// have: the find is refused at once, in red under the prompts, before
// anything more is asked.
bool mesure_refusee(bool refusee, const char* pourquoi) {
    if (!refusee) return false;
    textcolor(couleur_rouge_clair);
    gotoxy(colonne_textes, ecran_objet::ligne_designation);
    cprintf("%s : rien n'est enregistré.", pourquoi);
    textcolor(couleur_blanc);
    return true;
}

enum class mesure_objet { faite, abandonnee, refusee };

// The find's two measurements and its designation. When the find was
// abandoned with Esc nothing of it is left behind, not even its
// measurements as the values a later answer with no number keeps.
mesure_objet mesurer_objet(etat_releve& etat, saisie_objet& saisie) {
    const auto diagonale_avant = etat.dist_objet_diagonale;
    const auto branche_avant = etat.dist_sur_axe_axis;
    const auto profondeur_avant = etat.profondeur;
    // Esc at an F3 prompt abandons the find; F1 and F2 let it pass unseen.
    const echap_abandonne echap;
    bool abandon = false;
    abandon = !demander_diagonale(etat.dist_objet_diagonale);
    if (!abandon && mesure_refusee(!etat.dist_objet_diagonale, "Diagonale sans valeur"))
        return mesure_objet::refusee;
    if (!abandon) abandon = !demander_branche(ligne_branche(etat), etat.dist_sur_axe_axis);
    if (!abandon && mesure_refusee(!etat.dist_sur_axe_axis, "Axe des axis sans valeur"))
        return mesure_objet::refusee;
    if (!abandon) abandon = !demander_profondeur(etat);
    if (!abandon && mesure_refusee(!profondeur_donnee(etat), "Profondeur sans valeur"))
        return mesure_objet::refusee;
    if (!abandon && mesure_refusee(!profondeur_finie(etat), "Profondeur trop grande"))
        return mesure_objet::refusee;
    if (!abandon) {
        demander_designation(saisie);
        abandon = console::ligne_abandonnee();
        console::vider_entree();
    }
    if (abandon) {
        etat.dist_objet_diagonale = diagonale_avant;
        etat.dist_sur_axe_axis = branche_avant;
        etat.profondeur = profondeur_avant;
    }
    return abandon ? mesure_objet::abandonnee : mesure_objet::faite;
}

// The find placed on the grid, or why it cannot be: the refusal is shown.
bool placer_objet(const etat_releve& etat, resultat_carre& r) {
    if (!etat.dist_objet_diagonale || !etat.dist_sur_axe_axis || !profondeur_donnee(etat)) {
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
void montrer_objet(const etat_releve& etat, const resultat_carre& r) {
    cadre_resultat();
    ecrire_panneau(panneau::ligne_titre, couleur_magenta_clair, "CARRE : %s", r.carre);
    // With the depth, the double name's row holds a prompt: the double name
    // is said with the pass's messages.
    if (etat.contexte.profondeur_mesuree) {
        montrer_position_et_profondeur(r, *etat.profondeur);
        return;
    }
    montrer_double_nom(r);
    ecrire_panneau(panneau::ligne_x, couleur_blanc, "Coordonnée X : %d", r.xcarre);
    ecrire_panneau(panneau::ligne_y, couleur_blanc, "Coordonnée Y : %d", r.ycarre);
}

}  // namespace

bool demander_diagonale(std::optional<double>& diagonale) {
    montre_repere(repere_diagonale, true);
    const bool ok = demander_nombre(colonne_textes, ecran_objet::ligne_diagonale,
                                    "Distance de l'objet sur la diagonale : ", diagonale);
    montre_repere(repere_diagonale, false);
    return ok;
}

bool demander_branche(int y, std::optional<double>& branche) {
    montre_repere(repere_axe, true);
    const bool ok = demander_nombre(colonne_textes, y, "Distance sur l'axe des axis : ", branche);
    montre_repere(repere_axe, false);
    return ok;
}

attente_objet attente_a_l_ecran() {
    attente_objet a;
    a.dire_attente = dire_attente;
    a.abandonne = [](int ms) { return console::touche_pendant(ms) == console::touche::echap; };
    a.fin_d_attente = fin_d_attente;
    a.numero_pris = [](std::int16_t numero) {
        gotoxy(panneau::colonne, panneau::ligne_numero);
        cprintf("Numéro : %d", numero);
    };
    return a;
}

namespace {

// What became of the record, on the panel: its word rests on ESSAI.QRD,
// already synced, so it is shown before the journal's sync.
void montrer_fiche(const bilan_fiche& b, const etat_releve& etat, const resultat_carre& r,
                   const saisie_objet& saisie, messages_objet& m) {
    if (b.sort == sort_fiche::non_enregistree) {
        // No bag may be labelled with a number nobody holds.
        const char* sans_numero = "Numéro : —";
        ecrire_panneau(panneau::ligne_numero, couleur_blanc, "%s%*s", sans_numero,
                       panneau::largeur - cases_de(sans_numero), "");
    }
    dire_bilan(b, m);
    if (saisie.coupee && b.sort != sort_fiche::non_enregistree)
        dire(m, gravite::remarque,
             "Désignation coupée à " + std::to_string(longueur_designation_max) + " caractères");
    if (etat.contexte.profondeur_mesuree && r.rang < 0) dire(m, gravite::remarque, texte_double_nom(r));
    montrer_messages(m, r.rang < 0, etat);
    console::presenter();
}

// The find into ESSAI.QRD and the journal, and what became of both on the
// panel: the record's word first, the journal's once its line is synced.
void enregistrer_et_montrer(etat_releve& etat, const resultat_carre& r, const saisie_objet& saisie) {
    const char lettre[2] = {etat.lettre, '\0'};
    const std::string texte_lettre = console::en_utf8(lettre);
    const objet_journal o = valeurs_de_l_objet(etat, saisie.designation, texte_lettre);
    messages_objet m;
    bilan_fiche b;  // the messages name its records: it outlives them
    attente_objet a = attente_a_l_ecran();
    a.fiche_faite = [&](const objet_enregistre& e) {
        b = e.bilan;
        montrer_fiche(b, etat, r, saisie, m);
    };
    const objet_enregistre e = enregistrer_objet(*etat.fic, etat.journal, r, o, etat.string, etat.lettre, a);
    dire_journal(e, m);
    dire_contexte_hors_journal(e, etat.contexte, m);
    montrer_messages(m, r.rang < 0, etat);
}

}  // namespace

void dialogue_origine(etat_releve& etat) {
    prologue();
    montre_repere(repere_lettres, true);
    inviter(ecran_origine::colonne, ecran_origine::ligne_lettre,
            "Entrez la lettre de départ du carroyage (abscisses)(A,B,C,..) : ");
    etat.lettre = static_cast<char>(console::lire_caractere());
    console::vider_entree();
    montre_repere(repere_lettres, false);

    // An origin F3 will refuse is said as soon as it is typed, each on a
    // line of its own; the value stays as typed.
    int ligne = ecran_origine::premiere_remarque;
    if (!lettre_de_grille(etat)) {
        textcolor(couleur_rouge_clair);
        gotoxy(ecran_origine::colonne, ligne++);
        cprintf("Lettre d'origine hors de A à Z : F3 refusera l'objet.");
    }

    montre_repere(repere_chiffres, true);
    inviter(ecran_origine::colonne, ecran_origine::ligne_chiffre,
            "Entrez le chiffre de départ du carroyage (ordonnées)(1,2,3,.) : ");
    char lettre2[8];
    lettre2[0] = 6;
    const char* ptr = console::cgets(lettre2);
    // A number line with no digit is no origin: never a silent row 0.
    etat.origine_donnee = valeur_decimale(ptr, etat.chiffre);
    console::vider_entree();

    textcolor(couleur_rouge_clair);
    if (!etat.origine_donnee) {
        gotoxy(ecran_origine::colonne, ligne++);
        cprintf("Chiffre d'origine absent : F3 refusera l'objet.");
    } else if (!chiffre_sur_16_bits(etat)) {
        gotoxy(ecran_origine::colonne, ligne++);
        cprintf("Chiffre hors de -32768 à 32767 : F3 refusera l'objet.");
    }
    if (ligne != ecran_origine::premiere_remarque) pour_revenir();
    textcolor(couleur_blanc);
}

void dialogue_base(etat_releve& etat) {
    prologue();
    montre_repere(repere_depart, true);
    demander_nombre(colonne_textes, ecran_base::ligne_depart,
                    "Point de départ sur l'axe des ordonnées : ", etat.pt_inter_axes);
    montre_repere(repere_depart, false);

    montre_repere(repere_fin, true);
    demander_nombre(colonne_textes, ecran_base::ligne_fin,
                    "Point de  fin  sur  l'axe des ordonnées : ", etat.pt_origin_mesure);
    if (etat.pt_inter_axes && etat.pt_origin_mesure)
        etat.distance = *etat.pt_origin_mesure - *etat.pt_inter_axes;
    else
        etat.distance.reset();
    montre_repere(repere_fin, false);

    textcolor(couleur_blanc);
    gotoxy(colonne_textes, ecran_base::ligne_distance);
    char ligne[128];
    if (!etat.distance)
        std::snprintf(ligne, sizeof ligne, "Distance non calculée : un point est sans valeur.");
    else if (!std::isfinite(*etat.distance) ||
             std::snprintf(ligne, sizeof ligne, "Distance entre les points : %2.0f m.", *etat.distance) >
                 cases_libres(colonne_textes, ecran_base::ligne_distance))
        std::snprintf(ligne, sizeof ligne, "Distance entre les points : trop grande.");
    console::printf("%s", ligne);
    if (etat.distance && *etat.distance < 0) {
        // F3 will refuse every find: said now, as F1 says a wrong origin.
        textcolor(couleur_rouge_clair);
        gotoxy(colonne_textes, ecran_base::ligne_remarque);
        cprintf("Fin en deçà du départ : F3 refusera l'objet.");
        textcolor(couleur_blanc);
    }

    console::_setcursortype(console::curseur_cache);
    attendre_une_touche();
}

int dialogue_objet(etat_releve& etat) {
    prologue();
    if (!pret_pour_un_objet(etat)) return 27;
    montrer_origine_et_base(etat);
    montrer_contexte(etat);
    saisie_objet saisie;
    const mesure_objet mesure = mesurer_objet(etat, saisie);
    if (mesure == mesure_objet::abandonnee) return 27;
    resultat_carre r{};
    if (mesure == mesure_objet::faite && placer_objet(etat, r)) {
        montrer_objet(etat, r);
        enregistrer_et_montrer(etat, r, saisie);
    }
    fin_de_passe();
    return attendre_une_touche();
}
