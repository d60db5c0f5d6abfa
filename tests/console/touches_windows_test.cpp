/*
 * Builds Windows key events by hand and checks the PC codes and characters the console code draws
 * from them, without needing a real console. Single events go through code_de_windows, first from
 * a table of expected codes, then in a loop that compares the function keys with the entries of
 * fonction_n. The last test uses clavier_windows, which remembers half a character between events,
 * and so feeds it whole sequences and looks at the queue it fills. On Windows, compile-time checks
 * also tie the state bits used here to the system's own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string_view>
#include <vector>

#include "console/clavier.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using console::code_de_windows;
using console::evenement_touche;
namespace t = console::touche;
namespace ec = console::etat_clavier;

#ifdef _WIN32
// The events below are built from etat_clavier so that they compile without windows.h. A bit that
// differed from the system's would make the tables pass while real events were misread, so a
// mismatch stops the build.
static_assert(ec::alt_droit == RIGHT_ALT_PRESSED && ec::alt_gauche == LEFT_ALT_PRESSED);
static_assert(ec::ctrl_droit == RIGHT_CTRL_PRESSED && ec::ctrl_gauche == LEFT_CTRL_PRESSED);
static_assert(ec::shift == SHIFT_PRESSED && ec::verr_num == NUMLOCK_ON && ec::arret_defil == SCROLLLOCK_ON);
static_assert(ec::verr_maj == CAPSLOCK_ON && ec::etendue == ENHANCED_KEY);
#endif

// Windows reports AltGr as right Alt together with left Ctrl. The table tells it from real
// shortcuts by the character: with '@' it types '@', while on F1 it gives no code.
constexpr std::uint32_t altgr = ec::alt_droit | ec::ctrl_gauche;

struct cas {
    std::string_view nom;
    // The first member is true for a press and false for a release; the same F1 event gives a code
    // when pressed and 0 when released.
    evenement_touche e;
    // 0 means that the event gives no key, as for a release, a modifier alone or a combination
    // without a PC code.
    std::uint16_t code;
};

// Virtual key, scan code, character and state as a real Windows console
// reports them; what Wine cannot send (AltGr, dead keys, the lock bits that
// Windows sets) is here too.
const cas table[] = {
    {"F1", {true, 0x70, 0x3B, 0, 0}, t::f1},
    {"F3 avec Verr Num", {true, 0x72, 0x3D, 0, ec::verr_num}, t::f3},
    {"Maj+F10 est Maj+F10, pas F10", {true, 0x79, 0x44, 0, ec::shift}, t::shift_f10},
    {"Maj+F10 avec Verr Num et Verr Maj",
     {true, 0x79, 0x44, 0, ec::shift | ec::verr_num | ec::verr_maj},
     t::shift_f10},
    {"Ctrl+F1", {true, 0x70, 0x3B, 0, ec::ctrl_droit}, t::ctrl_f1},
    {"Alt+F10", {true, 0x79, 0x44, 0, ec::alt_gauche}, t::alt_f10},
    {"F11, F12", {true, 0x7A, 0x57, 0, 0}, t::f11},
    {"Maj+F12", {true, 0x7B, 0x58, 0, ec::shift}, t::shift_f12},
    {"Ctrl+Maj+F1 n'a pas de code", {true, 0x70, 0x3B, 0, ec::ctrl_gauche | ec::shift}, 0},
    {"AltGr+F1 n'a pas de code", {true, 0x70, 0x3B, 0, altgr}, 0},
    {"F2 sans touche virtuelle, par le code de balayage", {true, 0, 0x3C, 0, 0}, t::f2},
    {"Maj+F10 sans touche virtuelle", {true, 0, 0x44, 0, ec::shift}, t::shift_f10},
    {"F1 relâchée", {false, 0x70, 0x3B, 0, 0}, 0},

    {"Échap", {true, 0x1B, 0x01, 0x1B, 0}, t::echap},
    {"Entrée", {true, 0x0D, 0x1C, 0x0D, 0}, t::entree},
    {"Entrée du pavé (touche étendue)", {true, 0x0D, 0x1C, 0x0D, ec::etendue | ec::verr_num}, t::entree},
    {"Ctrl+Entrée", {true, 0x0D, 0x1C, 0x0A, ec::ctrl_gauche}, t::entree},
    {"Alt+Entrée", {true, 0x0D, 0x1C, 0x0D, ec::alt_gauche}, t::alt_entree},
    {"Retour arrière", {true, 0x08, 0x0E, 0x08, 0}, t::retour_arriere},
    {"Ctrl+Retour arrière", {true, 0x08, 0x0E, 0x7F, ec::ctrl_gauche}, t::retour_arriere},
    {"Tab, Maj+Tab", {true, 0x09, 0x0F, 0x09, ec::shift}, t::shift_tabulation},
    {"Tab", {true, 0x09, 0x0F, 0x09, 0}, t::tabulation},
    {"Échap par le seul code de balayage", {true, 0, 0x01, 0, 0}, t::echap},

    {"Gauche (touche étendue)", {true, 0x25, 0x4B, 0, ec::etendue | ec::verr_num}, t::gauche},
    {"Gauche du pavé sans Verr Num", {true, 0x25, 0x4B, 0, 0}, t::gauche},
    {"Suppr", {true, 0x2E, 0x53, 0, ec::etendue}, t::suppr},
    {"Début, Fin par le code de balayage", {true, 0, 0x4F, 0, 0}, t::fin},
    {"Page haut", {true, 0x21, 0x49, 0, 0}, t::page_haut},
    {"Ctrl+Gauche n'a pas de code", {true, 0x25, 0x4B, 0, ec::ctrl_gauche | ec::etendue}, 0},
    {"4 du pavé avec Verr Num est un chiffre", {true, 0x64, 0x4B, u'4', ec::verr_num}, t::caractere('4')},

    {"a", {true, 0x41, 0x1E, u'a', 0}, t::caractere('a')},
    {"A avec Verr Maj", {true, 0x41, 0x1E, u'A', ec::verr_maj}, t::caractere('A')},
    {"é d'un clavier français", {true, 0x32, 0x03, u'é', 0}, t::caractere(0x82)},
    {"é venu sans code de balayage", {true, 0, 0, u'é', 0}, t::caractere(0x82)},
    {"Alt+a", {true, 0x41, 0x1E, u'a', ec::alt_gauche}, 0x1E00},
    {"Alt+Maj+A", {true, 0x41, 0x1E, u'A', ec::alt_gauche | ec::shift}, 0x1E00},
    {"Alt+1", {true, 0x31, 0x02, u'1', ec::alt_droit}, 0x7800},
    {"Alt+é n'a pas de code", {true, 0x32, 0x03, u'é', ec::alt_gauche}, 0},
    {"AltGr+0 d'un clavier français est @", {true, 0x30, 0x0B, u'@', altgr}, t::caractere('@')},
    {"AltGr+E est € : le remplaçant", {true, 0x45, 0x12, u'€', altgr}, t::caractere(t::remplacant)},
    {"Ctrl+Alt+A sans caractère", {true, 0x41, 0x1E, 0, ec::ctrl_gauche | ec::alt_gauche}, 0},
    {"Ctrl+A", {true, 0x41, 0x1E, 0x01, ec::ctrl_gauche}, 0},
    {"touche morte enfoncée", {true, 0xDE, 0x1A, 0, 0}, 0},
    {"touche morte relâchée", {false, 0xDE, 0x1A, u'^', 0}, 0},
    {"ê composé après la touche morte", {true, 0x45, 0x12, u'ê', 0}, t::caractere(0x88)},
    {"Maj seule", {true, 0x10, 0x2A, 0, ec::shift}, 0},
    {"AltGr seule", {true, 0x12, 0x38, 0, altgr | ec::etendue}, 0},
    {"caractère relâché", {false, 0x41, 0x1E, u'a', 0}, 0},
    {"contrôle C1", {true, 0, 0, u'\u0085', 0}, 0},
    {"espace insécable", {true, 0x20, 0x39, u'\u00A0', altgr}, t::caractere(0xFF)},
    // Each half of a character past U+FFFF is a character key: clavier_windows pairs them.
    {"caractère hors du plan de base : une moitié", {true, 0, 0, 0xD83D, 0}, t::caractere(t::remplacant)},
    {"puis l'autre moitié", {true, 0, 0, 0xDE00, 0}, t::caractere(t::remplacant)},
};

// Codes are compared as text so that a failure shows them in hexadecimal, as the table writes
// them: 1E00 rather than 7680.
TEST(TouchesWindows, ChaqueEvenementDonneLeCodePC) {
    for (const cas& c : table) {
        char attendu[8];
        std::snprintf(attendu, sizeof attendu, "%04X", c.code);
        char obtenu[8];
        std::snprintf(obtenu, sizeof obtenu, "%04X", code_de_windows(c.e));
        EXPECT_STREQ(obtenu, attendu) << c.nom;
    }
}

// Each function key and its three single modifiers give the codes the
// terminal back-end gives for them.
TEST(TouchesWindows, LesDouzeTouchesDeFonctionEtLeursVariantes) {
    for (int n = 1; n <= 12; ++n) {
        // Virtual keys run without a gap from 0x70 for F1 to 0x7B for F12.
        const auto vk = std::uint16_t(0x70 + n - 1);
        // Scan codes do have a gap: F1 to F10 are 0x3B to 0x44, then F11 and F12 are 0x57 and
        // 0x58. For n = 10 this gives 0x3B + 9 = 0x44, and for n = 11 it restarts at 0x57.
        const auto sc = std::uint16_t(n <= 10 ? 0x3B + n - 1 : 0x57 + n - 11);
        const console::touche_fonction& f = console::fonction_n(n);
        EXPECT_EQ(code_de_windows({true, vk, sc, 0, 0}), f.seule) << n;
        // Num Lock is added on purpose: a lock bit must not count as a second modifier, which
        // would leave the key without a code.
        EXPECT_EQ(code_de_windows({true, vk, sc, 0, ec::shift | ec::verr_num}), f.shift) << n;
        EXPECT_EQ(code_de_windows({true, vk, sc, 0, ec::ctrl_droit}), f.ctrl) << n;
        EXPECT_EQ(code_de_windows({true, vk, sc, 0, ec::alt_gauche}), f.alt) << n;
        // With no virtual key, the scan code alone has to identify the function key.
        EXPECT_EQ(code_de_windows({true, 0, sc, 0, 0}), f.seule) << n;
    }
    // The loop only shows that the two sides agree. These three comparisons pin the entries of
    // fonction_n to named codes, so a table shifted by one key would not go unnoticed.
    EXPECT_EQ(console::fonction_n(1).seule, t::f1);
    EXPECT_EQ(console::fonction_n(10).shift, t::shift_f10);
    EXPECT_EQ(console::fonction_n(12).alt, t::alt_f12);
}

}  // namespace

// The characters the events type, kept as typed: the two halves of a
// character past U+FFFF make one key, a half alone is invalid input and
// types the stand-in; the code is what code page 437 shows.
TEST(TouchesWindows, LesCaracteresSontGardesTelsQuilsSontTapes) {
    // unites may be longer than the other two lists, since two halves make one key. tapes and
    // codes need one entry per key and must have the same length, because both are read with the
    // same index.
    struct cas_car {
        const char* nom;
        std::vector<char16_t> unites;  // UnicodeChar of each key pressed
        // The pair 0xD83D, 0xDE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
        std::vector<char32_t> tapes;
        std::vector<std::uint16_t> codes;
    } const cas[] = {
        {"œ, sans lettre en page 437", {u'œ'}, {U'œ'}, {t::caractere(t::remplacant)}},
        {"Ê et é", {u'Ê', u'é'}, {U'Ê', U'é'}, {t::caractere(t::remplacant), t::caractere(0x82)}},
        {"les deux moitiés", {0xD83D, 0xDE00}, {U'\U0001F600'}, {t::caractere(t::remplacant)}},
        {"une seconde moitié seule", {0xDE00, u'a'}, {U'\uFFFD', U'a'}, {t::caractere(t::remplacant), 'a'}},
        {"une première moitié suivie d'une lettre",
         {0xD83D, u'a'},
         {U'\uFFFD', U'a'},
         {t::caractere(t::remplacant), 'a'}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A new object for each row, so that a half still waiting at the end of one row cannot
        // join the first unit of the next.
        console::clavier_windows clavier;
        std::deque<console::touche_tapee> sortie;
        for (const char16_t u : c.unites) {
            // Each press is followed by its release, so the release of the first half falls
            // between the two halves and must not break the pair.
            clavier.lire({true, 0, 0, u, 0}, sortie);
            clavier.lire({false, 0, 0, u, 0}, sortie);  // released: nothing
        }
        // An ASSERT, because the loop below indexes tapes and codes up to the size of sortie and
        // would run past their end if there were extra keys.
        ASSERT_EQ(sortie.size(), c.tapes.size());
        for (std::size_t i = 0; i < sortie.size(); ++i) {
            EXPECT_EQ(sortie[i].caractere, c.tapes[i]) << i;
            EXPECT_EQ(sortie[i].code, c.codes[i]) << i;
        }
    }
}
