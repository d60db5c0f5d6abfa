// The terminal back-end through a real pseudo-terminal, with pilote_terminal
// drawing a known screen and logging the keys it receives.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/outils.h"

namespace {

using e2e::ansi;
using e2e::fonction;
using e2e::lancement;
using e2e::marqueur;
using e2e::terminal_virtuel;
using e2e::verifier_terminal_rendu;
using namespace std::chrono_literals;

// The marker goes into the emulator before the program starts, so verifier_terminal_rendu can look
// for it on row 1 afterwards. The log's name is relative: the child changes to the terminal's
// directory before exec, which is where lire_fichier looks.
lancement pilote(const std::string& term = "xterm-256color") {
    lancement l;
    l.programme = PILOTE_TERMINAL;
    l.arguments = {"journal.txt"};
    l.term = term;
    l.avant = std::string(marqueur) + "\r\n";
    return l;
}

// The driver has shown its screen after n keys: the count on row 25, and the
// cursor back where the driver leaves it, the last thing ncurses sends.
bool recues(terminal_virtuel& t, int n, int col = 10, int ligne = 20) {
    // The comma closes the number: without it, waiting for 1 key would also accept 10 or 12.
    const std::string texte = "Touches : " + std::to_string(n) + ",";
    return t.attendre(
        [&] { return t.contient(texte) && t.curseur_col() == col && t.curseur_ligne() == ligne; });
}

struct palette {
    const char* term;
    bool seize;  // 16 colours; otherwise 8 and bold for the bright ones
};

// GoogleTest finds this by argument-dependent lookup and prints the terminal's name for a failed
// parameter instead of the struct's bytes.
void PrintTo(const palette& p, std::ostream* os) {
    *os << p.term;
}

class Couleurs : public testing::TestWithParam<palette> {};

// Reads back the grid of dessiner_motif. Foreground 12 on background 1 stands at column 37, row 4
// and reads "C1"; with 16 colours its ink is ansi(12) = 8 + 1 = 9 on ansi(1) = 4, with 8 colours
// it is ink 1 in bold.
TEST_P(Couleurs, CouleursDOSEnNumerotationDuTerminal) {
    const palette p = GetParam();
    terminal_virtuel t(pilote(p.term));
    // The driver writes count 0 after the whole pattern, so once it shows, the cells can be read
    // without sending a key.
    ASSERT_TRUE(recues(t, 0)) << t.tout();
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            SCOPED_TRACE("fg " + std::to_string(fg) + " bg " + std::to_string(bg));
            const int col = 1 + 3 * fg, l = 3 + bg;
            EXPECT_EQ(t.fond(col, l), ansi(bg));
            EXPECT_FALSE(t.cellule(col, l).attrs.blink);
            // With 8 colours, foregrounds 7 and 15 on grey are checked for background and blink
            // alone.
            if (!p.seize && (fg & 7) == 7 && bg == 7) continue;  // no pair left: a blank grey cell
            const char hex[] = "0123456789ABCDEF";
            const std::string attendu{hex[fg], hex[bg]};
            EXPECT_EQ(t.texte(col, l, 2), attendu);
            EXPECT_EQ(t.encre(col, l), p.seize ? ansi(fg) : ansi(fg & 7));
            EXPECT_EQ(bool(t.cellule(col, l).attrs.bold), !p.seize && fg >= 8);
        }
    }
    // 141: blinking light magenta, here on blue
    EXPECT_EQ(t.texte(1, 12, 8), "CLIGNOTE");
    // 141 is 128 + 13: the high bit asks for blinking, and 13 maps to 8 + 5 = 13, or to 5 where
    // brightness is carried by bold.
    EXPECT_TRUE(t.cellule(1, 12).attrs.blink);
    EXPECT_EQ(t.encre(1, 12), p.seize ? 13 : 5);
    EXPECT_EQ(t.fond(1, 12), 4);
    // Never the terminal's default colours, which may be anything.
    EXPECT_EQ(t.encre(70, 1), 7);
    // This cell was filled by clrscr alone. fond returns -1 for a default colour, so 0 shows that
    // black was asked for explicitly.
    EXPECT_EQ(t.fond(70, 1), 0);
}

