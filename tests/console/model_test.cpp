#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/peripherique.h"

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

TEST_F(Console, MasquesDeCouleurGardentLAutreMoitieDeLAttribut) {
    textcolor(141);
    textbackground(1);
    EXPECT_EQ(e().attr, 0x9D);  // blinking light magenta on blue
    textcolor(0);
    EXPECT_EQ(e().attr, 0x10);  // black on blue, no blink
    textbackground(12);         // backgrounds are 0-7: 12 & 7 is red
    EXPECT_EQ(e().attr, 0x40);
}

TEST_F(Console, QuatreVingtsCaracteresRemplissentLaDerniereLigneSansDefiler) {
    gotoxy(1, 24);
    cprintf("above");
    gotoxy(1, 25);
    cprintf("%s", std::string(80, 'x').c_str());
    EXPECT_EQ(texte(e(), 24, 1, 5), "above");
    EXPECT_EQ(texte(e(), 25), std::string(80, 'x'));
}

TEST_F(Console, LaFenetreBornePositionsEffacementEtRetourALaLigne) {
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

TEST_F(Console, TexteEnUtf8EnEntreeEtEnPageDeCode437DansLesCases) {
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

TEST(PageDeCode437, ChaqueGlypheRedonneSonCode) {
    for (int c = 1; c < 256; ++c) EXPECT_EQ(cp437_de(unicode_de(static_cast<std::uint8_t>(c))), c) << c;
    EXPECT_EQ(cp437_de(U'€'), -1);
}

TEST_F(Console, SortieStandardGardeLAttributDeChaqueCase) {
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

TEST_F(Console, GetchDonneUneToucheEtendueEnDeuxAppels) {
    clavier.touches({touche::gauche, touche::echap, touche::caractere('a')});
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 75);
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(bioskey(0), 'a');
    EXPECT_THROW(bioskey(0), fin_des_touches);
}

TEST_F(Console, CgetsRespecteLaCapaciteEtLEdition) {
    struct Cas {
        const char* nom;
        std::vector<std::uint16_t> touches;
        const char* attendu;
    } cas[] = {
        {"capacity 6 takes five", {'1', '2', '3', '4', '5', '6', touche::entree}, "12345"},
        {"backspace removes the last", {'1', '2', touche::retour_arriere, '3', touche::entree}, "13"},
        {"left arrow removes too", {'1', '2', touche::gauche, touche::entree}, "1"},
        {"backspace on empty line", {touche::retour_arriere, '7', touche::entree}, "7"},
        {"other keys ignored", {touche::f1, touche::echap, 0x1E00, '8', touche::entree}, "8"},
        {"tab is a blank", {'7', touche::tabulation, '3', touche::entree}, "7\t3"},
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
        // What is on screen is exactly what was kept, a Tab as a blank.
        std::string vu = (std::string(c.attendu) + "      ").substr(0, 6);
        std::replace(vu.begin(), vu.end(), '\t', ' ');
        EXPECT_EQ(texte(e(), 3, 10, 15), vu) << c.nom;
    }
}

TEST_F(Console, LecteurDeNombreSuitLeModeleDeScanf) {
    struct Cas {
        const char* tape;
        bool lu;
        double valeur;
    } cas[] = {
        {"12\r", true, 12},   {"12,5\r", true, 12.5},    {"  -7\r", true, -7},
        {"+.5\r", true, 0.5}, {"-1,25e2\r", true, -125}, {"2,5,3\r", true, 2.5},
        {"2,\r", true, 2},    {",5\r", true, 0.5},       {"-,5\r", true, -0.5},
        {",\r", false, 99},   {"2.5,3\r", true, 2.5},    {"2,e1\r", true, 2},
        {"3.\r", true, 3},    {"1e3\r", true, 1000},     {"2.5E-1x\r", true, 0.25},
        {"1e\r", true, 1},    {"\r\r 4\r", true, 4},     {"abc\r", false, 99},
        {"inf\r", false, 99}, {"nan\r", false, 99},      {"-\r", false, 99},
        {".\r", false, 99},   {"0x10\r", true, 0},       {"1e999\r", true, HUGE_VAL},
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

// From the bytes a terminal sends to the number read and what the line
// shows: nothing typed may vanish and join the digits around it.
TEST_F(Console, DesOctetsDuTerminalAuNombreLu) {
    struct Cas {
        const char* octets;
        bool lu;
        double valeur;
        const char* vu;
    } cas[] = {
        {"2.5\t3\r", true, 2.5, "2.5 3"},  // Tab, as a spreadsheet pastes it
        {"\t\t7\r", true, 7, "  7"},       // leading Tabs are blanks
        {"2\xF0\x9F\x98\x80"
         "5\r",
         true, 2, "2?5"},  // emoji
        {"1\xC5\x93"
         "2\r",
         true, 1, "1?2"},  // oe ligature
        {"3\xE2\x98\xBB"
         "4\r",
         true, 3, "3?4"},  // a glyph only as a control code
        {"6\xFF"
         "7\r",
         true, 6, "6?7"},  // not UTF-8
        {"8\x1b"
         "a9\r",
         true, 89, "89"},  // Alt+A is no character
        {"\xF0\x9F\x98\x80"
         "5\r",
         false, 99, "?5"},  // nothing before the stand-in
        {"1\xC3\xA9"
         "5\r",
         true, 1,
         "1\xC3\xA9"
         "5"},  // an accented letter ends it too
    };
    for (const auto& c : cas) {
        reinitialiser();
        clavier.a_venir.clear();
        for (std::string_view o = c.octets; !o.empty();) {
            const touche_lue t = decoder_touche(o, true);
            ASSERT_NE(t.quoi, touche_lue::etat::incomplet) << c.octets;
            if (t.quoi == touche_lue::etat::touche) clavier.a_venir.push_back(t.code);
            o.remove_prefix(t.longueur);
        }
        gotoxy(5, 14);
        double v = 99;
        EXPECT_EQ(lire_nombre(v), c.lu) << c.octets;
        EXPECT_EQ(v, c.valeur) << c.octets;
        const std::string_view vu = c.vu;
        const auto cases = std::count_if(vu.begin(), vu.end(), [](char b) { return (b & 0xC0) != 0x80; });
        EXPECT_EQ(texte(e(), 14, 5, 5 + int(cases)), std::string(vu) + " ") << c.octets;
    }
}

TEST_F(Console, UneLignePleineSonnePourChaqueToucheQuElleNePeutPrendre) {
    limiter_saisie(60);
    gotoxy(47, 18);
    clavier.taper("-1234.5678901234\b9\r");
    double v = 0;
    ASSERT_TRUE(lire_nombre(v));
    EXPECT_EQ(v, -1234.56789019);  // 14 cells, the last one typed again after Backspace
    EXPECT_EQ(clavier.sonneries, 2);
    EXPECT_EQ(texte(e(), 18, 47, 61), "-1234.56789019 ");

    clavier.sonneries = 0;
    gotoxy(10, 3);
    clavier.taper("123456\t\r");
    char buf[8] = {6};
    EXPECT_STREQ(cgets(buf), "12345");
    EXPECT_EQ(clavier.sonneries, 2);  // the sixth character and the Tab

    clavier.sonneries = 0;
    clavier.touches({touche::f1, 0x0003, touche::retour_arriere, touche::entree});
    cgets(buf);
    EXPECT_EQ(clavier.sonneries, 0);  // keys that are no character never ring
}

TEST_F(Console, LigneVideAUneQuestionDeNombreAttendSurPlace) {
    gotoxy(20, 5);
    clavier.taper("\r\r");
    double v = 1;
    EXPECT_THROW(lire_nombre(v), fin_des_touches);  // still waiting after two Enters
    EXPECT_EQ(wherex(), 20);
    EXPECT_EQ(wherey(), 5);
}

// Lines of blanks, one filling the row to its limit: the number typed next
// still has its room, from where the answer began.
TEST_F(Console, DesLignesDeBlancsNEpuisentJamaisLaPlaceDeLaReponse) {
    struct {
        const char* nom;
        bool mot;
    } cas[] = {{"number", false}, {"word", true}};
    for (const auto& c : cas) {
        reinitialiser();
        limiter_saisie(60);
        clavier.a_venir.clear();
        clavier.sonneries = 0;
        gotoxy(47, 18);
        clavier.taper(std::string(14, ' ') + "\r\t \r-1234.5\r");
        if (c.mot) {
            char mot[11];
            ASSERT_TRUE(lire_mot(mot, 10));
            EXPECT_STREQ(mot, "-1234.5");
        } else {
            double v = 0;
            ASSERT_TRUE(lire_nombre(v));
            EXPECT_EQ(v, -1234.5);
        }
        EXPECT_EQ(texte(e(), 18, 47, 61), "-1234.5        ") << c.nom;
        EXPECT_EQ(clavier.sonneries, 0) << c.nom;
    }
}

TEST_F(Console, LaSaisieSAfficheSansJamaisDeborderDeSaLigne) {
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

TEST_F(Console, LaSaisieSArreteALaColonneLimite) {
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

TEST_F(Console, CodesDeControleTapesNAtteignentJamaisLEcran) {
    gotoxy(1, 1);
    clavier.touches({0x0007, 0x001B, touche::f1, 0x0003, 'a', touche::retour_arriere, touche::retour_arriere,
                     0x82, touche::entree});
    EXPECT_EQ(lire_caractere(), 0x82);
    EXPECT_EQ(texte(e(), 1, 1, 3), "é  ");
}

// Whether an answer held more than its number: what the dialogues show.
TEST_F(Console, CeQuiResteDeLaLigneApresLeNombre) {
    struct Cas {
        const char* tape;
        bool blanc;
    } cas[] = {{"2.5\r", true},  {" 2,5 \t\r", true}, {"2..5\r", false}, {"4.85m\r", false},
               {"2 5\r", false}, {",5\r", true},      {"2,\r", false}};  // ",5" is 0.5, "2," 2 and more
    for (const auto& c : cas) {
        reinitialiser();
        clavier.a_venir.clear();
        clavier.taper(c.tape);
        double v = 0;
        ASSERT_TRUE(lire_nombre(v)) << c.tape;
        EXPECT_EQ(reste_blanc(), c.blanc) << c.tape;
    }
}

// Esc abandons a typed line only where asked: then no reader finds an
// answer in it, not even by waiting for another line.
TEST_F(Console, EchapAbandonneLaLigneQuandOnLeDemande) {
    clavier.taper(
        "12\x1b"
        "3\r");
    double v = 0;
    ASSERT_TRUE(lire_nombre(v));
    EXPECT_EQ(v, 123);  // off: ignored while typing
    EXPECT_FALSE(ligne_abandonnee());
    vider_entree();

    abandon_par_echap(true);
    char mot[41];
    std::string texte_lu;
    for (int lecteur = 0; lecteur < 3; ++lecteur) {
        SCOPED_TRACE(lecteur);
        clavier.a_venir.clear();
        clavier.taper(lecteur < 2 ? " \r\r4,5\x1b" : " 4,5\x1b");  // an empty line is a text's answer
        v = 99;
        const bool lu = lecteur == 0   ? lire_nombre(v)
                        : lecteur == 1 ? lire_mot(mot, 10)
                                       : lire_texte(texte_lu, 40);
        EXPECT_FALSE(lu);
        EXPECT_TRUE(ligne_abandonnee());
        EXPECT_EQ(v, 99);
        EXPECT_TRUE(clavier.a_venir.empty());
        vider_entree();
    }
    clavier.taper("7\r");
    ASSERT_TRUE(lire_nombre(v));
    EXPECT_FALSE(ligne_abandonnee());  // the next line is an answer again

    clavier.taper("ab\x1b");
    char buf[8] = {6};
    EXPECT_STREQ(cgets(buf), "");
    EXPECT_TRUE(ligne_abandonnee());
    abandon_par_echap(false);
}

// The whole answer of a text prompt, as it stands on its row, kept as typed:
// the screen shows what code page 437 can of it. An empty line is an answer.
TEST_F(Console, LecteurDeTexteGardeLaLigneEntiere) {
    struct Cas {
        const char* tape;
        const char* lu;      // UTF-8
        const char* montre;  // the cells from column 41
        bool pleine;
    } cas[] = {
        {"os brûlé\r", "os brûlé", "os brûlé", false},
        {"  perle,verre  \r", "perle,verre", "  perle,verre", false},
        {"\ttesson\tdécor\r", "tesson décor", " tesson décor", false},
        {"cœur À Ê’€\r", "cœur À Ê’€", "coeur A E'EUR", false},
        {"\r", "", "", false},
        {"12345678901234567890123\r", "12345678901234567890", "12345678901234567890",
         true},                                                                          // the row ends at 60
        {"1234567890123456789œ\r", "1234567890123456789", "1234567890123456789", true},  // oe takes two cells
        // An overlong '/' and a surrogate: no character, each byte the stand-in.
        {"a\xC0\xAF\xED\xA0\x80"
         "b\r",
         "a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDb", "a?????b", false},
    };
    for (const auto& c : cas) {
        reinitialiser();
        clavier.a_venir.clear();
        limiter_saisie(60);
        gotoxy(41, 17);
        clavier.taper(c.tape);
        std::string texte_lu = "x";
        EXPECT_EQ(lire_texte(texte_lu, 40), *c.lu != '\0') << c.tape;
        EXPECT_EQ(texte_lu, c.lu) << c.tape;
        const std::string montre = texte(e(), 17, 41, 60);
        EXPECT_EQ(montre.substr(0, montre.find_last_not_of(' ') + 1), c.montre) << c.tape;
        EXPECT_EQ(ligne_pleine(), c.pleine) << c.tape;
    }
}

// A line that starts as a proposed answer: Enter keeps it, a character
// typed first replaces it, Backspace takes it back as if it had been typed.
// It is the next line's only, and never more than the row holds.
TEST_F(Console, UneReponseProposeeSeGardeSeRemplaceOuSEfface) {
    struct Cas {
        const char* proposee;
        const char* tape;
        const char* lu;      // UTF-8
        const char* montre;  // the cells from column 41
    } cas[] = {
        {"1042", "\r", "1042", "1042"},
        {"1042", "1051\r", "1051", "1051"},
        {"1042", "\b5\r", "1045", "1045"},
        {"1042", "\b\b\b\b\b\r", "", ""},
        {"1042", "\b\b\b\bJD\r", "JD", "JD"},
        {"cœur brûlé", "\r", "cœur brûlé", "coeur brûlé"},
        {"œ", "\b\r", "", ""},  // both its cells
        {"", "x\r", "x", "x"},
        {"12345678901234567890123", "\r", "12345678901234567890", "12345678901234567890"},
    };
    for (const auto& c : cas) {
        reinitialiser();
        clavier.a_venir.clear();
        clavier.sonneries = 0;
        limiter_saisie(60);
        gotoxy(41, 17);
        proposer_reponse(c.proposee);
        clavier.taper(c.tape);
        std::string texte_lu;
        lire_texte(texte_lu, 40);
        EXPECT_EQ(texte_lu, c.lu) << c.proposee << " " << c.tape;
        const std::string montre = texte(e(), 17, 41, 60);
        EXPECT_EQ(montre.substr(0, montre.find_last_not_of(' ') + 1), c.montre)
            << c.proposee << " " << c.tape;
        EXPECT_EQ(clavier.sonneries, 0);
    }

    // Before any key, the cursor after it; the line after it starts empty.
    reinitialiser();
    gotoxy(41, 17);
    proposer_reponse("N");
    clavier.taper("\r");
    EXPECT_EQ(lire_caractere(), 'N');
    EXPECT_EQ(clavier.vues.back().x, 42);
    vider_entree();
    clavier.taper("\r");
    EXPECT_EQ(lire_caractere(), '\n');
}

// A line longer than its row slides within it: the row shows "..." and the
// line's end, with a cell left for the cursor, and Backspace brings back
// what it hid. The line keeps every character as typed, up to its limit.
TEST_F(Console, UneLigneDefilanteMontreSaFinDansSaLigne) {
    std::string longue;  // 200 characters, 20 of them accented
    for (int i = 0; i < 19; ++i) longue += "tessons à ";
    longue += "décor gris";
    const std::string bout = "ons à tessons à tessons à décor gris";  // its last 36
    struct Cas {
        std::string tape;
        std::string lu;
        std::string montre;  // columns 19 to 58 as Enter is pressed
        bool pleine;
    } const cas[] = {
        {longue + "\r", longue, "..." + bout, false},
        {longue + "xyz\r", longue, "..." + bout, true},  // past the limit: refused, aloud
        {longue + "\b\b\b\b\bnoir\r", longue.substr(0, longue.size() - 5) + "noir",
         "...sons à tessons à tessons à décornoir", false},
        // Back within the row: all of it again, from its start.
        {std::string(45, 'd') + std::string(6, '\b') + "\r", std::string(39, 'd'), std::string(39, 'd'),
         false},
        {std::string(40, 'd') + "\r", std::string(40, 'd'), "..." + std::string(36, 'd'), false},
        {"oe" + std::string(38, 'd') + "œ\r", "oe" + std::string(38, 'd') + "œ",
         "..." + std::string(34, 'd') + "oe", false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        reinitialiser();
        clavier.a_venir.clear();
        clavier.vues.clear();
        limiter_saisie(58);
        gotoxy(19, 17);
        clavier.taper(c.tape);
        std::string lu;
        EXPECT_TRUE(lire_texte_defilant(lu, 200));
        EXPECT_EQ(lu, c.lu);
        const ecran& a_l_entree = clavier.vues.back();
        const std::string montre = texte(a_l_entree, 17, 19, 58);
        EXPECT_EQ(montre.substr(0, montre.find_last_not_of(' ') + 1), c.montre);
        EXPECT_EQ(texte(a_l_entree, 17, 59, 60), "  ");  // never past the row
        EXPECT_LE(a_l_entree.x, 58);                     // the cursor within it
        EXPECT_EQ(ligne_pleine(), c.pleine);
    }
}

TEST_F(Console, LecteursDeMotEtDeCaractereEtVidageDeLEntree) {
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

TEST_F(Console, LeScriptGardeLEcranDeChaqueAttente) {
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
