/*
 * Checks the arithmetic behind showing an 80 × 25 screen in a terminal of another size: where it
 * is placed, what is asked of a window too small, and which cells must be sent again. No terminal
 * is opened: sizes go in as plain numbers and the results are compared. The last test carries one
 * frame through successive states, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/affichage.h"

namespace {

using console::placer;

TEST(Affichage, LEcranSeCentreOuDemandeUneFenetrePlusGrande) {
    struct cas {
        int lignes, colonnes;
        bool visible;
        int haut, gauche;
    };
    // Spare rows and columns are halved, rounding down: 30 x 100 leaves 5 and 20, hence 2 and 10,
    // while 26 x 81 still gives 0 and 0.
    for (const cas c : {cas{25, 80, true, 0, 0}, cas{26, 81, true, 0, 0}, cas{30, 100, true, 2, 10},
                        cas{24, 200, false, 0, 0}, cas{60, 79, false, 0, 0}}) {
        const auto p = placer(c.lignes, c.colonnes);
        EXPECT_EQ(p.visible, c.visible) << c.colonnes << " x " << c.lignes;
        if (c.visible) {
            EXPECT_EQ(p.haut, c.haut) << c.colonnes << " x " << c.lignes;
            EXPECT_EQ(p.gauche, c.gauche) << c.colonnes << " x " << c.lignes;
        }
    }
}

// The long request while it fits, the short one past that, counted in cells
// and not in bytes.
TEST(Affichage, LaDemandeTientDansLaLargeur) {
    EXPECT_EQ(console::demande_agrandissement(70, 20, true),
              "Agrandissez la fenêtre à 80 × 25 (actuellement 70 × 20)");
    const std::string juste = console::demande_agrandissement(55, 20, true);
    EXPECT_EQ(juste, "Agrandissez la fenêtre à 80 × 25 (actuellement 55 × 20)");
    // Exactly 55 cells but 59 bytes, since ê, à and both × take two bytes each: a count in bytes
    // would already shorten it here.
    EXPECT_EQ(console::cases_utf8(juste), 55);
    EXPECT_EQ(console::demande_agrandissement(54, 20, true), "Agrandir : 80 × 25");
    EXPECT_EQ(console::demande_agrandissement(54, 20, false), "Agrandir : 80 x 25");
    EXPECT_EQ(console::demande_agrandissement(55, 20, false),
              "Agrandissez la fenetre a 80 x 25 (actuellement 55 x 20)");
}

// Only the span of a row that changed goes out; a new size or a clrscr of
// the whole screen sends everything.
TEST(Affichage, SeulLEcartDUneLigneEstEnvoye) {
    console::trame<int> t;
    t.dimensionner(25, 80, -1);
    EXPECT_TRUE(t.complet);
    console::ecran e;
    const auto p = placer(25, 80);
    t.projeter(e, p, 0, [](const console::cellule& k, int, int) { return int(k.car); });
    // Stands for a frame fully sent; the caller clears complet itself.
    t.affiche = t.cible;
    t.complet = false;
    const auto egal = [](int a, int b) { return a == b; };
    const auto vide = [&](int l) {
        const auto [a, b] = t.ecart(l, egal);
        return a >= b;
    };
    EXPECT_TRUE(vide(3));

    e.cases[3][5].car = 'x';
    e.cases[3][17].car = 'y';
    e.cases[24][79].car = 'z';
    t.projeter(e, p, 0, [](const console::cellule& k, int, int) { return int(k.car); });
    // Half-open span: columns 5 to 17, the unchanged ones between included.
    EXPECT_EQ(t.ecart(3, egal), std::make_pair(5, 18));
    EXPECT_EQ(t.ecart(24, egal), std::make_pair(79, 80));
    EXPECT_TRUE(vide(4));

    t.dimensionner(25, 80, -1);
    EXPECT_FALSE(t.complet) << "même taille : rien d'inconnu";
    ++e.effacements;
    t.suivre(e);
    EXPECT_TRUE(t.complet);
    t.complet = false;
    t.dimensionner(30, 100, -1);
    EXPECT_TRUE(t.complet);
    EXPECT_EQ(t.affiche, std::vector<int>(3000, -1));
}

}  // namespace