// GoogleTest takes only letters, digits and underscores in these names, so "xterm-256color"
// becomes "xterm_256color".
INSTANTIATE_TEST_SUITE_P(Terminaux, Couleurs,
                         testing::Values(palette{"xterm-256color", true}, palette{"tmux-256color", true},
                                         palette{"xterm", false}, palette{"screen", false},
                                         palette{"linux", false}),
                         [](const auto& i) { return e2e::nom_de_test(i.param.term); });

// Row 14 of the pattern holds nine glyphs, one per cell. The emulator keeps code points whatever
// the program's locale, so the line drawing expected under "C" is written in UTF-8 here too.
TEST(Terminal, GlyphesDeLaPageDeCode437) {
    struct {
        const char* locale;
        const char* attendu;
    } cases[] = {
        {"C.UTF-8", "═║╔╗█▀☻₧é"},
        // No UTF-8: single-line drawing, blocks as the terminal has them, base letters.
        {"C", "─│┌┐##??e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        lancement l = pilote();
        // Passed to the child as LC_ALL, which overrides the other locale categories.
        l.locale = c.locale;
        terminal_virtuel t(l);
        ASSERT_TRUE(recues(t, 0)) << t.tout();
        EXPECT_EQ(t.texte(1, 14, 9), c.attendu);
        EXPECT_EQ(t.texte(1, 1, 18), "Pilote du terminal");
    }
}

// The driver acts on a key before it writes the next count, so each recues also waits until the
// cursor change has been requested.
TEST(Terminal, CurseurSoulignePuisCachePuisRendu) {
    terminal_virtuel t(pilote());
    ASSERT_TRUE(recues(t, 0));
    EXPECT_TRUE(t.curseur_visible());
    // The shape goes out after the screen.
    EXPECT_TRUE(t.attendre([&] { return t.forme_curseur() == VTERM_PROP_CURSORSHAPE_UNDERLINE; }));
    t.envoyer("c");
    ASSERT_TRUE(recues(t, 1));
    EXPECT_FALSE(t.curseur_visible());
    t.envoyer("n");
    ASSERT_TRUE(recues(t, 2));
    EXPECT_TRUE(t.curseur_visible());
    // From now on etat writes ten digits from column 71 to 80, which leaves the PC cursor at 81.
    // An 80-column terminal has no such column, hence the 80 expected here.
    t.envoyer("b");  // written up to column 80: shown on the last column
    EXPECT_TRUE(recues(t, 3, 80, 20)) << t.curseur_col() << "," << t.curseur_ligne();
}

// The margins are (100 - 80) / 2 = 10 columns and 5 / 2 = 2 rows, so the PC screen covers columns
// 11 to 90 and rows 3 to 27. Border colour 12 gives ansi(12) = 9, or 1 with 8 colours.
TEST(Terminal, GrandeFenetreCentreeDansLaBordure) {
    struct {
        const char* term;
        int bordure;  // border colour 12, light red
    } cases[] = {{"xterm-256color", 9}, {"xterm", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        lancement l = pilote(c.term);
        l.colonnes = 100;
        l.lignes = 30;
        terminal_virtuel t(l);
        // 80 x 25 from column 11, row 3; the cursor at (10, 20) of the PC screen
        ASSERT_TRUE(recues(t, 0, 10 + 10, 20 + 2)) << t.tout();
        EXPECT_EQ(t.texte(11, 3, 18), "Pilote du terminal") << t.tout();
        EXPECT_EQ(t.texte(11, 16, 9), "═║╔╗█▀☻₧é");
        EXPECT_EQ(t.fond(11, 3), 0);
        EXPECT_EQ(t.fond(90, 27), 0);
        // Two opposite corners of the window, then the cells that touch the PC screen on its left,
        // right, top and bottom: an offset wrong by one would show here.
        for (auto [col, ligne] : {std::pair{1, 1}, {100, 30}, {10, 15}, {91, 15}, {50, 2}, {50, 28}}) {
            SCOPED_TRACE(std::to_string(col) + "," + std::to_string(ligne));
            EXPECT_EQ(t.fond(col, ligne), c.bordure);
            EXPECT_EQ(t.texte(col, ligne, 1), " ");
        }
    }
}

// The driver draws its pattern at once, but its count cannot be seen before the window reaches 80
// × 25; recues succeeding is the sign that the screen came back.
TEST(Terminal, PetiteFenetreDemandeAAgrandirPuisReprend) {
    lancement l = pilote();
    l.colonnes = 60;
    l.lignes = 20;
    terminal_virtuel t(l);
    ASSERT_TRUE(t.attendre_texte("Agrandissez la fenêtre à 80 × 25 (actuellement 60 × 20)")) << t.tout();
    EXPECT_FALSE(t.curseur_visible());
    t.envoyer("a");  // typed while the screen cannot be seen: dropped
    // Gives the program time to read the 'a' while the window is still too small. Sent just before
    // the resize, it could be read afterwards and count as a key.
    t.laisser_venir(100ms);
    // Rows come first here, while the message gives columns first: (22, 70) shows as "70 × 22".
    t.redimensionner(22, 70);
    ASSERT_TRUE(t.attendre_texte("(actuellement 70 × 22)")) << t.tout();
    t.redimensionner(25, 80);
    ASSERT_TRUE(recues(t, 0)) << t.tout();
    EXPECT_EQ(t.texte(1, 1, 18), "Pilote du terminal");
    EXPECT_TRUE(t.curseur_visible());
    t.envoyer("z");
    ASSERT_TRUE(recues(t, 1));
    // The driver flushes its log before it redraws the count, so after recues the file is
    // complete. The 'z' alone in it shows that the 'a' was dropped.
    EXPECT_EQ(t.lire_fichier("journal.txt"), "007A\n");
}

// Esc alone is a key of its own once no sequence follows it.
TEST(Terminal, EchapSeulEstLivre) {
    terminal_virtuel t(pilote());
    ASSERT_TRUE(recues(t, 0));
    t.envoyer("\x1b");
    ASSERT_TRUE(recues(t, 1));
    EXPECT_EQ(t.lire_fichier("journal.txt"), "011B\n");
}

// The bytes each terminal really sends, one key after the other; 'z' closes
// the batch so that a dropped sequence shows as a missing line.
TEST(Terminal, TouchesModifieesNeSontPasF1) {
    terminal_virtuel t(pilote());
    ASSERT_TRUE(recues(t, 0));
    // touche has libvterm encode the key; envoyer writes the bytes exactly as given.
    t.touche(fonction(1), VTERM_MOD_CTRL);   // \e[1;5P
    t.touche(fonction(1), VTERM_MOD_ALT);    // \e[1;3P
    t.envoyer("\x1bO5P");                    // konsole Ctrl+F1
    t.touche(fonction(10), VTERM_MOD_CTRL);  // \e[21;5~
    t.envoyer("\x1b[21;6~");                 // Ctrl+Shift+F10: no PC code
    t.envoyer("\x1b[1;5D");                  // Ctrl+Left: no PC code
    t.touche(fonction(1));
    t.envoyer("\xc3\xa9z");
    // Nine keys precede 'z', but the two without a PC code must leave no trace: Ctrl+F1, Alt+F1,
    // Ctrl+F1 again, Ctrl+F10, F1, é and 'z' make 7.
    ASSERT_TRUE(recues(t, 7)) << t.tout();
    EXPECT_EQ(t.lire_fichier("journal.txt"), "5E00\n6800\n5E00\n6700\n3B00\n0082\n007A\n");
}

// Typed ahead while the program was busy: more bytes than one read takes,
// with keys across the cut. Each is still one key.
TEST(Terminal, UneToucheCoupeeEntreDeuxLecturesResteEntiere) {
    // The ESC of F1 is byte 256, so a read of 256 bytes would end between it and "OP". The keys
    // are 255 + 1 + 1 + 300 + 1 + 1 = 559, for 563 bytes.
    terminal_virtuel t(pilote());
    ASSERT_TRUE(recues(t, 0));
    std::string avance;
    std::string attendu;
    for (int i = 0; i < 255; ++i) avance += 'a', attendu += "0061\n";
    avance += "\x1bOP\xc3\xa9";
    attendu += "3B00\n0082\n";
    for (int i = 0; i < 300; ++i) avance += 'd', attendu += "0064\n";
    avance += "\xc3\xa9z";
    attendu += "0082\n007A\n";
    // Stopped, the program reads nothing, and the whole batch is waiting when it resumes. The
    // batch must fit in the terminal's input queue: envoyer retries until everything is taken.
    t.signaler(SIGSTOP);
    t.envoyer(avance);
    t.signaler(SIGCONT);
    ASSERT_TRUE(recues(t, 559)) << t.tout();
    EXPECT_EQ(t.lire_fichier("journal.txt"), attendu);
}

class Sortie : public testing::TestWithParam<e2e::terminal_type> {};

// Types F1 and Shift+F10 in each terminal's own bytes. The driver logs a key before acting on it,
// so Shift+F10 (5D00) is in the file although it ends the loop.
TEST_P(Sortie, ShiftF10RendLeTerminal) {
    const e2e::terminal_type p = GetParam();
    terminal_virtuel t(pilote(p.term));
    ASSERT_TRUE(recues(t, 0)) << t.tout();
    EXPECT_EQ(t.ecran_alterne(), p.ecran_alterne);
    t.envoyer(p.f1);
    ASSERT_TRUE(recues(t, 1));
    t.envoyer(p.shift_f10);
    // Returns once the program has exited and its output is drained, so the restoring sequences
    // have reached the emulator before the checks below.
    ASSERT_TRUE(t.attendre_fin()) << t.tout();
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 0) << t.statut();
    EXPECT_EQ(t.lire_fichier("journal.txt"), "3B00\n5D00\n");
    verifier_terminal_rendu(t, p.ecran_alterne);
}

INSTANTIATE_TEST_SUITE_P(Terminaux, Sortie, testing::ValuesIn(e2e::terminaux),
                         [](const auto& i) { return e2e::nom_de_test(i.param.term); });

class Signal : public testing::TestWithParam<int> {};

// The driver catches console::interruption, closes the terminal and returns 128 + signal: SIGTERM,
// 15, gives 143. WIFEXITED tells this orderly exit from a death by the signal itself.
TEST_P(Signal, InterruptionRendLeTerminalEtSort) {
    terminal_virtuel t(pilote());
    ASSERT_TRUE(recues(t, 0));
    t.signaler(GetParam());
    ASSERT_TRUE(t.attendre_fin()) << t.tout();
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 128 + GetParam()) << t.statut();
    verifier_terminal_rendu(t, true);
}

