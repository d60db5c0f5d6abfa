// The terminal shows what the program drew: text written by another process
// goes at the next full clear or on Ctrl+L, a stop from outside gives the
// terminal back and the screen comes back whole, and a terminal without
// colours hides what is drawn in its background colour.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/e2e/outils.h"

namespace {

using e2e::lancement;
using e2e::terminal_virtuel;
using e2e::verifier_terminal_rendu;
using namespace std::chrono_literals;

constexpr const char* f1 = "\x1bOP";
constexpr const char* invite_lettre = "Entrez la lettre de départ du carroyage";
constexpr const char* invite_chiffre = "Entrez le chiffre de départ du carroyage";

// A wall message: its own colours, the cursor moved, a line erased in red.
constexpr const char* message_etranger =
    "\x1b[12;1H\x1b[41;37mBroadcast message from root@chantier: arr\xc3\xaat \xc3\xa0 18 h\x1b[K\r\n\x1b[0m";

lancement zelmorin(const std::string& term = "xterm-256color") {
    lancement l;
    l.programme = ZELMORIN_PROGRAMME;
    l.term = term;
    l.avant = std::string(e2e::marqueur) + "\r\n";
    return l;
}

// What every cell shows: its text and background, and the ink and blink of
// a glyph (a blank shows neither); and the cursor.
std::string instantane(const terminal_virtuel& t) {
    std::string s;
    for (int l = 1; l <= 25; ++l) {
        for (int c = 1; c <= 80; ++c) {
            const std::string texte = t.texte(c, l, 1);
            s += texte + std::to_string(t.fond(c, l));
            if (texte != " ") {
                s += "/" + std::to_string(t.encre(c, l)) + (t.cellule(c, l).attrs.blink ? "*" : "");
                s += t.cellule(c, l).attrs.reverse ? "r" : "";
            }
            s += ' ';
        }
        s += '\n';
    }
    s += "curseur " + std::to_string(t.curseur_col()) + "," + std::to_string(t.curseur_ligne());
    s += t.curseur_visible() ? " visible" : " cache";
    return s;
}

// The menu is whole once the cursor, hidden, rests after its last text.
bool menu_affiche(terminal_virtuel& t) {
    return t.attendre(
        [&] { return t.contient("Auteur : VASKORIN") && t.curseur_col() == 65 && t.curseur_ligne() == 24; });
}

// The origin letter is asked: the cursor after the prompt on row 13.
bool lettre_demandee(terminal_virtuel& t, int col = 66) {
    return t.attendre(
        [&] { return t.contient(invite_lettre) && t.curseur_col() == col && t.curseur_ligne() == 13; });
}

// Waits until nothing more comes, and gives what came.
std::size_t octets_pour(terminal_virtuel& t, const std::function<void()>& taper) {
    t.laisser_venir(100ms);
    const std::size_t avant = t.octets_recus();
    taper();
    t.laisser_venir(150ms);
    return t.octets_recus() - avant;
}

void mesure(const char* quoi, double valeur, const char* unite) {
    std::printf("[ mesure ] %s : %.1f %s\n", quoi, valeur, unite);
    testing::Test::RecordProperty(quoi, std::to_string(valeur));
}

// What the terminal receives for a key at the menu (the menu written whole)
// and for typing: the first character after a prompt, the next ones, and a
// character taken back.
TEST(Ecran, MesureDesOctetsParToucheEtParCaractere) {
    // xterm erases in colour (bce), tmux cannot: every cell is written.
    for (const char* term : {"xterm-256color", "tmux-256color"}) {
        SCOPED_TRACE(term);
        auto noter = [&](const char* quoi, std::size_t octets, const char* unite) {
            mesure((std::string(quoi) + "_" + e2e::nom_de_test(term)).c_str(), double(octets), unite);
        };
        terminal_virtuel t(zelmorin(term));
        ASSERT_TRUE(menu_affiche(t)) << t.tout();
        noter("octets_touche_menu", octets_pour(t, [&] { t.envoyer("a"); }),
              "octets pour une touche sans commande au menu");
        EXPECT_TRUE(menu_affiche(t)) << t.tout();
        t.envoyer(f1);
        ASSERT_TRUE(lettre_demandee(t)) << t.tout();
        noter("octets_premier_caractere", octets_pour(t, [&] { t.envoyer("C"); }),
              "octets pour le premier caractere tape");
        ASSERT_TRUE(lettre_demandee(t, 67)) << t.tout();
        noter("octets_caractere_suivant", octets_pour(t, [&] { t.envoyer("D"); }),
              "octets pour un caractere tape ensuite");
        ASSERT_TRUE(lettre_demandee(t, 68)) << t.tout();
        noter("octets_retour_arriere", octets_pour(t, [&] { t.envoyer("\x7f"); }),
              "octets pour un retour arriere");
        EXPECT_TRUE(lettre_demandee(t, 67)) << t.tout();
        EXPECT_EQ(t.texte(66, 13, 3), "C  ");
    }
}

// Another process writes on the terminal; the next whole-screen clear, or
// Ctrl+L, shows exactly the program's screen again.
TEST(Ecran, UnTexteEtrangerDisparaitAuProchainEffacementComplet) {
    struct {
        const char* nom;
        std::function<void(terminal_virtuel&)> avant;  // from the menu
        const char* touches;                           // after the foreign text
        std::function<bool(terminal_virtuel&)> apres;  // the screen is whole
    } cases[] = {
        {"touche sans commande au menu", [](terminal_virtuel&) {}, "a", menu_affiche},
        {"Ctrl+L au menu", [](terminal_virtuel&) {}, "\x0c", menu_affiche},
        {"Ctrl+L pendant une saisie",
         [](terminal_virtuel& t) {
             t.envoyer(f1);
             ASSERT_TRUE(lettre_demandee(t)) << t.tout();
         },
         "\x0c", [](terminal_virtuel& t) { return lettre_demandee(t); }},
        {"fin d'un dialogue",
         [](terminal_virtuel& t) {
             t.envoyer(f1);
             ASSERT_TRUE(lettre_demandee(t)) << t.tout();
             t.envoyer("C\r3\r");
             ASSERT_TRUE(menu_affiche(t)) << t.tout();
         },
         "", menu_affiche},
    };
    // Erasing in colour (xterm), writing every cell (tmux: no bce), no
    // colours, no alternate screen.
    for (const char* term : {"xterm-256color", "tmux-256color", "vt100", "linux"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.nom) + " " + term);
            terminal_virtuel t(zelmorin(term));
            ASSERT_TRUE(menu_affiche(t)) << t.tout();
            ASSERT_NO_FATAL_FAILURE(c.avant(t));
            t.laisser_venir(100ms);
            const std::string attendu = instantane(t);
            if (std::string_view(c.nom) == "fin d'un dialogue") {
                // The foreign text comes during the dialogue; the menu that ends it clears it.
                t.envoyer(f1);
                ASSERT_TRUE(lettre_demandee(t)) << t.tout();
                t.ecrire_etranger(message_etranger);
                t.envoyer("C\r3\r");
            } else {
                t.ecrire_etranger(message_etranger);
                ASSERT_TRUE(t.contient("Broadcast message")) << t.tout();
                t.envoyer(c.touches);
            }
            EXPECT_TRUE(t.attendre([&] { return c.apres(t) && instantane(t) == attendu; }, 2s))
                << instantane(t) << "\n--- attendu ---\n"
                << attendu;
            EXPECT_FALSE(t.contient("Broadcast"));
        }
}

