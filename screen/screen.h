// The fixed parts of every screen: title, menu, field diagram with its
// highlight cues, and the frame of the result panel.
#pragma once

#include <cstdint>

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

// The yellow frame of the result panel, (8,18) to (32,23).
void cadre_resultat();

// The diagram and its cues take columns schema_gauche to 80 of rows
// schema_haut to 25: text on those rows ends before them.
inline constexpr int schema_gauche = 55, schema_haut = 17;

// The column of the first glyph the diagram or one of its cues draws on row
// `ligne`, largeur + 1 when it draws none there: what is typed or written on
// that row stops before it.
int premiere_colonne_schema(int ligne);

// Colours, as the console numbers them.
inline constexpr int couleur_noir = 0, couleur_bleu = 1, couleur_vert_clair = 10;
inline constexpr int couleur_rouge_clair = 12, couleur_magenta_clair = 13;
inline constexpr int couleur_jaune = 14, couleur_blanc = 15, couleur_surbrillance = 141;
