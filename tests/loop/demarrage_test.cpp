/*
 * Runs a table of texts and widths through couper_aux_mots and compares each wrapped result with
 * the expected lines.
 */
#include "loop/demarrage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CouperAuxMots, LignesDeQuatreVingtsColonnesEntreLesMots) {
    // One short of 80: adding "b" fills the row exactly and stays whole, while "bc" makes 81 and
    // is cut after the 80th.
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

}  // namespace
