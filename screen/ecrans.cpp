/*
 * Paints the fixed parts of a text screen: the title page and menu, a diagram with cues that light
 * up, and the framed result panel. The diagram and its cues are tables of positioned strings that
 * one routine prints. A cue is lit or dimmed by printing its characters again over the diagram in
 * another colour, so the diagram goes first. Window, cursor and colours are console state that
 * each routine leaves changed for the next.
 */
#include "screen/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"

using console::cprintf;
using console::gotoxy;
using console::textbackground;
using console::textcolor;

namespace {

// The program's name in block letters, framed; columns 8 to 74.
constexpr const char* titre[] = {
    "╔═════════════════════════════════██│═════════════════════════════╗",
    "║    ██████┐██████┐██┐    ███┐   ███│█████┐██████┐ ██┐███┐  ██┐   ║",
    "║    └───██│██┌───┘██│    ████┐ ████│██┌██│██┌──██┐██│████┐ ██│   ║",
    "║      ██┌─┘████┐  ██│    ██┌████┌██│██│██│██████┌┘██│██┌██┐██│   ║",
    "║    ██┌─┘  ██┌─┘  ██│    ██│└██┌┘██│██│██│██┌─██┌┘██│██│└████│   ║",
    "║    ██████┐██████┐██████┐██│ └─┘ ██│█████│██│ └██┐██│██│ └███│   ║",
    "║    └─────┘└─────┘└─────┘└─┘     └─┘└────┘██│  └─┘└─┘└─┘  └──┘   ║",
    "╚══════════════════════════════════════════██│════════════════════╝",
};

struct morceau {
    int x, y;
    const char* texte;
};

// The cue tables below repeat these cells, so a stroke moved here must move there too. In row 23
// the text starts at column 56, which puts the corner at 61 and the backslash at 70.
constexpr morceau diagramme[] = {
    {56, 17, "   ₧2"},
    {56, 18, "     ┌"},
    {56, 19, "     │\\"},
    {56, 20, "     │  \\"},
    {56, 21, "     │    \\"},
    {56, 22, "y    │      \\"},
    {56, 23, "└─x  └────────\\─ ─ ─"},
    {56, 24, "   ₧1           \\ ->"},
};

constexpr morceau lettres[] = {{56, 25, "     A B C DEF... .  "}};
constexpr morceau chiffres[] = {{55, 20, " . "}, {55, 21, " 3 "}, {55, 22, " 2 "}, {55, 23, " 1 "}};
constexpr morceau depart[] = {{61, 23, "└"}};
constexpr morceau fin[] = {{61, 18, "┌"}};
// Leading blanks overwrite what lies under them. Row 23 therefore starts right at column 70, since
// blanks from 62 would erase the base line.
constexpr morceau diagonale[] = {{62, 19, "\\"},       {62, 20, "  \\"}, {62, 21, "    \\"},
                                 {62, 22, "      \\"}, {70, 23, "\\"},   {62, 24, "          \\"}};
constexpr morceau axe[] = {{61, 23, "└────────"}};

struct description_repere {
    const morceau* debut;
    const morceau* fin;
    int couleur_eteinte;  // -1: the cue is never drawn off
};

template <std::size_t N>
constexpr description_repere decrire(const morceau (&m)[N], int eteinte) {
    return {m, m + N, eteinte};
}

// Indexed by the repere value, so the order must follow that enumeration. Off is black, as schema
// draws, or blue for the letters, which vanish into the blue background logo leaves.
constexpr description_repere reperes[] = {
    decrire(lettres, couleur_bleu),   decrire(chiffres, -1),
    decrire(depart, couleur_noir),    decrire(fin, couleur_noir),
    decrire(diagonale, couleur_noir), decrire(axe, couleur_noir),
};

void ecrire(const morceau* debut, const morceau* fin) {
    for (const morceau* m = debut; m != fin; ++m) {
        gotoxy(m->x, m->y);
        cprintf("%s", m->texte);
    }
}

}  // namespace

void bordure(std::int16_t color) {
    console::couleur_bordure(color & 0x0F);
}