// A terminal left non-blocking takes only part of the output when it is
// slow to read: the rest still goes out once it can, so that a typed
// letter echoed while it was full is on screen all the same.
TEST(Ecran, UnTerminalNonBloquantRecoitToutCeQuiEstDessine) {
    lancement l = zelmorin("xterm-256color");
    l.non_bloquant = true;
    terminal_virtuel t(l);
    ASSERT_TRUE(menu_affiche(t)) << t.tout();
    t.envoyer(f1);
    ASSERT_TRUE(lettre_demandee(t)) << t.tout();
    // Full redraws while nothing reads the terminal, far more than it holds,
    // then a letter whose echo is only what changed.
    t.envoyer(std::string(60, '\x0c') + "C");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(t.attendre([&] { return t.contient("(A,B,C,..) : C"); }, 3s)) << t.tout();
}

// A job stopped from outside gives the terminal back as it found it, and on
// SIGCONT shows its screen whole again, over what the shell wrote meanwhile;
// the line being typed goes on.
TEST(Ecran, UnArretRendLeTerminalEtLaRepriseRedessine) {
    struct {
        int signal;
        const char* term;
        bool ecran_alterne;
    } cases[] = {
        {SIGTSTP, "xterm-256color", true},
        {SIGTTIN, "xterm-256color", true},
        {SIGTTOU, "tmux-256color", true},
        {SIGTSTP, "linux", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sigabbrev_np(c.signal)) + " " + c.term);
        lancement l = zelmorin(c.term);
        l.comme_un_travail = true;
        terminal_virtuel t(l);
        ASSERT_TRUE(menu_affiche(t)) << t.tout();
        termios avant{};
        ASSERT_TRUE(t.reglages(avant));
        EXPECT_FALSE(avant.c_lflag & ICANON);
        t.envoyer(f1);
        ASSERT_TRUE(lettre_demandee(t)) << t.tout();
        t.envoyer("C");
        ASSERT_TRUE(lettre_demandee(t, 67)) << t.tout();
        t.laisser_venir(50ms);
        const std::string ecran = instantane(t);
        const int forme = t.forme_curseur();

        t.signaler(c.signal);
        ASSERT_TRUE(t.attendre([&] { return t.arrete(); }, 2s)) << "pas arrêté";
        t.laisser_venir(50ms);
        termios rendu{};
        ASSERT_TRUE(t.reglages(rendu));
        EXPECT_TRUE(rendu.c_lflag & ICANON);
        EXPECT_TRUE(rendu.c_lflag & ECHO);
        EXPECT_TRUE(rendu.c_lflag & ISIG);
        verifier_terminal_rendu(t, c.ecran_alterne);
        t.ecrire_etranger("\r\n[1]+  Stoppé                 zelmorin\r\n$ fg\r\n");

        t.signaler(SIGCONT);
        EXPECT_TRUE(t.attendre([&] { return instantane(t) == ecran; }, 2s))
            << instantane(t) << "\n--- attendu ---\n"
            << ecran;
        EXPECT_EQ(t.ecran_alterne(), c.ecran_alterne);
        EXPECT_EQ(t.forme_curseur(), forme);
        termios repris{};
        ASSERT_TRUE(t.reglages(repris));
        EXPECT_FALSE(repris.c_lflag & (ICANON | ECHO | ISIG));
        t.envoyer("\r");
        EXPECT_TRUE(t.attendre_texte(invite_chiffre)) << t.tout();
    }
}

