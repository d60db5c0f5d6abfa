// The fixed parts of every screen: title, menu, field diagram with its
// highlight cues, and the frame of the result panel.
#pragma once

#include <cstdint>

#include "console/console.h"

// The version the title screen shows.
inline constexpr char version_titre[] = "2.00";

// Sets the colour of the screen border (color & 0x0F).
void bordure(std::int16_t color);

// Title area (rows 1-11) and the blank blue working area below it. Leaves
// the full-screen window and white on blue current.
void logo();

// Title and main menu. Leaves white on blue current.
void menu();

// The survey diagram at the lower right, black on the blue area.
void schema();

// The elements of the diagram that blink while a value is asked for.
enum repere {
    repere_lettres,    // column letters along the abscissa
    repere_chiffres,   // row numbers up the ordinate (never drawn off)
    repere_depart,     // point 1, the start point
    repere_fin,        // point 2, the end point
    repere_diagonale,  // the diagonal
    repere_axe,        // the abscissa leg
};

// Draws a cue on (blinking light magenta) or off (its plain colour), and
// leaves that colour current.
void montre_repere(repere r, bool on);

// --- where each screen writes (columns and rows as gotoxy takes them) ------

// Below the title, texts and prompts start at this column; the last row
// says what the next key does.
inline constexpr int colonne_textes = 5, ligne_touches = 25;

// The result panel: a yellow frame, and inside it a title and three rows,
// each from one column and as wide as the frame holds.
namespace panneau {
inline constexpr int gauche = 8, haut = 18, droite = 32, bas = 23;  // the frame
inline constexpr int colonne = gauche + 2, largeur = droite - colonne;
inline constexpr int ligne_titre = haut + 1, premiere_ligne = haut + 2;
inline constexpr int ligne_numero = premiere_ligne, ligne_x = ligne_numero + 1, ligne_y = ligne_x + 1;
}  // namespace panneau

// The yellow frame of the result panel.
void cadre_resultat();
// On row `ligne` of the panel, from its column, in colour `couleur`.
void ecrire_panneau(int ligne, int couleur, const char* format, ...) __attribute__((format(printf, 3, 4)));

// F1: its two prompts, then a line for each thing F3 will refuse.
namespace ecran_origine {
inline constexpr int colonne = 2, ligne_lettre = 13, ligne_chiffre = 15, premiere_remarque = 17;
}
// F2: the baseline's two points, their distance, and a warning below.
namespace ecran_base {
inline constexpr int ligne_depart = 18, ligne_fin = 19, ligne_distance = 21, ligne_remarque = 22;
}
// F3 above the panel: the context, the origin and baseline, the prompts.
// The abscissa leg moves up a row when the depth is asked below it. The
// messages about a find start at the left edge, the first below the panel.
namespace ecran_objet {
inline constexpr int ligne_contexte = 12, ligne_origine = 13, ligne_diagonale = 14;
inline constexpr int ligne_double_nom = 15, ligne_branche = 16, ligne_branche_sur_profondeur = 15;
inline constexpr int ligne_profondeur = 16, ligne_designation = 17;
inline constexpr int colonne_messages = 1, ligne_sous_panneau = 24;
}  // namespace ecran_objet
// F4: the context's four prompts; below them what the journal will leave out.
namespace ecran_contexte {
inline constexpr int ligne_us = 13, ligne_decapage = 14, ligne_fouilleur = 15, ligne_profondeur = 16;
inline constexpr int ligne_journal = 18;
}  // namespace ecran_contexte
// F5: the label's prompt, the find as the files hold it below it, then what
// may be done to it. An action's screen has the find on the context row,
// its prompts from ligne_premiere_invite, and what became of it at
// ligne_bilan (a find measured again is laid out as F3 lays one out).
namespace ecran_retouche {
inline constexpr int ligne_etiquette = 13, ligne_objet = 14, ligne_designation = 15;
inline constexpr int ligne_contexte_objet = 16, ligne_heure = 17, ligne_changement = 18, ligne_offres = 20;
inline constexpr int ligne_premiere_invite = 13, ligne_bilan = 20;
}  // namespace ecran_retouche
// The screens of their own, before the menu and at the end of the run: a
// heading, the text and its list of finds, notes, and the answer to a key.
// Their texts keep a margin of colonne_textes - 1 cells on both sides.
namespace ecran_a_part {
inline constexpr int ligne_titre = 13, ligne_texte = 15, ligne_notes = 21, ligne_reponse = 23;
inline constexpr int largeur = console::largeur - 2 * (colonne_textes - 1);
}  // namespace ecran_a_part

// The diagram and its cues take columns schema_gauche to 80 of rows
// schema_haut to 25: text on those rows ends before them.
inline constexpr int schema_gauche = 55, schema_haut = 17;

// A message about a find, from ecran_objet::colonne_messages, takes at most
// largeur_message(ligne) cells: the whole row above the diagram, and beside
// it up to the diagram's area, never into it, so that nothing it says reads
// as part of the diagram.
namespace ecran_objet {
inline constexpr int largeur_messages = console::largeur - colonne_messages + 1;
inline constexpr int largeur_messages_sous_panneau = schema_gauche - colonne_messages;
constexpr int largeur_message(int ligne) {
    return ligne < schema_haut ? largeur_messages : largeur_messages_sous_panneau;
}
}  // namespace ecran_objet

// The column of the first glyph the diagram or one of its cues draws on row
// `ligne`, largeur + 1 when it draws none there: what is typed or written on
// that row stops before it.
int premiere_colonne_schema(int ligne);

// Colours, as the console numbers them.
inline constexpr int couleur_noir = 0, couleur_bleu = 1, couleur_vert_clair = 10;
inline constexpr int couleur_rouge_clair = 12, couleur_magenta_clair = 13;
inline constexpr int couleur_jaune = 14, couleur_blanc = 15, couleur_surbrillance = 141;
