/*
 * Checks word wrapping and the pause after a failed start, each from a table of cases. For the
 * pause, a stubbed console_a_soi, a temporary file and a counting callback stand in for console,
 * output and keyboard. The status must come back unchanged.
 */
#include "loop/demarrage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "systeme/systeme.h"

namespace {

TEST(CouperAuxMots, LignesDeQuatreVingtsColonnesEntreLesMots) {
    // One short of 80: " b" would reach 81 and breaks at the space, "b" fills the row exactly, and
    // "bc", with no space to break at, is cut after column 80.
    const std::string a79(79, 'a');
    struct {
        std::string texte;
        int colonnes;
        std::string attendu;
    } const cas[] = {
        {"court", 80, "court\n"},
        {"", 80, "\n"},
        {a79 + " b", 80, a79 + "\nb\n"},
        {a79 + "b", 80, a79 + "b\n"},
        {a79 + "bc", 80, a79 + "b\nc\n"},
        // Accented letters are one column each, never split.
        {"c'est un répertoire.", 14, "c'est un\nrépertoire.\n"},
        {"éééé", 2, "éé\néé\n"},
        {"un  deux\ntrois", 80, "un deux\ntrois\n"},
    };
    for (const auto& c : cas) EXPECT_EQ(couper_aux_mots(c.texte, c.colonnes), c.attendu) << c.texte;
}

int touches_attendues = 0;
void compter_touche() {
    ++touches_attendues;
}

// A failed start waits for a key only where its window would close with it.
TEST(FermerApresErreur, UneToucheSurUneConsoleASoiSeulementApresUneErreur) {
    struct {
        int statut;
        bool a_soi;
        bool attend;
    } const cas[] = {
        {1, true, true}, {3, true, true}, {0, true, false}, {1, false, false}, {0, false, false},
    };
    const auto avant = systeme::console_a_soi;
    for (const auto& c : cas) {
        // The unary + turns both lambdas into plain function pointers, giving the two branches one
        // common type.
        systeme::console_a_soi = c.a_soi ? +[] { return true; } : +[] { return false; };
        touches_attendues = 0;
        std::FILE* flux = std::tmpfile();
        ASSERT_NE(flux, nullptr);
        EXPECT_EQ(fermer_apres_erreur(c.statut, flux, compter_touche), c.statut);
        // A stream just written to must be repositioned before it is read.
        std::rewind(flux);
        char lu[128] = {};
        const std::size_t n = std::fread(lu, 1, sizeof lu - 1, flux);
        std::fclose(flux);
        EXPECT_EQ(touches_attendues, c.attend ? 1 : 0) << c.statut << c.a_soi;
        const std::string attendu = c.attend ? "Une touche pour fermer la fenêtre.\n" : "";
        EXPECT_EQ(std::string(lu, n), attendu) << c.statut << c.a_soi;
    }
    systeme::console_a_soi = avant;
}

}  // namespace
