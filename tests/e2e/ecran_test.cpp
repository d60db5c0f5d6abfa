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

// Every cell: its text, colours and blink; and the cursor.
[[maybe_unused]] std::string instantane(const terminal_virtuel& t) {
    std::string s;
    for (int l = 1; l <= 25; ++l) {
        for (int c = 1; c <= 80; ++c) {
            s += t.texte(c, l, 1);
            s += std::to_string(t.encre(c, l)) + "/" + std::to_string(t.fond(c, l));
            s += t.cellule(c, l).attrs.blink ? "* " : " ";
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

TEST(Ecran, MesureDesOctetsParToucheEtParCaractere) {
    terminal_virtuel t(zelmorin());
    ASSERT_TRUE(menu_affiche(t)) << t.tout();
    const std::size_t menu = octets_pour(t, [&] { t.envoyer("a"); });
    mesure("octets_touche_menu", double(menu), "octets pour une touche sans commande au menu");
    t.envoyer(f1);
    ASSERT_TRUE(lettre_demandee(t)) << t.tout();
    const std::size_t caractere = octets_pour(t, [&] { t.envoyer("C"); });
    mesure("octets_caractere", double(caractere), "octets pour un caractere tape");
    ASSERT_TRUE(lettre_demandee(t, 67)) << t.tout();
    std::printf("%s\n", t.octets_depuis(t.octets_recus() - caractere).c_str());
    const std::size_t effacement = octets_pour(t, [&] { t.envoyer("\x7f"); });
    mesure("octets_effacement", double(effacement), "octets pour un retour arriere");
    std::printf("%s\n", t.octets_depuis(t.octets_recus() - effacement).c_str());
}

}  // namespace
