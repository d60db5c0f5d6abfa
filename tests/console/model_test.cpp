#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "console/console.h"

namespace {

using namespace console;

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        reinitialiser();
        brancher(&clavier);
    }
    void TearDown() override { brancher(nullptr); }
    const ecran& e() { return ecran_actuel(); }
    script clavier;
};

TEST_F(Console, ColourMasksKeepTheOtherHalfOfTheAttribute) {
    textcolor(141);
    textbackground(1);
    EXPECT_EQ(e().attr, 0x9D);  // blinking light magenta on blue
    textcolor(0);
    EXPECT_EQ(e().attr, 0x10);  // black on blue, no blink
    textbackground(12);         // backgrounds are 0-7: 12 & 7 is red
    EXPECT_EQ(e().attr, 0x40);
}

TEST_F(Console, EightyCharactersFillTheLastRowWithoutScrolling) {
    gotoxy(1, 24);
    cprintf("above");
    gotoxy(1, 25);
    cprintf("%s", std::string(80, 'x').c_str());
    EXPECT_EQ(texte(e(), 24, 1, 5), "above");
    EXPECT_EQ(texte(e(), 25), std::string(80, 'x'));
}

TEST_F(Console, WindowClipsPositionsClearsAndWraps) {
    const unsigned effacements = e().effacements;
    textbackground(1);
    clrscr();
    EXPECT_EQ(e().effacements, effacements + 1);  // the whole screen: shown anew
    window(10, 5, 14, 6);
    textbackground(4);
    clrscr();
    EXPECT_EQ(e().effacements, effacements + 1);  // part of it
    EXPECT_EQ(attributs(e(), 5, 9, 15), "17474747474717");
    gotoxy(6, 1);  // outside the window: ignored
    EXPECT_EQ(wherex(), 1);
    cprintf("abcdefg");
    EXPECT_EQ(texte(e(), 5, 10, 14), "abcde");
    EXPECT_EQ(texte(e(), 6, 10, 14), "fg   ");
    EXPECT_EQ(texte(e(), 5, 15, 15), " ");
}

TEST_F(Console, TextIsUtf8InAndCodePage437InTheCells) {
    cprintf("é₧☻█▀\\");
    const ecran& ec = e();
    EXPECT_EQ(ec.at(1, 1).car, 0x82);
    EXPECT_EQ(ec.at(2, 1).car, 0x9E);
    EXPECT_EQ(ec.at(3, 1).car, 0x02);
    EXPECT_EQ(ec.at(4, 1).car, 0xDB);
    EXPECT_EQ(ec.at(5, 1).car, 0xDF);
    EXPECT_EQ(ec.at(6, 1).car, '\\');
    EXPECT_EQ(texte(ec, 1, 1, 6), "é₧☻█▀\\");
}

TEST(CodePage437, EveryGlyphMapsBackToItsCode) {
    for (int c = 1; c < 256; ++c) EXPECT_EQ(cp437_de(unicode_de(static_cast<std::uint8_t>(c))), c) << c;
    EXPECT_EQ(cp437_de(U'€'), -1);
}

TEST_F(Console, StandardOutputKeepsEachCellsAttribute) {
    textbackground(1);
    textcolor(15);
    clrscr();
    textcolor(4);  // printf does not take the current attribute
    gotoxy(3, 2);
    console::printf("ok");
    EXPECT_EQ(attributs(e(), 2, 3, 4), "1F1F");
    cprintf("c");
    EXPECT_EQ(attributs(e(), 2, 5, 5), "14");
}

TEST_F(Console, GetchGivesAnExtendedKeyInTwoCalls) {
    clavier.touches({touche::gauche, touche::echap, touche::caractere('a')});
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 75);
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(bioskey(0), 'a');
    EXPECT_THROW(bioskey(0), fin_des_touches);
}

TEST_F(Console, CgetsHonoursCapacityAndEditing) {
    struct Cas {
        const char* nom;
        std::vector<std::uint16_t> touches;
        const char* attendu;
    } cas[] = {
        {"capacity 6 takes five", {'1', '2', '3', '4', '5', '6', touche::entree}, "12345"},
        {"backspace removes the last", {'1', '2', touche::retour_arriere, '3', touche::entree}, "13"},
        {"left arrow removes too", {'1', '2', touche::gauche, touche::entree}, "1"},
        {"backspace on empty line", {touche::retour_arriere, '7', touche::entree}, "7"},
        {"other keys ignored", {touche::f1, touche::echap, '\t', '8', touche::entree}, "8"},
    };
    for (const auto& c : cas) {
        reinitialiser();
        clavier.a_venir.assign(c.touches.begin(), c.touches.end());
        gotoxy(10, 3);
        char buf[8] = {6};
        char* p = cgets(buf);
        EXPECT_EQ(p, buf + 2) << c.nom;
        EXPECT_STREQ(p, c.attendu) << c.nom;
        EXPECT_EQ(buf[1], static_cast<char>(std::strlen(c.attendu))) << c.nom;
        // What is on screen is exactly what was kept.
        EXPECT_EQ(texte(e(), 3, 10, 15), (std::string(c.attendu) + "      ").substr(0, 6)) << c.nom;
    }
}