// With no shell to continue it (its process group is orphaned), a stop is
// not carried out: the program carries on with its screen whole.
TEST(Ecran, UnArretSansShellNArretePas) {
    terminal_virtuel t(zelmorin());
    ASSERT_TRUE(menu_affiche(t)) << t.tout();
    t.envoyer(f1);
    ASSERT_TRUE(lettre_demandee(t)) << t.tout();
    t.laisser_venir(50ms);
    const std::string ecran = instantane(t);
    t.signaler(SIGTSTP);
    t.laisser_venir(200ms);
    EXPECT_FALSE(t.arrete());
    EXPECT_EQ(instantane(t), ecran);
    termios reglages{};
    ASSERT_TRUE(t.reglages(reglages));
    EXPECT_FALSE(reglages.c_lflag & (ICANON | ECHO));
    t.envoyer("C\r");
    EXPECT_TRUE(t.attendre_texte(invite_chiffre)) << t.tout();
}

// Without colours, the column letters drawn in the background colour when
// their cue goes off vanish as they do on a colour screen.
TEST(Ecran, LesLettresEteintesDisparaissentSansCouleurs) {
    for (const char* term : {"vt100", "xterm", "xterm-256color"}) {
        SCOPED_TRACE(term);
        terminal_virtuel t(zelmorin(term));
        ASSERT_TRUE(menu_affiche(t)) << t.tout();
        t.envoyer(f1);
        ASSERT_TRUE(lettre_demandee(t)) << t.tout();
        EXPECT_EQ(t.texte(61, 25, 5), "A B C");
        t.envoyer("C\r");
        ASSERT_TRUE(t.attendre_texte(invite_chiffre)) << t.tout();
        t.laisser_venir(50ms);
        const std::string rang = t.texte(56, 25, 21);
        if (std::string_view(term) == "vt100") {
            EXPECT_EQ(rang, std::string(21, ' ')) << t.tout();
        } else {
            EXPECT_EQ(t.encre(61, 25), t.fond(61, 25));  // blue on blue
        }
    }
}

}  // namespace
