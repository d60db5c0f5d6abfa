// Inside the loop room only: the prompts and readings the dialogues share,
// and what F3 asks of the context (contexte.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "journal/enregistrement.h"
#include "loop/loop.h"
#include "survey/survey.h"

// While it lives, Esc at a prompt abandons the answer (console::ligne_abandonnee).
struct echap_abandonne {
    echap_abandonne() { console::abandon_par_echap(true); }
    ~echap_abandonne() { console::abandon_par_echap(false); }
    echap_abandonne(const echap_abandonne&) = delete;
    echap_abandonne& operator=(const echap_abandonne&) = delete;
};

// Clears the screen to the title and the diagram, cursor shown.
void prologue();
// Waits for one whole key (an extended key with its scan code).
int attendre_une_touche();
// The last column a line of text or typing may take on row `y`.
int derniere_colonne(int y);
// The cells from (x, y) to that column.
int cases_libres(int x, int y);
// A prompt at (x, y), whose answer is typed after it and stops before the diagram.
void inviter(int x, int y, const char* invite);
// `texte` on row y from the texts' column, in `couleur`, cut before the diagram.
void ecrire_ligne(int y, int couleur, const std::string& texte);
// What the keys do, in red on the key row, the cursor hidden.
void dire_touches(const char* texte);
// "Une touche pour revenir au menu", and that key waited for.
void pour_revenir();
// While fields are answered (F4, F5), what the keys do to the value that
// stands in each.
inline constexpr const char* touches_des_champs = "[Entrée] garde la valeur, [Retour arrière] l'efface";
// The cells UTF-8 `texte` takes on the screen.
int cases_de(const char* texte);
// Cuts UTF-8 `texte` to at most `cases` characters, ending in "...".
void couper(char* texte, int cases);
// A measurement as the screen writes it: the journal's text of it, ∞ past a double.
std::string texte_valeur(double v);
// In yellow at (x, y), the value kept (`lue` false) or read from an answer.
void montrer_valeur(int x, int y, const std::optional<double>& champ, bool lue);
// A message about a find, whole, and shorter for a row too narrow for it.
struct formes_message {
    std::string longue, courte;
};
// The form of `f` said on a row of `place` cells: never a cut reason.
std::string forme_pour(const formes_message& f, int place);
// The messages that give a system reason (raison_systeme, raison_courte).
enum class sujet_raison { non_enregistre, fiches_rouvertes, ligne_gardee, pas_au_journal };
formes_message message_de_raison(sujet_raison s, int err);
// "D5 n° 2, E4 n° 1": the finds from `suivante` on that fit in `place`
// cells (the first of them always), `suivante` moved past them; or all.
std::string liste_de_fiches(const std::vector<fiche>& fiches, std::size_t& suivante, int place);
std::string liste_de_fiches(const std::vector<fiche>& fiches);
// A label that names two squares; a usual number already taken.
formes_message texte_double_nom(const resultat_carre& r);
formes_message texte_deja_pris(int numero, bool au_journal);
// How much a message about a find matters: the panel says the most serious
// first.
enum class gravite { non_enregistre, pas_au_journal, absent_des_fiches, contexte_pas_au_journal, remarque };
// One message about a find: a text, or the start of a list of records said
// after it (or their count, when the list does not fit its row).
struct message_objet {
    gravite g;
    std::string texte;
    const std::vector<fiche>* fiches = nullptr;
    const char* nom = "";  // what the count counts
    const char* fin = "";  // after the list
    std::string court{};   // said instead of texte on a row too short for it
};
using messages_objet = std::vector<message_objet>;
// The messages of a pass: what became of the record, of the journal, and of
// the context a journal without its columns left out.
void dire_bilan(const bilan_fiche& b, messages_objet& m);
void dire_journal(const objet_enregistre& p, messages_objet& m);
void dire_contexte_hors_journal(const objet_enregistre& p, const contexte_fouille& c, messages_objet& m);
// What `m` says on a row of `place` cells: its list or their count, its long
// form or its short one.
std::string texte_du_message(const message_objet& m, int place);
// A number prompt, read as every measurement is; false when abandoned with Esc.
bool demander_nombre(int x, int y, const char* invite, std::optional<double>& champ);

// Above the origin and baseline, the context the find will be
// recorded with, when there is one: a stale one is seen before the find is
// measured.
void montrer_contexte(const etat_releve& etat);
bool contexte_montre(const etat_releve& etat);

// The row of F3's abscissa leg prompt: a row higher when the depth is
// asked after it.
int ligne_branche(const etat_releve& etat);
// A find's measuring prompts (F3, and F5 measuring again), each with its
// mark on the diagram while it is asked: the diagonal, the leg on row `y`,
// the depth. False when abandoned with Esc.
bool demander_diagonale(std::optional<double>& diagonale);
bool demander_branche(int y, std::optional<double>& branche);
bool demander_profondeur(std::optional<double>& profondeur);
// F3's depth prompt, when the context says the depth is measured; false
// when abandoned with Esc.
bool demander_profondeur(etat_releve& etat);
// Whether the find's depth is there (or not asked), and a finite number.
bool profondeur_donnee(const etat_releve& etat);
bool profondeur_finie(const etat_releve& etat);
// The result panel's last two rows when the depth is measured: X and Y on
// one, the depth on the other.
void montrer_position_et_profondeur(const resultat_carre& r, double profondeur);
