// The real program in a pseudo-terminal: its menu as the terminal shows it,
// the keys that are no command, and the way out.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/outils.h"

namespace {

using e2e::ansi;
using e2e::fonction;
using e2e::lancement;
using e2e::terminal_virtuel;
using e2e::verifier_terminal_rendu;
using namespace std::chrono_literals;

constexpr const char* ligne_f1 = "[F1] - Nom du carré d'origine (Ref. X,Y)";

lancement zelmorin(const std::string& term = "xterm-256color") {
    lancement l;
    l.programme = ZELMORIN_PROGRAMME;
    l.term = term;
    l.avant = std::string(e2e::marqueur) + "\r\n";
    return l;
}

// Cells a UTF-8 text takes: one a code point.
int cellules(std::string_view s) {
    int n = 0;
    for (unsigned char b : s) n += (b & 0xC0) != 0x80;
    return n;
}

// The menu is on screen once its last text is there and the cursor, hidden,
// has moved past it: ncurses sends the cursor's place last.
bool menu_affiche(terminal_virtuel& t) {
    return t.attendre(
        [&] { return t.contient("Auteur : VASKORIN") && t.curseur_col() == 65 && t.curseur_ligne() == 24; });
}

void mesure(const char* quoi, double valeur, const char* unite) {
    std::printf("[ mesure ] %s : %.1f %s\n", quoi, valeur, unite);
    testing::Test::RecordProperty(quoi, std::to_string(valeur));
}

TEST(Menu, LeTerminalMontreLeMenu) {
    const auto debut = std::chrono::steady_clock::now();
    terminal_virtuel t(zelmorin());
    ASSERT_TRUE(menu_affiche(t)) << t.tout();
    mesure("menu_ms",
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count(),
           "ms jusqu'au menu");
    t.laisser_venir(100ms);  // the end of the frame: back to the normal rendition
    mesure("menu_octets", double(t.octets_recus()), "octets pour dessiner le menu");

    struct {
        int col, ligne;
        const char* texte;
        int encre, fond;  // DOS colours
    } cases[] = {
        {10, 15, ligne_f1, 15, 1},
        {10, 17, "[F2] - Distance sur l'axe des ordonnées", 15, 1},
        {10, 19, "[F3] - Calculs du carré et des coordonnées", 15, 1},
        {10, 23, "[F5] - Corriger ou retirer un objet", 15, 1},
        {10, 24, "[SHIFT][F10] - Quitter", 14, 1},
        {48, 24, "Auteur : VASKORIN", 10, 1},
        {1, 9, "MIRVO", 14, 0},
        {1, 10, "T☻NSEL", 14, 0},  // the smiley over its second letter
        {6, 9, "☻", 12, 0},
        {67, 10, "Version 2.00", 10, 0},
        {1, 11, "▀▀▀▀▀▀▀▀▀▀", 1, 0},
        {71, 11, "▀▀▀▀▀▀▀▀▀▀", 1, 0},
        {8, 2, "╔══", 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texte);
        const std::string texte = c.texte;
        EXPECT_EQ(t.texte(c.col, c.ligne, cellules(c.texte)), texte);
        EXPECT_EQ(t.encre(c.col, c.ligne), ansi(c.encre));
        EXPECT_EQ(t.fond(c.col, c.ligne), ansi(c.fond));
        EXPECT_FALSE(t.cellule(c.col, c.ligne).attrs.blink);
    }
    for (auto [col, ligne] : {std::pair{1, 12}, {80, 12}, {1, 25}, {80, 25}, {9, 15}}) {
        EXPECT_EQ(t.fond(col, ligne), 4) << col << "," << ligne;  // the blue working area
    }
    EXPECT_FALSE(t.curseur_visible());
    EXPECT_TRUE(t.ecran_alterne());
}

// A key that is no command redraws the same menu, written whole since the
// menu starts by clearing the screen. Each is followed by a short look for
// any change; the final Shift+F10 shows the program was still at the menu (a
// dialogue would not take it).
TEST(Menu, ToucheSansCommandeRedessineLeMenu) {
    terminal_virtuel t(zelmorin());
    ASSERT_TRUE(menu_affiche(t)) << t.tout();
    t.laisser_venir(150ms);  // the end of the first frame
    const std::string avant = t.tout();

    struct {
        const char* nom;
        std::function<void()> taper;
    } cases[] = {
        {"a", [&] { t.envoyer("a"); }},
        {"Enter", [&] { t.touche(VTERM_KEY_ENTER); }},
        {"F6", [&] { t.touche(fonction(6)); }},
        {"Ctrl+F1", [&] { t.touche(fonction(1), VTERM_MOD_CTRL); }},
        {"Alt+F1", [&] { t.touche(fonction(1), VTERM_MOD_ALT); }},
        {"Ctrl+Shift+F10", [&] { t.touche(fonction(10), VTermModifier(VTERM_MOD_CTRL | VTERM_MOD_SHIFT)); }},
        {"Esc", [&] { t.envoyer("\x1b"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nom);
        const std::size_t octets = t.octets_recus();
        c.taper();
        t.laisser_venir(150ms);
        EXPECT_EQ(t.tout(), avant);
        EXPECT_FALSE(t.termine());
        if (c.nom == std::string("a"))
            mesure("redessin_octets", double(t.octets_recus() - octets), "octets pour redessiner le menu");
    }
    t.touche(fonction(10), VTERM_MOD_SHIFT);
    ASSERT_TRUE(t.attendre_fin()) << t.tout();
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 0) << t.statut();
}

class Quitter : public testing::TestWithParam<e2e::terminal_type> {};

TEST_P(Quitter, ShiftF10SortAvecLeStatut0EtRendLeTerminal) {
    const e2e::terminal_type p = GetParam();
    terminal_virtuel t(zelmorin(p.term));
    ASSERT_TRUE(menu_affiche(t)) << t.tout();
    EXPECT_EQ(t.texte(10, 15, 4), "[F1]");
    t.envoyer(p.shift_f10);
    ASSERT_TRUE(t.attendre_fin()) << t.tout();
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 0) << t.statut();
    verifier_terminal_rendu(t, p.ecran_alterne);
    if (!p.ecran_alterne) {
        // No main screen to go back to: the blank screen the quit cleared.
        for (int l = 1; l <= 25; ++l) EXPECT_EQ(t.ligne(l), std::string(80, ' ')) << t.tout();
        EXPECT_EQ(t.fond(40, 12), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(t.dossier()) / "ESSAI.QRD"));
}

INSTANTIATE_TEST_SUITE_P(Terminaux, Quitter, testing::ValuesIn(e2e::terminaux),
                         [](const auto& i) { return e2e::nom_de_test(i.param.term); });

TEST(Menu, SigtermRendLeTerminal) {
    terminal_virtuel t(zelmorin());
    ASSERT_TRUE(menu_affiche(t)) << t.tout();
    t.signaler(SIGTERM);
    ASSERT_TRUE(t.attendre_fin()) << t.tout();
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 128 + SIGTERM) << t.statut();
    verifier_terminal_rendu(t, true);
}

TEST(Menu, RefusSansTerminal) {
    lancement l = zelmorin();
    l.entree_terminal = false;
    terminal_virtuel t(l);
    ASSERT_TRUE(t.attendre_fin()) << t.tout();
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 2) << t.statut();
    EXPECT_TRUE(t.contient("zelmorin : ")) << t.tout();
    EXPECT_FALSE(t.ecran_alterne());
}

}  // namespace
