/*
 * Checks what the menu, title, diagram, cue and result-frame routines leave on the emulated 80 by
 * 25 text screen. The fixture resets the console, a test calls the drawing routines in the order
 * the program needs (logo() before schema(), schema() before montre_repere()), then reads the
 * screen back through e(). Glyphs are compared as text, and colours as two hex digits per cell,
 * background first. The current attribute is checked too, since it carries over into whatever is
 * drawn next.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/peripherique.h"
#include "screen/screen.h"

namespace {

using console::attributs;
using console::ecran;
using console::texte;

const ecran& e() {
    return console::ecran_actuel();
}

// Rows haut to bas and columns c1 to c2 are 1-based and inclusive. Trailing blanks are cut, so a
// stray blank at the right edge goes unnoticed here; only its colour can show it.
std::string lignes(const ecran& ec, int haut, int bas, int c1 = 1, int c2 = 80) {
    std::string s;
    for (int y = haut; y <= bas; ++y) {
        std::string l = texte(ec, y, c1, c2);
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // row is erased and only its "\n" remains.
        l.erase(l.find_last_not_of(' ') + 1);
        s += l + "\n";
    }
    return s;
}

// Takes a string, not a char, because "▀" is several bytes in UTF-8 and a cell's colour is two
// digits: repete("01", 80) is 160 characters.
std::string repete(const std::string& a, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += a;
    return s;
}

class Ecrans : public ::testing::Test {
protected:
    void SetUp() override { console::reinitialiser(); }
};

TEST_F(Ecrans, MenuTelQueLeVoitLOperateur) {
    // Colours menu() must not inherit: without them a menu that forgot to set its own could pass
    // on the reset state.
    console::textcolor(4);
    console::textbackground(6);
    menu();
    EXPECT_EQ(e().attr, 0x1F);  // white on blue, whatever it was before
    EXPECT_EQ(e().bordure, 1);
    EXPECT_EQ(lignes(e(), 1, 25),
              "                                         ██┐\n"
              "       ╔═════════════════════════════════██│═════════════════════════════╗\n"
              "       ║    ██████┐██████┐██┐    ███┐   ███│█████┐██████┐ ██┐███┐  ██┐   ║\n"
              "       ║    └───██│██┌───┘██│    ████┐ ████│██┌██│██┌──██┐██│████┐ ██│   ║\n"
              "       ║      ██┌─┘████┐  ██│    ██┌████┌██│██│██│██████┌┘██│██┌██┐██│   ║\n"
              "       ║    ██┌─┘  ██┌─┘  ██│    ██│└██┌┘██│██│██│██┌─██┌┘██│██│└████│   ║\n"
              "       ║    ██████┐██████┐██████┐██│ └─┘ ██│█████│██│ └██┐██│██│ └███│   ║\n"
              "       ║    └─────┘└─────┘└─────┘└─┘     └─┘└────┘██│  └─┘└─┘└─┘  └──┘   ║\n"
              "MIRVO☻ ╚══════════════════════════════════════════██│════════════════════╝\n"
              "T☻NSEL                                            └─┘             Version 2.00\n" +
                  repete("▀", 80) +
                  "\n\n\n\n"
                  "         [F1] - Nom du carré d'origine (Ref. X,Y)\n\n"
                  "         [F2] - Distance sur l'axe des ordonnées\n\n"
                  "         [F3] - Calculs du carré et des coordonnées\n\n"
                  "         [F4] - Contexte : US, décapage, fouilleur, profondeur\n\n"
                  "         [F5] - Corriger ou retirer un objet\n"
                  "         [SHIFT][F10] - Quitter                Auteur : VASKORIN\n\n");
    // Colours: title art light green on black, names yellow, faces light red,
    // separator blue on black, menu white on blue, quit line yellow, author light green.
    EXPECT_EQ(attributs(e(), 3, 8, 8), "0A");
    EXPECT_EQ(attributs(e(), 1, 42, 45), "0A0A0A0A");
    // Five yellow cells for MIRVO (0E), then the face in column 6 in light red (0C).
    EXPECT_EQ(attributs(e(), 9, 1, 6), "0E0E0E0E0E0C");
    EXPECT_EQ(attributs(e(), 10, 1, 3), "0E0C0E");
    EXPECT_EQ(attributs(e(), 11, 1, 80), repete("01", 80));
    EXPECT_EQ(attributs(e(), 15, 1, 80), repete("1F", 80));
    EXPECT_EQ(attributs(e(), 24, 10, 11), "1E1E");
    EXPECT_EQ(attributs(e(), 24, 48, 49), "1A1A");
    // Row 12 is blank, so only its attributes show that the blue reaches it.
    EXPECT_EQ(attributs(e(), 12, 1, 80), repete("1F", 80));
    EXPECT_EQ(attributs(e(), 10, 67, 78), repete("0A", 12));
}

TEST_F(Ecrans, LogoEffaceToutDAbordEtFinitPleinEcranBlancSurBleu) {
    menu();
    // Leaves a window limited to rows 12 to 25, which logo() has to undo to clear and redraw the
    // whole screen.
    console::window(1, 12, 80, 25);
    logo();
    // Held by value, so the second logo() cannot alter what it is compared with.
    const ecran premier = e();
    logo();
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(attributs(e(), y), attributs(premier, y)) << y;
    EXPECT_EQ(lignes(e(), 12, 25), std::string(14, '\n'));  // no menu lines
    EXPECT_EQ(e().gauche, 1);
    EXPECT_EQ(e().haut, 1);
    EXPECT_EQ(e().bas, 25);
    EXPECT_EQ(e().attr, 0x1F);
}

TEST_F(Ecrans, SchemaEnNoirSurLaZoneBleue) {
    logo();
    schema();
    // Read from column 56, so offset 5 in a literal is column 61: the ┌ of row 18 is the cell
    // repere_fin blinks.
    EXPECT_EQ(lignes(e(), 17, 24, 56, 80),
              "   ₧2\n"
              "     ┌\n"
              "     │\\\n"
              "     │  \\\n"
              "     │    \\\n"
              "y    │      \\\n"
              "└─x  └────────\\─ ─ ─\n"
              "   ₧1           \\ ->\n");
    EXPECT_EQ(attributs(e(), 23, 56, 75), repete("10", 20));
    EXPECT_EQ(e().attr, 0x1F);
}

// Cells are {x, y}, column first as at() takes them, whereas texte() and attributs() take the row
// first. They are samples of the cue, not all its cells: the diagonal moves two columns per row,
// from 62 on row 19 to 72 on row 24.
struct CueCase {
    repere r;
    std::vector<std::pair<int, int>> cellules;  // cells that blink when on
};

TEST_F(Ecrans, ChaqueRepereClignoteSurSesPropresCasesEtSEteintSurLeSchemaSimple) {
    const CueCase cas[] = {
        {repere_depart, {{61, 23}}},
        {repere_fin, {{61, 18}}},
        {repere_diagonale, {{62, 19}, {64, 20}, {66, 21}, {68, 22}, {70, 23}, {72, 24}}},
        {repere_axe, {{61, 23}, {62, 23}, {69, 23}}},
        {repere_lettres, {{61, 25}, {63, 25}, {66, 25}}},
        {repere_chiffres, {{56, 20}, {56, 21}, {56, 22}, {56, 23}}},
    };
    for (const auto& c : cas) {
        // SetUp() runs once for the whole test, so each cue needs its own reset; otherwise the
        // digits, which stay on, would spill into later cases.
        console::reinitialiser();
        logo();
        schema();
        const ecran avant = e();
        montre_repere(c.r, true);
        // 0x9D is the blink bit 0x80, blue background 0x10 and light magenta 0x0D.
        EXPECT_EQ(e().attr, 0x9D);
        for (auto [x, y] : c.cellules) EXPECT_EQ(e().at(x, y).attr, 0x9D) << c.r << " " << x << "," << y;
        montre_repere(c.r, false);
        if (c.r == repere_chiffres) continue;
        // Stops at row 24 because the letters on row 25 are put out in blue on blue, not restored
        // to their former attributes.
        for (int y = 17; y <= 24; ++y)
            EXPECT_EQ(attributs(e(), y) + texte(e(), y), attributs(avant, y) + texte(avant, y))
                << c.r << " row " << y;
    }
}

TEST_F(Ecrans, LettresEteintesDisparaissentDansLeBleu) {
    logo();
    schema();
    montre_repere(repere_lettres, true);
    EXPECT_EQ(texte(e(), 25, 56, 76), "     A B C DEF... .  ");
    montre_repere(repere_lettres, false);
    // 0x11 is blue on blue across all 21 cells, 56 to 76, blanks included.
    EXPECT_EQ(attributs(e(), 25, 56, 76), repete("11", 21));
    EXPECT_EQ(e().attr, 0x11);
}

TEST_F(Ecrans, NumerosDesRangsCouvrentLaLegendeEtRestent) {
    logo();
    schema();
    montre_repere(repere_chiffres, true);
    montre_repere(repere_chiffres, false);  // never drawn off
    // The 1 replaces the legend's └ in column 56 and the 2 replaces its y; column 57 is blanked as
    // well, while the x in column 58 survives.
    EXPECT_EQ(lignes(e(), 20, 23, 55, 57), " .\n 3\n 2\n 1\n");
    EXPECT_EQ(e().at(56, 23).attr, 0x9D);
    EXPECT_EQ(texte(e(), 23, 58, 58), "x");
}

TEST_F(Ecrans, CadreDuResultat) {
    logo();
    cadre_resultat();
    EXPECT_EQ(lignes(e(), 18, 23, 8, 32),
              "╔═══════════════════════╗\n"
              "║                       ║\n"
              "║                       ║\n"
              "║                       ║\n"
              "║                       ║\n"
              "╚═══════════════════════╝\n");
    EXPECT_EQ(attributs(e(), 20, 8, 8), "1E");
}

// With the diagram and every cue drawn, the column given for each row is its
// first glyph, and nothing of the diagram lies left of it.
TEST_F(Ecrans, PremierGlypheDuSchemaSurChaqueLigne) {
    logo();
    schema();
    // The cues matter here: on row 20 the bare diagram starts at column 61, but the digits' column
    // brings the first glyph to 56.
    for (repere r :
         {repere_lettres, repere_chiffres, repere_depart, repere_fin, repere_diagonale, repere_axe})
        montre_repere(r, true);
    for (int y = 1; y <= console::hauteur; ++y) {
        const int premiere = premiere_colonne_schema(y);
        SCOPED_TRACE(y);
        if (y < schema_haut) {
            // One past the last column means the row holds nothing of the diagram.
            EXPECT_EQ(premiere, console::largeur + 1);
            continue;
        }
        // Must stop the test on failure, since the next check would read a cell beyond the right
        // edge.
        ASSERT_LE(premiere, console::largeur);
        EXPECT_NE(e().at(premiere, y).car, ' ');
        EXPECT_EQ(texte(e(), y, 1, premiere - 1), std::string(premiere - 1, ' '));
    }
    EXPECT_EQ(premiere_colonne_schema(18), 61);  // the F2 answers: 14 cells from column 47
}

}  // namespace