void logo() {
    bordure(1);
    console::window(1, 1, 80, 25);
    textbackground(couleur_noir);
    console::clrscr();

    textcolor(couleur_bleu);
    gotoxy(1, 11);
    for (int i = 0; i < 80; ++i) cprintf("▀");

    textcolor(couleur_vert_clair);
    gotoxy(42, 1);
    cprintf("██┐ ");
    // The count must match the rows of titre; the strokes at rows 1 and 10 extend the letters
    // beyond the frame.
    for (int i = 0; i < 8; ++i) {
        gotoxy(8, 2 + i);
        cprintf("%s", titre[i]);
    }
    gotoxy(51, 10);
    cprintf("└─┘             Version %s", version_titre);

    textcolor(couleur_jaune);
    gotoxy(1, 9);
    cprintf("MIRVO");
    gotoxy(1, 10);
    cprintf("TANSEL");

    textcolor(couleur_rouge_clair);
    gotoxy(6, 9);
    cprintf("☻");
    gotoxy(2, 10);
    cprintf("☻");

    // Clearing affects only the current window, so rows 12 to 25 turn blue and the title stays.
    // The full window is then restored because later positions count from the screen's corner.
    console::window(1, 12, 80, 25);
    textbackground(couleur_bleu);
    textcolor(couleur_blanc);
    console::clrscr();
    console::window(1, 1, 80, 25);
}

void menu() {
    logo();
    textcolor(couleur_blanc);
    gotoxy(10, 15);
    cprintf("[F1] - Nom du carré d'origine (Ref. X,Y)");
    gotoxy(10, 17);
    cprintf("[F2] - Distance sur l'axe des ordonnées");
    gotoxy(10, 19);
    cprintf("[F3] - Calculs du carré et des coordonnées");
    gotoxy(10, 21);
    cprintf("[F4] - Contexte : US, décapage, fouilleur, profondeur");
    gotoxy(10, 23);
    cprintf("[F5] - Corriger ou retirer un objet");
    textcolor(couleur_jaune);
    gotoxy(10, 24);
    cprintf("[SHIFT][F10] - Quitter");
    textcolor(couleur_vert_clair);
    gotoxy(48, 24);
    cprintf("Auteur : VASKORIN");
    textcolor(couleur_blanc);
}

void schema() {
    textcolor(couleur_noir);
    ecrire(std::begin(diagramme), std::end(diagramme));
    textcolor(couleur_blanc);
}

void montre_repere(repere r, bool on) {
    const description_repere& d = reperes[r];
    if (!on && d.couleur_eteinte < 0) return;
    textcolor(on ? couleur_surbrillance : d.couleur_eteinte);
    ecrire(d.debut, d.fin);
}

// Gives the leftmost column with visible ink in a row, counting cues even when unlit, or one past
// the screen width if there is none. In row 20 the diagram starts at 56 + 5 = 61 but the digits'
// dot at 55 + 1 = 56, so 56 is returned.
int premiere_colonne_schema(int ligne) {
    int premiere = console::largeur + 1;
    auto voir = [&](const morceau* debut, const morceau* fin) {
        for (const morceau* m = debut; m != fin; ++m) {
            if (m->y != ligne) continue;
            // Its leading blanks are one byte a column.
            const std::size_t blancs = std::string_view(m->texte).find_first_not_of(' ');
            if (blancs != std::string_view::npos)
                premiere = std::min(premiere, m->x + static_cast<int>(blancs));
        }
    };
    voir(std::begin(diagramme), std::end(diagramme));
    for (const description_repere& d : reperes) voir(d.debut, d.fin);
    return premiere;
}

void cadre_resultat() {
    constexpr int interieur = panneau::droite - panneau::gauche - 1;
    std::string trait;
    // The line character takes several bytes in UTF-8, so it is appended as a string, once per
    // column.
    for (int i = 0; i < interieur; ++i) trait += "═";
    textcolor(couleur_jaune);
    gotoxy(panneau::gauche, panneau::haut);
    cprintf("╔%s╗", trait.c_str());
    for (int y = panneau::haut + 1; y < panneau::bas; ++y) {
        gotoxy(panneau::gauche, y);
        // The padded empty string blanks the inside, so the frame must be drawn before the panel's
        // text.
        cprintf("║%*s║", interieur, "");
    }
    gotoxy(panneau::gauche, panneau::bas);
    cprintf("╚%s╝", trait.c_str());
}

void ecrire_panneau(int ligne, int couleur, const char* format, ...) {
    char texte[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 bytes is cut here, but nothing fits it to the panel; callers shorten long
    // text first.
    std::vsnprintf(texte, sizeof texte, format, args);
    va_end(args);
    textcolor(couleur);
    gotoxy(panneau::colonne, ligne);
    cprintf("%s", texte);
}