// sigabbrev_np gives the name without its prefix, "TERM" for SIGTERM.
INSTANTIATE_TEST_SUITE_P(Arrets, Signal, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const auto& i) { return std::string(sigabbrev_np(i.param)); });

// With the terminal gone, nothing the program sends can be received, so its exit status is all
// there is to check.
TEST(Terminal, TerminalFermeCommeSIGHUP) {
    terminal_virtuel t(pilote());
    ASSERT_TRUE(recues(t, 0));
    t.raccrocher();
    ASSERT_TRUE(t.attendre_fin());
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 128 + SIGHUP) << t.statut();
}

// These keys bypass the driver's own fermer_terminal: nothing in main catches the runtime_error,
// which ends in std::terminate and so in SIGABRT. The program must still die of the signal, not
// exit with a code.
TEST(Terminal, FauteFataleRendLeTerminal) {
    struct {
        const char* nom;
        const char* touche;
        int signal;
    } cases[] = {
        {"abort", "A", SIGABRT}, {"segmentation fault", "S", SIGSEGV}, {"uncaught exception", "T", SIGABRT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nom);
        terminal_virtuel t(pilote());
        ASSERT_TRUE(recues(t, 0));
        t.envoyer(c.touche);
        ASSERT_TRUE(t.attendre_fin()) << t.tout();
        EXPECT_TRUE(WIFSIGNALED(t.statut()) && WTERMSIG(t.statut()) == c.signal) << t.statut();
        verifier_terminal_rendu(t, true);
    }
}

TEST(Terminal, RefusSansTerminal) {
    struct {
        const char* nom;
        const char* term;
        bool entree_terminal;
        const char* message;
    } cases[] = {
        {"stdin not a terminal", "xterm-256color", false, "pilote : l'entrée n'est pas un terminal"},
        {"unknown TERM", "nosuchterm", true,
         "pilote : terminal inconnu ou non pris en charge (TERM=nosuchterm)"},
        {"no cursor addressing", "dumb", true, "pilote : terminal inconnu ou non pris en charge (TERM=dumb)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nom);
        lancement l = pilote(c.term);
        // When false, the child's stdin is /dev/null, but stdout and stderr stay on the
        // pseudo-terminal, so the message still appears in the emulator.
        l.entree_terminal = c.entree_terminal;
        terminal_virtuel t(l);
        ASSERT_TRUE(t.attendre_fin()) << t.tout();
        // 2 is what the driver returns when ouvrir_terminal refuses.
        EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 2) << t.statut();
        EXPECT_TRUE(t.contient(c.message)) << t.tout();
        EXPECT_FALSE(t.ecran_alterne());
    }
}

}  // namespace