TEST_F(Console, NumberReaderFollowsTheScanfPattern) {
    struct Cas {
        const char* tape;
        bool lu;
        double valeur;
    } cas[] = {
        {"12\r", true, 12},    {"12,5\r", true, 12},  {"  -7\r", true, -7},      {"+.5\r", true, 0.5},
        {"3.\r", true, 3},     {"1e3\r", true, 1000}, {"2.5E-1x\r", true, 0.25}, {"1e\r", true, 1},
        {"\r\r 4\r", true, 4}, {"abc\r", false, 99},  {"inf\r", false, 99},      {"nan\r", false, 99},
        {"-\r", false, 99},    {".\r", false, 99},    {"0x10\r", true, 0},       {"1e999\r", true, HUGE_VAL},
    };
    for (const auto& c : cas) {
        reinitialiser();
        clavier.a_venir.clear();
        clavier.taper(c.tape);
        double v = 99;
        EXPECT_EQ(lire_nombre(v), c.lu) << c.tape;
        EXPECT_EQ(v, c.valeur) << c.tape;
    }
}

TEST_F(Console, EmptyLineAtANumberPromptKeepsWaitingInPlace) {
    gotoxy(20, 5);
    clavier.taper("\r\r");
    double v = 1;
    EXPECT_THROW(lire_nombre(v), fin_des_touches);  // still waiting after two Enters
    EXPECT_EQ(wherex(), 20);
    EXPECT_EQ(wherey(), 5);
}

TEST_F(Console, TypedLineEchoesButNeverRunsPastItsRow) {
    textbackground(1);
    textcolor(15);
    clrscr();
    gotoxy(75, 25);
    clavier.taper("abcdefghij\r");
    char mot[11];
    ASSERT_TRUE(lire_mot(mot, 10));
    EXPECT_STREQ(mot, "abcdef");
    EXPECT_EQ(texte(e(), 25, 75, 80), "abcdef");
    EXPECT_EQ(texte(e(), 24), std::string(80, ' '));  // no scroll, no wrap
    EXPECT_EQ(attributs(e(), 25, 75, 75), "1F");
}

TEST_F(Console, TypedLinesStopAtTheLimitColumn) {
    limiter_saisie(54);
    gotoxy(50, 17);
    clavier.taper("123456789\r");
    double v = 0;
    ASSERT_TRUE(lire_nombre(v));
    EXPECT_EQ(v, 12345);
    EXPECT_EQ(texte(e(), 17, 50, 56), "12345  ");
    gotoxy(52, 18);
    clavier.taper("abcd\r");
    char buf[8] = {6};
    EXPECT_STREQ(cgets(buf), "abc");
}

TEST_F(Console, TypedControlCodesNeverReachTheScreen) {
    gotoxy(1, 1);
    clavier.touches({0x0007, 0x001B, touche::f1, 0x0009, 'a', touche::retour_arriere, touche::retour_arriere,
                     0x82, touche::entree});
    EXPECT_EQ(lire_caractere(), 0x82);
    EXPECT_EQ(texte(e(), 1, 1, 3), "é  ");
}

TEST_F(Console, WordAndCharacterReadersAndDiscard) {
    clavier.taper("  abcdefghijkl rest\r\rxyz\r");
    char mot[11];
    ASSERT_TRUE(lire_mot(mot, 10));
    EXPECT_STREQ(mot, "abcdefghij");
    vider_entree();
    EXPECT_EQ(lire_caractere(), '\n');  // the empty line
    EXPECT_EQ(lire_caractere(), 'x');
    vider_entree();
    clavier.taper("q\r");
    EXPECT_EQ(lire_caractere(), 'q');
}

TEST_F(Console, ScriptKeepsTheScreenOfEveryWait) {
    gotoxy(1, 1);
    cprintf("one");
    clavier.taper("x");
    getch();
    cprintf("two");
    EXPECT_THROW(getch(), fin_des_touches);
    ASSERT_EQ(clavier.vues.size(), 2u);
    EXPECT_EQ(texte(clavier.vues[0], 1, 1, 6), "one   ");
    EXPECT_EQ(texte(clavier.vues[1], 1, 1, 6), "onetwo");
}

}  // namespace
