#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/peripherique.h"
#include "loop/loop.h"
#include "systeme/systeme.h"
#include "tests/fichiers_test.h"

namespace {

using namespace console;

// A survey run on a scripted keyboard, with its record file in a fresh
// temporary directory.
class Releve : public ::testing::Test {
protected:
    void SetUp() override {
        dossier = dossier_temporaire("zelmorin-boucle-");
        ASSERT_FALSE(dossier.empty());
        chemin = dossier + "/ESSAI.QRD";
        chemin_journal = dossier + "/ESSAI.CSV";
        etat.journal.nom = chemin_journal.c_str();
        ASSERT_EQ(ouvrir_fiches(fic, chemin.c_str()), 0);
        etat.fic = &fic;
        reinitialiser();
        brancher(&clavier);
    }
    void TearDown() override {
        brancher(nullptr);
        fermer_fiches(fic);
        fermer_journal(etat.journal);
        std::error_code ec;
        std::filesystem::remove_all(dossier, ec);
    }

    // Runs the program until Shift+F10 (its exit status) or the end of the keys.
    std::optional<int> lancer() {
        try {
            return boucle_principale(etat);
        } catch (const fin_des_touches&) {
            return std::nullopt;
        }
    }

    // A run of its own on an emptied record file: a file found shorter than
    // this run left it is an older copy.
    // A fresh survey state on the same files, the console and keyboard as new.
    void nouvel_etat() {
        reinitialiser();
        fermer_journal(etat.journal);
        etat = etat_releve{};
        etat.fic = &fic;
        etat.journal.nom = chemin_journal.c_str();  // in the test's directory, not the current one
        clavier.vues.clear();
        clavier.a_venir.clear();
    }
    // A new season: an empty ESSAI.QRD and no journal yet (one that held
    // finds the file lacks would be said before the menu).
    void nouvelle_seance() {
        fermer_fiches(fic);
        std::filesystem::remove(chemin_journal);
        std::ofstream(chemin, std::ios::binary | std::ios::trunc).close();
        ASSERT_EQ(ouvrir_fiches(fic, chemin.c_str()), 0);
    }

    std::string fichier(const std::string& nom = {}) {
        std::ifstream f(nom.empty() ? chemin : nom, std::ios::binary);
        if (!f) return "(absent)";
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // The last screen shown, and the one shown at wait `i`.
    const ecran& vue(int i = -1) {
        return i < 0 ? clavier.vues.at(clavier.vues.size() + i) : clavier.vues.at(i);
    }

    // Types the origin and baseline used by most finds: C3, 0 to 4.
    void origine_et_base() {
        clavier.touches({touche::f1}).taper("C\r3\r");
        clavier.touches({touche::f2}).taper("0\r4\r").touches({'x'});
    }

    std::string dossier, chemin, chemin_journal;
    fichier_fiches fic;
    etat_releve etat;
    script clavier;
};

std::string ligne_sans_fin(const ecran& e, int y, int c1 = 1, int c2 = 80) {
    std::string s = texte(e, y, c1, c2);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool meme_ecran(const ecran& a, const ecran& b) {
    for (int y = 1; y <= hauteur; ++y)
        for (int x = 1; x <= largeur; ++x)
            if (!(a.at(x, y) == b.at(x, y))) {
                ADD_FAILURE() << "cell " << x << "," << y;
                return false;
            }
    return a.curseur == b.curseur;
}

TEST_F(Releve, LesTouchesSansCommandeRedessinentLeMemeMenu) {
    clavier.touches({'a', touche::entree, touche::f6, touche::ctrl_f1, touche::alt_f1, touche::shift_f1,
                     touche::ctrl_f10, touche::echap, touche::alt('x'), touche::alt('1')});
    EXPECT_EQ(lancer(), std::nullopt);
    ASSERT_EQ(clavier.vues.size(), 11u);
    EXPECT_EQ(ligne_sans_fin(vue(0), 15), "         [F1] - Nom du carré d'origine (Ref. X,Y)");
    EXPECT_EQ(vue(0).curseur, curseur_cache);
    // Blank cells of the first menu keep the start-up foreground (light grey
    // instead of white): the same to the eye, so compare from the second one.
    for (std::size_t i = 1; i < clavier.vues.size(); ++i)
        EXPECT_TRUE(meme_ecran(vue(static_cast<int>(i)), vue(1)));
    for (int y = 1; y <= hauteur; ++y) EXPECT_EQ(texte(vue(0), y), texte(vue(1), y));
    EXPECT_FALSE(etat.origine_donnee);
}

TEST_F(Releve, ShiftF10QuitteSurUnEcranVideBlancSurNoir) {
    clavier.touches({touche::shift_f10});
    EXPECT_EQ(lancer(), 0);
    const ecran& e = ecran_actuel();
    for (int y = 1; y <= hauteur; ++y) {
        EXPECT_EQ(ligne_sans_fin(e, y), "") << y;
        std::string blanc_sur_noir;
        for (int x = 0; x < largeur; ++x) blanc_sur_noir += "0F";
        EXPECT_EQ(attributs(e, y), blanc_sur_noir) << y;
    }
    EXPECT_EQ(e.curseur, curseur_normal);
    EXPECT_EQ(e.bordure, 1);
    EXPECT_FALSE(fic.fichier.ouvert());  // the record file is closed first
}

TEST_F(Releve, DialogueDeLOrigine) {
    struct Cas {
        const char* lettre;
        const char* chiffre;
        char lettre_attendue;
        long chiffre_attendu;
        bool avertit = false;  // then a key is waited for before the menu
    } cas[] = {
        {"CD\r", "12\r", 'C', 12},   {"B\r", "123456\r", 'B', 12345}, {"A\r", "7a\r", 'A', 7},
        {"D\r", "\r", 'D', 0, true}, {"\r", "-4\r", '\n', -4, true},  {"E\r", " 2\b9\r", 'E', 9},
        {"F\r", "7\t3\r", 'F', 7},   {"\tG\r", "1\r", '\t', 1, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.lettre);
        clavier.a_venir.clear();
        clavier.vues.clear();
        clavier.touches({touche::f1}).taper(c.lettre).taper(c.chiffre);
        if (c.avertit) clavier.touches({'x'});
        EXPECT_EQ(lancer(), std::nullopt);
        EXPECT_EQ(etat.lettre, c.lettre_attendue);
        EXPECT_EQ(etat.chiffre, c.chiffre_attendu);
        EXPECT_EQ(vue().curseur, curseur_cache);  // back at the menu
        EXPECT_EQ(ligne_sans_fin(vue(), 17), "         [F2] - Distance sur l'axe des ordonnées");
    }
}

// An origin F3 cannot use is said at F1, each fault on a line of its own
// below the prompts, the letter's before the number is asked, and F1 then
// waits for a key; the values stay as typed.
TEST_F(Releve, UneOrigineQueF3RefuseraEstSignaleeAussitot) {
    const std::string lettre = " Lettre d'origine hors de A à Z : F3 refusera l'objet.";
    const std::string chiffre = " Chiffre hors de -32768 à 32767 : F3 refusera l'objet.";
    const std::string absent = " Chiffre d'origine absent : F3 refusera l'objet.";
    struct Cas {
        const char* tape;
        std::string ligne17, ligne18;
    } cas[] = {
        {"c\r3\r", lettre, ""},          {"C\r99999\r", chiffre, ""}, {"C\r-9999\r", "", ""},
        {"#\r32768\r", lettre, chiffre}, {"C\r\r", absent, ""},       {"#\r -x\r", lettre, absent},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        reinitialiser();
        clavier.vues.clear();
        clavier.a_venir.clear();
        clavier.touches({touche::f1}).taper(c.tape);
        EXPECT_EQ(lancer(), std::nullopt);
        const ecran& e = vue();
        if (c.ligne17.empty()) {  // straight back to the menu
            EXPECT_EQ(ligne_sans_fin(e, 15), "         [F1] - Nom du carré d'origine (Ref. X,Y)");
            continue;
        }
        EXPECT_EQ(ligne_sans_fin(e, 17, 1, 54), c.ligne17);
        EXPECT_EQ(ligne_sans_fin(e, 18, 1, 54), c.ligne18);
        EXPECT_EQ(e.at(2, 17).attr, 0x1C);
        EXPECT_EQ(ligne_sans_fin(e, 25, 1, 54), "    Une touche pour revenir au menu");
        EXPECT_EQ(e.curseur, curseur_cache);

        // While the number is asked: the letter's warning only.
        reinitialiser();
        clavier.a_venir.clear();
        const std::string tape = c.tape;
        clavier.touches({touche::f1}).taper(tape.substr(0, tape.find('\r') + 1));
        EXPECT_EQ(lancer(), std::nullopt);
        EXPECT_EQ(ligne_sans_fin(vue(), 15, 1, 54).substr(0, 10), " Entrez le");
        EXPECT_EQ(ligne_sans_fin(vue(), 17, 1, 54), c.ligne17 == lettre ? lettre : "");
        EXPECT_EQ(ligne_sans_fin(vue(), 18, 1, 54), "");
    }
    // No digit is no origin, never row 0: F3 asks for one.
    clavier.vues.clear();
    clavier.touches({'x', touche::f2}).taper("0\r4\r").touches({'x', touche::f3, 'x'});
    lancer();
    EXPECT_FALSE(etat.origine_donnee);
    EXPECT_EQ(ligne_sans_fin(vue(-2), 14), "    Donnez d'abord l'origine du carroyage [F1].");

    // Kept as typed: F3 still refuses the find.
    clavier.a_venir.clear();
    clavier.vues.clear();
    clavier.touches({touche::f1}).taper("#\r32768\r");
    clavier.touches({'x', touche::f2}).taper("0\r4\r").touches({'x', touche::f3, 'x'});
    lancer();
    EXPECT_EQ(etat.lettre, '#');
    EXPECT_EQ(etat.chiffre, 32768);
    EXPECT_EQ(ligne_sans_fin(vue(-2), 14), "    Lettre d'origine hors de A à Z : corrigez l'origine [F1].");
    EXPECT_EQ(fichier(), "");
}

TEST_F(Releve, LesQuestionsDeLOrigineFontClignoterLeursReperes) {
    clavier.touches({touche::f1}).taper("C\r3\r");
    lancer();
    const ecran& lettre = vue(1);  // waiting for the letter
    EXPECT_EQ(ligne_sans_fin(lettre, 13), " Entrez la lettre de départ du carroyage (abscisses)(A,B,C,..) :");
    EXPECT_EQ(lettre.at(61, 25).attr, 0x9D);
    EXPECT_EQ(lettre.curseur, curseur_normal);
    EXPECT_EQ(lettre.at(56, 22).car, 'y');      // the legend is still there
    const ecran& chiffre = clavier.vues.at(3);  // waiting for the number (after "C", Enter)
    EXPECT_EQ(ligne_sans_fin(chiffre, 15),
              " Entrez le chiffre de départ du carroyage (ordonnées)(1,2,3,.) :");
    EXPECT_EQ(chiffre.at(61, 25).attr, 0x11);  // letters off: blue on blue
    EXPECT_EQ(chiffre.at(56, 21).car, '3');
    EXPECT_EQ(chiffre.at(56, 21).attr, 0x9D);
}

TEST_F(Releve, DialogueDeLaBase) {
    struct Cas {
        const char* tape;
        const char* ligne;
        double distance;
    } cas[] = {
        {"3.5\r15.5\r", "    Distance entre les points : 12 m.", 12},
        {"10\r3\r", "    Distance entre les points : -7 m.", -7},
        {"12,5\r20\r", "    Distance entre les points :  8 m.", 7.5},      // the decimal comma
        {"3\x1b.5\r15.5\r", "    Distance entre les points : 12 m.", 12},  // Esc: no abandon at F2
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        clavier.a_venir.clear();
        clavier.vues.clear();
        clavier.touches({touche::f2}).taper(c.tape);
        EXPECT_EQ(lancer(), std::nullopt);
        EXPECT_EQ(ligne_sans_fin(vue(), 21, 1, 55), c.ligne);
        EXPECT_EQ(etat.distance, c.distance);
        EXPECT_EQ(vue().curseur, curseur_cache);
    }
}

TEST_F(Releve, LesQuestionsDeLaBaseFontClignoterLeursReperes) {
    clavier.touches({touche::f2}).taper("1\r5\r");
    lancer();
    const ecran& depart = vue(1);
    EXPECT_EQ(ligne_sans_fin(depart, 18, 1, 55), "    Point de départ sur l'axe des ordonnées :");
    EXPECT_EQ(depart.at(61, 23).attr, 0x9D);
    EXPECT_EQ(depart.at(61, 18).attr, 0x10);
    const ecran& fin = clavier.vues.at(3);
    EXPECT_EQ(ligne_sans_fin(fin, 19, 1, 55), "    Point de  fin  sur  l'axe des ordonnées :");
    EXPECT_EQ(fin.at(61, 23).attr, 0x10);
    EXPECT_EQ(fin.at(61, 18).attr, 0x9D);
    EXPECT_EQ(ligne_sans_fin(fin, 18, 1, 55), "    Point de départ sur l'axe des ordonnées : 1");
}

TEST_F(Releve, LObjetEstCalculeAfficheNumeroteEtEnregistre) {
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rtesson\r").touches({touche::entree});
    clavier.taper("2.5\r3\rtesson2\r").touches({touche::echap});
    EXPECT_EQ(lancer(), std::nullopt);

    // The first pass's panel, as it waits for Esc or another key.
    std::size_t premiere = 0;
    for (std::size_t i = 0; i < clavier.vues.size(); ++i)
        if (ligne_sans_fin(clavier.vues[i], 25).find("[ESC]") != std::string::npos) {
            premiere = i;
            break;
        }
    ASSERT_NE(premiere, 0u);
    const ecran& p = clavier.vues[premiere];
    EXPECT_EQ(ligne_sans_fin(p, 19, 8, 32), "║ CARRE : D5            ║");
    EXPECT_EQ(ligne_sans_fin(p, 20, 8, 32), "║ Numéro : 1            ║");
    EXPECT_EQ(ligne_sans_fin(p, 21, 8, 32), "║ Coordonnée X : 50     ║");
    EXPECT_EQ(ligne_sans_fin(p, 22, 8, 32), "║ Coordonnée Y : 0      ║");
    EXPECT_EQ(p.at(10, 19).attr, 0x1D);
    EXPECT_EQ(p.at(10, 20).attr, 0x1F);
    EXPECT_EQ(p.at(8, 18).attr, 0x1E);
    EXPECT_EQ(ligne_sans_fin(p, 25), "    [ESC] - Sortie / Autre touche pour continuer");
    EXPECT_EQ(p.at(5, 25).attr, 0x1C);
    EXPECT_EQ(p.curseur, curseur_cache);

    // The second pass, same origin and baseline, is number 2; Esc: the menu.
    const ecran& q = clavier.vues.at(clavier.vues.size() - 2);
    EXPECT_EQ(ligne_sans_fin(q, 20, 8, 32), "║ Numéro : 2            ║");
    EXPECT_EQ(ligne_sans_fin(vue(), 19), "         [F3] - Calculs du carré et des coordonnées");
    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n");
}

// What is typed is what is recorded: a Tab or a character the screen cannot
// show ends the number, as it would any other sign.
TEST_F(Releve, LesMesuresTapeesSontCellesEnregistrees) {
    struct Cas {
        const char* tape;
        const char* fiche;
    } cas[] = {
        {"2.5\t3\r3\r", "  1,\t 50,\t  0,\t    D5\r\n"},  // not 2.53, D4 51/97
        {"2😀5\r3\r", "  1,\t 19,\t 39,\t    D5\r\n"},     // 2, not 25
        {"2.5\r3\t1\r", "  1,\t 50,\t  0,\t    D5\r\n"},  // leg 3, not 31
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        nouvelle_seance();
        nouvel_etat();
        origine_et_base();
        clavier.touches({touche::f3}).taper(c.tape).taper("x\r").touches({touche::echap});
        lancer();
        EXPECT_EQ(fichier(), c.fiche);
    }
}

TEST_F(Releve, LesQuestionsDeLObjetFontClignoterLeursReperesEtUneLigneVideAttend) {
    origine_et_base();
    clavier.touches({touche::f3}).taper("\r2.5\r3\r123456789012\r").touches({touche::echap});
    lancer();
    std::size_t debut = 0;
    while (ligne_sans_fin(clavier.vues.at(debut), 14).find("Distance de l'objet") == std::string::npos)
        ++debut;
    const ecran& diagonale = clavier.vues.at(debut);
    EXPECT_EQ(diagonale.at(62, 19).attr, 0x9D);
    EXPECT_EQ(diagonale.at(61, 23).attr, 0x10);
    EXPECT_EQ(diagonale.curseur, curseur_normal);
    // After the empty line the prompt still waits, cursor in place.
    const ecran& encore = clavier.vues.at(debut + 1);
    EXPECT_EQ(encore.x, diagonale.x);
    EXPECT_EQ(ligne_sans_fin(encore, 16, 1, 55), "");
    const ecran& axe = clavier.vues.at(debut + 5);  // after "\r", "2.5", Enter
    EXPECT_EQ(ligne_sans_fin(axe, 16, 1, 55), "    Distance sur l'axe des axis :");
    EXPECT_EQ(axe.at(62, 19).attr, 0x10);
    EXPECT_EQ(axe.at(65, 23).attr, 0x9D);
    const ecran& designation = clavier.vues.at(debut + 7);
    EXPECT_EQ(ligne_sans_fin(designation, 17, 1, 55), "    Désignation :");
    EXPECT_EQ(designation.at(65, 23).attr, 0x10);
    EXPECT_EQ(ligne_sans_fin(vue(-2), 17, 1, 55), "    Désignation : 123456789012");
    // The designation plays no part in the record.
    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n");
}

TEST_F(Releve, LaNumerotationSuitLeFichierEtLesAutresCarresCommencentAUn) {
    {
        std::ofstream f(chemin, std::ios::binary | std::ios::app);
        f << "  1,\t 50,\t  0,\t    D5\r\n  7,\t 10,\t 20,\t    F3\r\n";
    }
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\r\x61\r").touches({'n'});
    clavier.taper("5\r3\rb\r").touches({'n'});
    clavier.taper("6.25\r3\rc\r").touches({touche::echap});
    lancer();
    EXPECT_EQ(fichier(),
              "  1,\t 50,\t  0,\t    D5\r\n  7,\t 10,\t 20,\t    F3\r\n"
              "  2,\t 50,\t  0,\t    D5\r\n  8,\t  0,\t  0,\t    F3\r\n  1,\t 75,\t  0,\t    F2\r\n");
}

TEST_F(Releve, UnObjetAvantLOrigineEtLaBaseLesDemande) {
    struct Cas {
        std::vector<std::uint16_t> avant;
        const char* message;
    } cas[] = {
        {{}, "    Donnez d'abord l'origine du carroyage [F1] et la ligne de base [F2]."},
        {{touche::f1, 'C', touche::entree, '3', touche::entree},
         "    Donnez d'abord la ligne de base [F2] : ses deux points."},
        {{touche::f2, '0', touche::entree, '4', touche::entree, 'x'},
         "    Donnez d'abord l'origine du carroyage [F1]."},
    };
    for (const auto& c : cas) {
        nouvel_etat();
        clavier.a_venir.assign(c.avant.begin(), c.avant.end());
        clavier.touches({touche::f3, 'x'});
        lancer();
        const ecran& e = vue(-2);
        EXPECT_EQ(ligne_sans_fin(e, 14), c.message);
        EXPECT_EQ(ligne_sans_fin(e, 25), "    Une touche pour revenir au menu");
        EXPECT_EQ(e.curseur, curseur_cache);
        EXPECT_EQ(ligne_sans_fin(vue(), 15),
                  "         [F1] - Nom du carré d'origine (Ref. X,Y)");  // one key: the menu
    }
    EXPECT_EQ(fichier(), "");
}

TEST_F(Releve, LesObjetsImpossiblesAPlacerSontRefusesEtNonEnregistres) {
    struct Cas {
        const char* origine;
        const char* base;
        const char* objet;
        const char* titre;
        const char* raison;
    } cas[] = {
        {"Z\r3\r", "0\r4\r", "5\r3\rx\r", "Objet hors carroyage :", "colonne hors des"},
        {"C\r3\r", "0\r0\r", "5\r0\rx\r", "Mesure invalide :", "diagonale de"},
        {"C\r3\r", "0\r4\r", "1e999\r3\rx\r", "Mesure invalide :", "mesure trop grande"},
        {"C\r3\r", "0\r4\r", "-2.5\r3\rx\r", "Objet hors carroyage :", "à gauche de l'axe"},
        {"C\r3\r", "0\r4\r", "2.5\r-3\rx\r", "Objet hors carroyage :", "à gauche de l'axe"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.origine) + c.base + c.objet);
        nouvel_etat();
        clavier.touches({touche::f1}).taper(c.origine);
        clavier.touches({touche::f2}).taper(c.base).touches({'x'});
        clavier.touches({touche::f3}).taper(c.objet).touches({touche::echap});
        lancer();
        const ecran& e = vue(-2);
        EXPECT_EQ(ligne_sans_fin(e, 19, 10, 31), c.titre);
        EXPECT_EQ(e.at(10, 19).attr, 0x1C);
        EXPECT_EQ(ligne_sans_fin(e, 20, 10, 31), c.raison);
        EXPECT_EQ(ligne_sans_fin(e, 22, 10, 31), "Rien n'est enregistré.");
        EXPECT_EQ(ligne_sans_fin(e, 25), "    [ESC] - Sortie / Autre touche pour continuer");
    }
    EXPECT_EQ(fichier(), "");
}

// A measurement with no value, neither typed nor kept from an earlier find,
// or a depth with no finite value, is refused right after its answer:
// nothing more is asked, nothing recorded.
TEST_F(Releve, UneMesureSansValeurEstRefuseeAussitot) {
    const struct {
        bool profondeur;
        const char* tape;
        const char* refus;
        int ligne_suivante;  // the prompt never asked
    } cas[] = {
        {false, "l.5\r", "Diagonale sans valeur : rien n'est enregistré.", 16},
        {false, "2.5\rabc\r", "Axe des axis sans valeur : rien n'est enregistré.", 17},
        {true, "2.5\r3\r?\r", "Profondeur sans valeur : rien n'est enregistré.", 17},
        {true, "2.5\r3\r1e999\r", "Profondeur trop grande : rien n'est enregistré.", 17},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        nouvel_etat();
        origine_et_base();
        if (c.profondeur) clavier.touches({touche::f4}).taper("US 2\r1\rAB\ro\r").touches({'x'});
        clavier.touches({touche::f3}).taper(c.tape).touches({touche::echap});
        lancer();
        const ecran& e = vue(-2);
        EXPECT_EQ(ligne_sans_fin(e, 17, 1, 58), std::string("    ") + c.refus);
        EXPECT_EQ(e.at(5, 17).attr, 0x1C);
        if (c.ligne_suivante != 17) {
            EXPECT_EQ(ligne_sans_fin(e, c.ligne_suivante, 1, 58), "");
        }
        EXPECT_EQ(ligne_sans_fin(e, 19, 10, 31), "");  // no panel
        EXPECT_EQ(ligne_sans_fin(e, 25), "    [ESC] - Sortie / Autre touche pour continuer");
    }
    EXPECT_EQ(fichier(), "");
}

// An origin or a baseline that makes every find impossible is refused before
// the first answer, in red, as a missing one is; F1 and F2 said it already.
TEST_F(Releve, LOrigineOuLaBaseImpossiblesSontRefuseesAvantLaPremiereReponse) {
    struct Cas {
        const char* origine;
        const char* base;
        const char* dit;  // by F1 or F2, on its row
        const char* refus;
    } cas[] = {
        {"c\r3\r", "0\r4\r", "Lettre d'origine hors de A à Z",
         "Lettre d'origine hors de A à Z : corrigez l'origine [F1]."},
        {"C\r99999\r", "0\r4\r", "Chiffre hors de -32768 à 32767",
         "Chiffre d'origine hors de -32768 à 32767 : corrigez-le [F1]."},
        {"C\r3\r", "4\r0\r", "Fin en deçà du départ : F3 refusera l'objet.",
         "Point de fin en deçà du point de départ : reprenez la base [F2]."},
        {"C\r3\r", "0\r1e999\r", "", "Ligne de base trop grande : reprenez-la [F2]."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.origine) + c.base);
        nouvel_etat();
        clavier.vues.clear();
        clavier.touches({touche::f1}).taper(c.origine);
        if (std::string(c.origine) != "C\r3\r") clavier.touches({'x'});  // F1 said it
        clavier.touches({touche::f2}).taper(c.base).touches({'x'});
        clavier.touches({touche::f3, 'x', touche::echap});
        lancer();
        bool dit = *c.dit == '\0';
        for (const ecran& v : clavier.vues)
            for (int l = 17; l <= 22; ++l) dit = dit || ligne_sans_fin(v, l).find(c.dit) != std::string::npos;
        EXPECT_TRUE(dit);
        const ecran& e = vue(-3);  // F3, waiting for the key back to the menu
        EXPECT_EQ(ligne_sans_fin(e, 14), std::string("    ") + c.refus);
        EXPECT_EQ(e.at(5, 14).attr, 0x1C);
        EXPECT_EQ(ligne_sans_fin(e, 25), "    Une touche pour revenir au menu");
        EXPECT_EQ(ligne_sans_fin(vue(-2), 15), "         [F1] - Nom du carré d'origine (Ref. X,Y)");
    }
    EXPECT_EQ(fichier(), "");
}

TEST_F(Releve, UneReponseSansNombreGardeLaValeurDuDernierObjet) {
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({'n'});
    clavier.taper("?\r-\rx\r").touches({touche::echap});
    lancer();
    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n");
}

// In place of an answer with no number, the value that will be used, in
// yellow, as long as the row has room for; an answer with a number is left as typed.
TEST_F(Releve, UneReponseSansNombreMontreLaValeurQuiSeraPrise) {
    struct Cas {
        const char* avant;   // F2 answers before
        const char* tape;    // F2 answers then
        const char* depart;  // row 18 from column 47
        const char* fin;     // row 19 from column 47
        bool fin_jaune;
    } cas[] = {
        {"", "l.5\r4\r", "(sans valeur)", "4", false},
        {"3.5\r15.5\r", "l.5\r-\r", "3.5 (gardée)", "15.5 (gardée)", true},
        {"1.23456789e-5\r-1234.567\r", "x\rx\r", "1.23456789e-05", "-1234.567", true},
        {"1e5\r1e14\r", "x\r2.5abc\r", "1e+05 (gardée)", "2.5 (lue)", true},
        {"1e999\r-1e999\r", "x\rx\r", "∞ (gardée)", "-∞ (gardée)", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.avant) + c.tape);
        nouvel_etat();
        if (*c.avant != '\0') clavier.touches({touche::f2}).taper(c.avant).touches({'x'});
        clavier.touches({touche::f2}).taper(c.tape);
        lancer();
        const ecran& e = vue();  // the distance line, waiting for a key
        EXPECT_EQ(ligne_sans_fin(e, 18, 47, 60), c.depart);
        EXPECT_EQ(ligne_sans_fin(e, 19, 47, 60), c.fin);
        EXPECT_EQ(e.at(47, 18).attr, 0x1E);  // every first answer here holds no number
        EXPECT_EQ(e.at(47, 19).attr, c.fin_jaune ? 0x1E : 0x1F);
    }

    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({'n'});
    clavier.taper("l.5\r?\rx\r").touches({touche::echap});
    lancer();
    const ecran& e = vue(-2);
    EXPECT_EQ(ligne_sans_fin(e, 14, 44, 80), "2.5 (valeur gardée)");
    EXPECT_EQ(ligne_sans_fin(e, 16, 35, 80), "3 (valeur gardée)");
    EXPECT_EQ(e.at(44, 14).attr, 0x1E);
    EXPECT_EQ(ligne_sans_fin(e, 19, 10, 31), "CARRE : D5");
}

// A number as a French operator types it: the value used, and whether the
// prompt's row shows it in yellow in place of the answer.
TEST_F(Releve, LaValeurPriseDeChaqueReponseEtCeQueMontreSaLigne) {
    struct Cas {
        const char* tape;
        double valeur;
        const char* ligne;  // row 14 from column 44
        bool jaune;
    } cas[] = {
        {"2,5", 2.5, "2,5", false},
        {" 2.5  ", 2.5, " 2.5", false},
        {"2..5", 2, "2 (valeur lue)", true},
        {"2?5", 2, "2 (valeur lue)", true},
        {"4.85m", 4.85, "4.85 (valeur lue)", true},
        {"2,5,3", 2.5, "2.5 (valeur lue)", true},
        {"1e-5 m", 1e-5, "1e-05 (valeur lue)", true},
        {",5", 0.5, ",5", false},  // as ".5"
        {",", 7, "7 (valeur gardée)", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        nouvelle_seance();
        nouvel_etat();
        origine_et_base();
        clavier.touches({touche::f3}).taper("7\r3\rx\r").touches({'n'});
        clavier.taper(c.tape).taper("\r3\rx\r").touches({touche::echap});
        lancer();
        EXPECT_EQ(etat.dist_objet_diagonale, c.valeur);
        const ecran& e = vue(-2);
        EXPECT_EQ(ligne_sans_fin(e, 14, 44, 80), c.ligne);
        EXPECT_EQ(e.at(45, 14).attr, c.jaune ? 0x1E : 0x1F);
        // The journal holds the value used, in the text the screen shows.
        const std::string journal = fichier(chemin_journal);
        EXPECT_NE(journal.find(",0,4," + texte_mesure(c.valeur) + ",3,", journal.rfind("\r\n2")),
                  std::string::npos)
            << journal;
        fermer_journal(etat.journal);
        std::remove(chemin_journal.c_str());
    }
}

// Esc at any prompt of F3 ends the pass: nothing recorded, the menu back,
// and the values an answer with no number keeps are those of the last find.
TEST_F(Releve, EchapAChaqueQuestionDeLObjetAbandonneLaPasse) {
    const char* cas[] = {"6\x1b", "6.25\r9\x1b", "6.25\r4\rpot cassé\x1b"};
    for (const char* tape : cas) {
        SCOPED_TRACE(tape);
        nouvelle_seance();
        nouvel_etat();
        origine_et_base();
        clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({'n'});
        clavier.taper(tape);
        lancer();
        EXPECT_EQ(ligne_sans_fin(vue(), 19), "         [F3] - Calculs du carré et des coordonnées");
        EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n");
        EXPECT_EQ(etat.dist_objet_diagonale, 2.5);
        EXPECT_EQ(etat.dist_sur_axe_axis, 3);

        clavier.touches({touche::f3}).taper("-\r-\ry\r").touches({touche::echap});
        lancer();
        EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n");
        const std::string journal = fichier(chemin_journal);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 3) << journal;
        fermer_journal(etat.journal);
        std::remove(chemin_journal.c_str());
    }
}

// Above the prompts, the origin and baseline the find will use, cut before
// it would leave the screen.
TEST_F(Releve, LObjetMontreLOrigineEtLaBaseQuIlVaPrendre) {
    origine_et_base();
    clavier.touches({touche::f3, touche::echap});
    lancer();
    const ecran& e = vue(-2);
    EXPECT_EQ(ligne_sans_fin(e, 13), "    Origine C3 · ligne de base 0 à 4");
    EXPECT_EQ(attributs(e, 13, 5, 5), "1F");

    clavier.vues.clear();
    etat.chiffre = -32768;
    etat.pt_inter_axes = -1.2345678901234568e-300;
    etat.pt_origin_mesure = 1e300;
    etat.distance = 1e300;
    clavier.touches({touche::f3, touche::echap});
    lancer();
    EXPECT_EQ(ligne_sans_fin(vue(-2), 13),
              "    Origine C-32768 · ligne de base -1.2345678901234568e-300 à 1e+300");
    etat.pt_inter_axes = -1.2345678901234568e-300;
    etat.pt_origin_mesure = 1.2345678901234567e+300;
    etat.pt_inter_axes = -1.2345678901234567e+300;
    clavier.touches({touche::f3, touche::echap});
    lancer();
    EXPECT_EQ(ligne_sans_fin(vue(-2), 13),
              "    Origine C-32768 · ligne de base -1.2345678901234567e+300 à...");
}

// Below row 0 a label names a square higher up as well: the panel says it,
// and the label and the record stay as they are.
TEST_F(Releve, UnNomQuiDesigneDeuxCarresEstDit) {
    struct Cas {
        const char* origine;
        const char* objet;
        const char* carre;
        const char* ligne15;
    } cas[] = {
        {"C\r1\r", "8.75\r3\rx\r", "H2", "H2 : ce nom désigne aussi le carré 4 rangées plus haut"},
        {"C\r1\r", "7.5\r3\rx\r", "G1", "G1 : ce nom désigne aussi le carré 2 rangées plus haut"},
        {"C\r1\r", "5.5\r3\rx\r", "F0", ""},
        {"C\r3\r", "7.5\r3\rx\r", "G1", ""},
        {"C\r3\r", "2.5\r3\rx\r", "D5", ""},
        // above the line, the third row up from origin -3 is -1
        {"C\r-3\r", "2.5\r3\rx\r", "D1", "D1 : ce nom désigne aussi le carré 2 rangées plus haut"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.origine) + c.objet);
        reinitialiser();
        clavier.vues.clear();
        clavier.a_venir.clear();
        clavier.touches({touche::f1}).taper(c.origine);
        clavier.touches({touche::f2}).taper("0\r4\r").touches({'x'});
        clavier.touches({touche::f3}).taper(c.objet).touches({touche::echap});
        lancer();
        const ecran& e = vue(-2);
        EXPECT_EQ(ligne_sans_fin(e, 19, 10, 31), std::string("CARRE : ") + c.carre);
        EXPECT_EQ(ligne_sans_fin(e, 15), c.ligne15);
        if (*c.ligne15 != '\0') {
            EXPECT_EQ(attributs(e, 15, 1, 1), "1E");
        }
    }
    EXPECT_EQ(fichier().substr(0, 23), "  1,\t 25,\t  0,\t    H2\r\n");
}

TEST_F(Releve, UneFicheImpossibleAEcrireNEstJamaisMontreeCommeEnregistree) {
    fermer_fiches(fic);
    bool cree = false;  // writes fail
    ASSERT_EQ(systeme::ouvrir(chemin.c_str(), systeme::ouverture::lecture, fic.fichier, cree), 0);
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
    lancer();
    const ecran& e = vue(-2);
    EXPECT_EQ(ligne_sans_fin(e, 19, 10, 31), "CARRE : D5");
    EXPECT_EQ(ligne_sans_fin(e, 24, 1, 55).substr(0, 23), "Objet NON enregistré :");
    EXPECT_EQ(e.at(1, 24).attr, 0x1C);
    EXPECT_EQ(ligne_sans_fin(e, 25), "    [ESC] - Sortie / Autre touche pour continuer");
    EXPECT_EQ(fichier(), "");
}

// Below the panel, what became of the file and the find: a file replaced or
// deleted since it was opened is opened again at its name and says so; a
// line that could neither be synced nor taken back is uncertain, never "NON".
TEST_F(Releve, CeQuIlEstAdvenuDuFichierEtDeLObjetEstMontreSousLePanneau) {
    static const appels_fichier sans_disque = {appels_systeme.ajouter,
                                               [](const systeme::fichier&) { return EIO; },
                                               [](const systeme::fichier&, std::uint64_t) { return EROFS; }};
    struct {
        const char* nom;
        void (*faire)(const std::string& chemin, fichier_fiches& fic);
        const char* ligne24;
        int attr;
        const char* fichier;
    } const cas[] = {
        {"remplace",
         [](const std::string& chemin, fichier_fiches&) {
             std::ofstream(chemin + ".tmp", std::ios::binary) << "  6,\t 50,\t  0,\t    D5\r\n";
             remplacer(chemin + ".tmp", chemin);
         },
         "ESSAI.QRD remplacé, rouvert : objet enregistré.", 0x1E,
         "  6,\t 50,\t  0,\t    D5\r\n  7,\t 50,\t  0,\t    D5\r\n"},
        {"supprime", [](const std::string& chemin, fichier_fiches&) { std::filesystem::remove(chemin); },
         "ESSAI.QRD disparu, recréé : objet enregistré.", 0x1E, "  1,\t 50,\t  0,\t    D5\r\n"},
        {"incertain", [](const std::string&, fichier_fiches& fic) { fic.appels = &sans_disque; },
         "INCERTAIN : voyez si ESSAI.QRD finit par cet objet", 0x1C, "  1,\t 50,\t  0,\t    D5\r\n"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
#ifdef _WIN32
        // Wine keeps the name of a file deleted while it is open and tells
        // nobody it is going: what Windows does there cannot be seen here.
        if (std::string(c.nom).find("supprime") != std::string::npos) continue;
#endif
        TearDown();
        SetUp();
        c.faire(chemin, fic);
        origine_et_base();
        clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
        lancer();
        const ecran& e = vue(-2);
        EXPECT_EQ(ligne_sans_fin(e, 24, 1, 55), c.ligne24);
        EXPECT_EQ(e.at(1, 24).attr, c.attr);
        EXPECT_EQ(fichier(), c.fichier);
    }
}

TEST_F(Releve, UnCarrePleinEstRefuseAvecSaRaison) {
    {
        std::ofstream f(chemin, std::ios::binary | std::ios::app);
        f << "32767,\t 50,\t  0,\t    D5\r\n";
    }
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
    lancer();
    const ecran& e = vue(-2);
    EXPECT_EQ(ligne_sans_fin(e, 20, 10, 31), "Numéro : ─");  // no number taken
    EXPECT_EQ(ligne_sans_fin(e, 24, 1, 54), "Objet NON enregistré : carré plein (numéro 32767)");
    EXPECT_EQ(fichier(), "32767,\t 50,\t  0,\t    D5\r\n");
}

TEST_F(Releve, QuoiQuOnTapeLeSchemaResteEntier) {
    const std::string long_texte(70, '7');
    clavier.touches({touche::f1}).taper("C\r3\r");
    clavier.touches({touche::f2}).taper(long_texte + "\r").taper("1e30\r").touches({'x'});
    clavier.touches({touche::f3}).taper("2.5\r3\r" + std::string(70, 'd') + "\r").touches({touche::echap});
    lancer();
    std::size_t base = 0;  // the F2 result, as it waits for a key
    while (ligne_sans_fin(clavier.vues.at(base), 21).find("Distance entre") == std::string::npos) ++base;
    EXPECT_EQ(ligne_sans_fin(vue(static_cast<int>(base)), 21, 1, 55),
              "    Distance entre les points : trop grande.");
    // Each typed line stops before the diagram's first glyph on its row.
    EXPECT_EQ(ligne_sans_fin(vue(static_cast<int>(base)), 18, 1, 60),
              "    Point de départ sur l'axe des ordonnées : " + std::string(14, '7'));
    // White on blue up to the diagram, over the diagram's own black blanks.
    std::string blanc_sur_bleu;
    for (int i = 0; i < 14; ++i) blanc_sur_bleu += "1F";
    EXPECT_EQ(attributs(vue(static_cast<int>(base)), 18, 47, 60), blanc_sur_bleu);
    for (const ecran* v : {&vue(static_cast<int>(base)), &vue(-2)}) {
        EXPECT_EQ(ligne_sans_fin(*v, 17, 59, 80), "₧2");
        EXPECT_EQ(ligne_sans_fin(*v, 18, 61, 80), "┌");
        EXPECT_EQ(ligne_sans_fin(*v, 19, 55, 80), "      │\\");
        EXPECT_EQ(ligne_sans_fin(*v, 21, 55, 80), "      │    \\");
    }
    // The designation slid within its row; once given, its start, and "...".
    EXPECT_EQ(ligne_sans_fin(vue(-2), 17, 1, 58), "    Désignation : " + std::string(36, 'd') + "...");
    EXPECT_GT(clavier.sonneries, 0);
}

TEST_F(Releve, UneToucheEtendueFinitUnePasseSansEnCommencerDeux) {
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::f1});
    clavier.taper("2.5\r3\rx\r").touches({touche::alt('x')});
    clavier.taper("2.5\r3\rx\r").touches({touche::echap});
    lancer();
    EXPECT_EQ(fichier(),
              "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n  3,\t 50,\t  0,\t    D5\r\n");
    EXPECT_EQ(ligne_sans_fin(vue(), 15), "         [F1] - Nom du carré d'origine (Ref. X,Y)");
}

// The screens shown at the end of each pass of F3, in order.
std::vector<ecran> fins_de_passe(const script& clavier) {
    std::vector<ecran> fins;
    for (const ecran& v : clavier.vues)
        if (ligne_sans_fin(v, 25).find("[ESC]") != std::string::npos) fins.push_back(v);
    return fins;
}

TEST_F(Releve, ChaqueObjetEnregistreASaLigneAuJournal) {
#ifndef _WIN32
    setenv("TZ", "UTC0", 1);
    tzset();
#endif
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\r  os brûlé \t\r").touches({touche::entree});
    clavier.taper("6.875\r3\rperle,verre\r").touches({touche::echap});
    const auto horloge_systeme = systeme::horloge;
    systeme::horloge = [] { return std::time_t{1941789600}; };  // 2031-07-14 10:00 UTC
    lancer();
    systeme::horloge = horloge_systeme;
    const std::string horodatage = horodatage_local(1941789600);
#ifndef _WIN32
    EXPECT_EQ(horodatage, "2031-07-14T10:00:00+00:00");
    unsetenv("TZ");
    tzset();
#endif

    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n  1,\t 12,\t 50,\t    G1\r\n");
    const std::string journal = fichier(chemin_journal);
    const std::string entete = entete_journal + std::string("\r\n");
    ASSERT_EQ(journal.substr(0, entete.size()), entete);
    const std::string lignes[] = {
        ",D5,1,50,0,os brûlé,C,3,0,4,2.5,3,3.500,4.000,",  // the whole row, blanks at its ends dropped
        ",G1,1,12,50,\"perle,verre\",C,3,0,4,6.875,3,6.125,0.500,",
    };
    // Each line ends with its own id, a random UUID, then an empty context.
    const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12},,,,,,,\r\n");
    std::size_t pos = entete.size();
    std::string ids[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& suite = lignes[i];
        EXPECT_EQ(journal.substr(pos, horodatage.size()), horodatage);
        EXPECT_EQ(journal.substr(pos + horodatage.size(), suite.size()), suite);
        pos += horodatage.size() + suite.size();
        ids[i] = journal.substr(pos, 45);
        EXPECT_TRUE(std::regex_match(ids[i], id)) << ids[i];
        pos += 45;
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(pos, journal.size());
    for (const ecran& e : fins_de_passe(clavier)) EXPECT_EQ(ligne_sans_fin(e, 24, 1, 54), "");
}

TEST_F(Releve, UnJournalImpossibleAEcrireLaisseLObjetEnregistre) {
    ASSERT_TRUE(std::filesystem::create_directory(chemin_journal));
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
    lancer();
    const ecran& e = vue(-2);
    EXPECT_EQ(ligne_sans_fin(e, 20, 10, 31), "Numéro : 1");
    EXPECT_EQ(ligne_sans_fin(e, 24, 1, 54), "Ligne gardée, pas dans ESSAI.CSV : c'est un répertoire");
    EXPECT_EQ(e.at(1, 24).attr, 0x1E);
    EXPECT_EQ(ligne_sans_fin(e, 25), "    [ESC] - Sortie / Autre touche pour continuer");
    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n");
}

// Writing the journal's line failed and taking it back failed too: the line
// may be in ESSAI.CSV, and the panel says to look rather than that it is not.
TEST_F(Releve, JournalIncertainQuandLaLigneNePeutEtreRetiree) {
    const appels_fichier appels = {
        appels_systeme.ajouter,
        [](const systeme::fichier&) { return EIO; },
        [](const systeme::fichier&, std::uint64_t) { return EROFS; },
    };
    etat.journal.appels = &appels;
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
    lancer();
    const ecran& e = vue(-2);
    EXPECT_EQ(ligne_sans_fin(e, 24, 1, 54), "ESSAI.CSV incertain : voyez s'il finit par cet objet");
    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n");
}

// Every find left out of the journal says so on its own panel.
TEST_F(Releve, UnCsvEtrangerEstLaisseTelQuelEtSignaleAChaqueObjet) {
    const std::string etranger = "nom;quantite\r\ntesson;3\r\n";
    std::ofstream(chemin_journal, std::ios::binary) << etranger;
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({'n'});
    clavier.taper("2.5\r3\rx\r").touches({touche::echap});
    lancer();
    const std::vector<ecran> fins = fins_de_passe(clavier);
    ASSERT_EQ(fins.size(), 2u);
    for (const ecran& e : fins) {
        EXPECT_EQ(ligne_sans_fin(e, 24, 1, 58), "Pas au journal : ESSAI.CSV n'en est pas un (intact)");
        EXPECT_EQ(e.at(1, 24).attr, 0x1E);
    }
    EXPECT_EQ(fichier(chemin_journal), etranger);
    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n");
}

// A journal replaced or deleted between two finds: the second find's line
// goes to the file now at the name, and the line the journal uses says so.
TEST_F(Releve, UnJournalRemplaceEntreDeuxObjetsEstRouvert) {
    const std::string entete = entete_journal + std::string("\r\n");
    struct {
        const char* nom;
        void (*faire)(const std::string& dossier);
        int ligne;
        const char* texte;
        std::string debut;  // of the journal at the name, before the second find's line
    } const cas[] = {
        {"remplace",
         [](const std::string& dossier) {
             std::ofstream(dossier + "/copie", std::ios::binary)
                 << entete_journal
                 << "\r\n2026-06-22T12:00:00+00:00,D5,1,50,0,x,C,3,0,4,2.5,3,3.500,4.000\r\n";
             remplacer(dossier + "/copie", dossier + "/ESSAI.CSV");
         },
         24, "ESSAI.CSV remplacé, rouvert : objet au journal.",
         entete + "2026-06-22T12:00:00+00:00,D5,1,50,0,x,C,3,0,4,2.5,3,3.500,4.000\r\n"},
        {"supprime", [](const std::string& dossier) { std::filesystem::remove(dossier + "/ESSAI.CSV"); }, 24,
         "ESSAI.CSV disparu, recréé : objet inscrit au journal.", entete},
        {"les_deux_supprimes",
         [](const std::string& dossier) {
             std::filesystem::remove(dossier + "/ESSAI.CSV");
             std::filesystem::remove(dossier + "/ESSAI.QRD");
         },
         // Below the record file's line and the find it lost.
         15, "ESSAI.CSV disparu, recréé : objet inscrit au journal.", entete},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
#ifdef _WIN32
        // Wine keeps the name of a file deleted while it is open and tells
        // nobody it is going: what Windows does there cannot be seen here.
        if (std::string(c.nom).find("supprime") != std::string::npos) continue;
#endif
        TearDown();
        SetUp();
        origine_et_base();
        clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
        lancer();
        c.faire(dossier);
        clavier.vues.clear();
        clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
        lancer();
        const std::vector<ecran> fins = fins_de_passe(clavier);
        ASSERT_EQ(fins.size(), 1u);
        EXPECT_EQ(ligne_sans_fin(fins[0], c.ligne, 1, c.ligne == 24 ? 58 : 60), c.texte);
        EXPECT_EQ(fins[0].at(1, c.ligne).attr, 0x1E);
        const std::string journal = fichier(chemin_journal);
        ASSERT_GT(journal.size(), c.debut.size());
        EXPECT_EQ(journal.substr(0, c.debut.size()), c.debut);
        const std::string ligne = journal.substr(c.debut.size());
        EXPECT_EQ(std::count(ligne.begin(), ligne.end(), '\n'), 1) << ligne;
        EXPECT_NE(ligne.find(",D5,"), std::string::npos) << ligne;
    }
}

// A find refused by the solver, or whose record cannot be written, is in
// neither file.
TEST_F(Releve, UnObjetNonEnregistreNEstPasAuJournal) {
    clavier.touches({touche::f1}).taper("C\r3\r");
    clavier.touches({touche::f2}).taper("0\r4\r").touches({'x'});
    clavier.touches({touche::f3}).taper("2.5\r-3\rx\r").touches({touche::echap});
    lancer();
    EXPECT_EQ(ligne_sans_fin(vue(-2), 22, 10, 31), "Rien n'est enregistré.");
    EXPECT_EQ(fichier(), "");
    EXPECT_EQ(fichier(chemin_journal), "(absent)");

    fermer_fiches(fic);
    bool cree = false;  // writes fail
    ASSERT_EQ(systeme::ouvrir(chemin.c_str(), systeme::ouverture::lecture, fic.fichier, cree), 0);
    clavier.vues.clear();
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rx\r").touches({touche::echap});
    lancer();
    EXPECT_EQ(ligne_sans_fin(vue(-2), 24, 1, 55).substr(0, 23), "Objet NON enregistré :");
    EXPECT_EQ(fichier(), "");
    EXPECT_EQ(fichier(chemin_journal), "(absent)");
}

// F4's context reaches the F3 screen, before anything is measured, and
// every later find's journal line; ESSAI.QRD stays as it is.
TEST_F(Releve, LeContexteDeF4EstMontreParF3EtInscritAuJournal) {
    origine_et_base();
    clavier.touches({touche::f4}).taper("1042\r3\r=JD\rO\r").touches({'x'});
    clavier.touches({touche::f3}).taper("2.5\r3\r1,25\rtesson\r").touches({touche::echap});
    lancer();
    std::size_t f4 = 0;
    while (ligne_sans_fin(vue(static_cast<int>(f4)), 12).find("Contexte") == std::string::npos) ++f4;
    EXPECT_EQ(ligne_sans_fin(vue(static_cast<int>(f4)), 12),
              "    Contexte : US 1042 · déc. 3 · =JD · profondeur mesurée");
    EXPECT_EQ(ligne_sans_fin(vue(static_cast<int>(f4)), 13),
              "    Unité stratigraphique (US) ou couche : 1042");
    const ecran& p = vue(-2);
    EXPECT_EQ(ligne_sans_fin(p, 12), "    Contexte : US 1042 · déc. 3 · =JD · profondeur mesurée");
    EXPECT_EQ(p.at(5, 12).attr, 0x1A);
    EXPECT_EQ(ligne_sans_fin(p, 13), "    Origine C3 · ligne de base 0 à 4");
    EXPECT_EQ(ligne_sans_fin(p, 14, 1, 55), "    Distance de l'objet sur la diagonale : 2.5");
    EXPECT_EQ(ligne_sans_fin(p, 15, 1, 55), "    Distance sur l'axe des axis : 3");
    EXPECT_EQ(ligne_sans_fin(p, 16, 1, 55), "    Profondeur sous le zéro du site (m) : 1,25");
    EXPECT_EQ(ligne_sans_fin(p, 17, 1, 55), "    Désignation : tesson");
    EXPECT_EQ(ligne_sans_fin(p, 21, 8, 32), "║ X : 50   Y : 0        ║");
    EXPECT_EQ(ligne_sans_fin(p, 22, 8, 32), "║ Profondeur : 1.25 m   ║");
    EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n");
    const std::string journal = fichier(chemin_journal);
    EXPECT_NE(journal.find(",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"), std::string::npos) << journal;
    EXPECT_EQ(journal.substr(journal.size() - 22), ",1042,3,'=JD,1.25,,,\r\n");

    // Changed during the day: a value erased empties its field, and an empty
    // context records empty fields.
    clavier.vues.clear();
    clavier.touches({touche::f4}).taper("\b\b\b\b\r\b\r\b\b\b\rN\r").touches({'x'});
    clavier.touches({touche::f3}).taper("2.5\r3\rtesson\r").touches({touche::echap});
    lancer();
    EXPECT_EQ(ligne_sans_fin(vue(-2), 12), "");
    const std::string apres = fichier(chemin_journal);
    EXPECT_EQ(apres.substr(apres.size() - 9), ",,,,,,,\r\n");
}

// F4 shows each field's value where its answer is typed: Enter keeps it,
// a character typed first replaces it, Backspace takes it back character by
// character, and a field erased is empty.
TEST_F(Releve, F4GardeSurEntreeCeQuiNEstPasChange) {
    const struct {
        const char* nom;
        const char* tape;
        const char *us, *decapage, *fouilleur;
        bool profondeur;
        const char* ligne_12;
    } cas[] = {
        {"tout_garde", "\r\r\r\r", "1042", "3", "JD", true,
         "    Contexte : US 1042 · déc. 3 · JD · profondeur mesurée"},
        {"l_us_seule", "1043\r\r\r\r", "1043", "3", "JD", true,
         "    Contexte : US 1043 · déc. 3 · JD · profondeur mesurée"},
        {"un_chiffre_repris", "\b5\r\r\r\r", "1045", "3", "JD", true,
         "    Contexte : US 1045 · déc. 3 · JD · profondeur mesurée"},
        {"un_champ_efface", "\r\b\r\r\r", "1042", "", "JD", true,
         "    Contexte : US 1042 · JD · profondeur mesurée"},
        {"efface_puis_retape", "\r\r\b\bMC\r\r", "1042", "3", "MC", true,
         "    Contexte : US 1042 · déc. 3 · MC · profondeur mesurée"},
        {"profondeur_retiree", "\r\r\rn\r", "1042", "3", "JD", false, "    Contexte : US 1042 · déc. 3 · JD"},
        {"o_n_efface", "\r\r\r\b\r", "1042", "3", "JD", false, "    Contexte : US 1042 · déc. 3 · JD"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        nouvel_etat();
        clavier.touches({touche::f4}).taper("1042\r3\rJD\rO\r").touches({'x'});
        clavier.touches({touche::f4}).taper(c.tape).touches({'x'});
        lancer();
        EXPECT_EQ(etat.contexte.us, c.us);
        EXPECT_EQ(etat.contexte.decapage, c.decapage);
        EXPECT_EQ(etat.contexte.fouilleur, c.fouilleur);
        EXPECT_EQ(etat.contexte.profondeur_mesuree, c.profondeur);
        const ecran& e = vue(-2);  // the second F4's last wait
        EXPECT_EQ(ligne_sans_fin(e, 12), c.ligne_12);
        EXPECT_EQ(ligne_sans_fin(e, 13, 1, 58),
                  std::string("    Unité stratigraphique (US) ou couche : ") + c.us);
        std::string decapage = std::string("    Décapage : ") + c.decapage;
        decapage.erase(decapage.find_last_not_of(' ') + 1);
        EXPECT_EQ(ligne_sans_fin(e, 14, 1, 58), decapage);
        EXPECT_EQ(ligne_sans_fin(e, 25, 1, 58), "");
    }

    // Before a key is typed: the value stands after the prompt, the cursor
    // after it, and the keys are said on the last row. A fresh context
    // answers no at O/N.
    nouvel_etat();
    clavier.touches({touche::f4}).taper("1042\r3\rJD\rO\r").touches({'x', touche::f4});
    lancer();
    EXPECT_EQ(ligne_sans_fin(vue(), 13, 1, 58), "    Unité stratigraphique (US) ou couche : 1042");
    EXPECT_EQ(vue().x, 48);
    EXPECT_EQ(ligne_sans_fin(vue(), 25, 1, 58), "    [Entrée] garde la valeur, [Retour arrière] l'efface");
    EXPECT_EQ(vue().at(5, 25).attr, 0x1C);
    nouvel_etat();
    clavier.touches({touche::f4}).taper("\r\r\r");
    lancer();
    EXPECT_EQ(ligne_sans_fin(vue(), 16, 1, 58), "    Profondeur mesurée pour chaque objet (O/N) : N");
}

// The depth is read as every measurement is: decimal comma, the value used
// shown when the answer holds more, a value kept when it holds none, Esc
// abandons the find, a depth that is no finite number is refused.
TEST_F(Releve, LaProfondeurSeLitCommeLesAutresMesures) {
    const struct {
        const char* tape;         // the depth, then the designation when it is asked
        const char* ligne_16;     // the prompt's row once answered
        const char* fin_journal;  // the line's end from the depth on, "" when no line
    } cas[] = {
        {"-0,4\ry\r", "    Profondeur sous le zéro du site (m) : -0,4", ",-0.4,,,\r\n"},
        {"0.75m\ry\r", "    Profondeur sous le zéro du site (m) : 0.75 (valeur lue)", ",0.75,,,\r\n"},
        {"abc\ry\r", "    Profondeur sous le zéro du site (m) : 1.5 (valeur gardée)", ",1.5,,,\r\n"},
        {"1e999\r", "    Profondeur sous le zéro du site (m) : ∞ (valeur lue)", ""},
        {"0.3\x1b", "", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        nouvelle_seance();
        nouvel_etat();
        std::remove(chemin_journal.c_str());
        origine_et_base();
        clavier.touches({touche::f4}).taper("US 2\r1\rAB\ro\r").touches({'x'});
        clavier.touches({touche::f3}).taper("2.5\r3\r1.5\rx\r").touches({'n'});
        clavier.taper("2.5\r3\r").taper(c.tape).touches({touche::echap});
        lancer();
        const std::string journal = fichier(chemin_journal);
        const std::size_t lignes = static_cast<std::size_t>(std::count(journal.begin(), journal.end(), '\n'));
        if (*c.fin_journal != '\0') {
            EXPECT_EQ(ligne_sans_fin(vue(-2), 16), c.ligne_16);
            EXPECT_EQ(lignes, 3u) << journal;
            EXPECT_EQ(journal.substr(journal.size() - std::strlen(c.fin_journal)), c.fin_journal);
        } else {
            EXPECT_EQ(lignes, 2u) << journal;
            EXPECT_EQ(fichier(), "  1,\t 50,\t  0,\t    D5\r\n");
        }
        if (c.tape[std::strlen(c.tape) - 1] == '\x1b') {
            EXPECT_EQ(ligne_sans_fin(vue(), 19), "         [F3] - Calculs du carré et des coordonnées");
            EXPECT_EQ(etat.profondeur, 1.5);  // as before the abandoned find
        }
    }
}

// Without the depth measured, F3 shows exactly what it showed before F4
// existed, screen after screen.
TEST_F(Releve, SansProfondeurMesureeF3EstLeMemeALOctetPres) {
    auto passe = [&](bool avec_f4) {
        nouvelle_seance();
        nouvel_etat();
        origine_et_base();
        if (avec_f4) clavier.touches({touche::f4}).taper("\r\r\rN\r").touches({'x'});
        clavier.touches({touche::f3});
        clavier.taper("2.5\r3\rtesson\r").touches({touche::echap});
        lancer();
        std::vector<ecran> vues;
        bool dans_f3 = false;
        for (const ecran& v : clavier.vues) {
            dans_f3 = dans_f3 || ligne_sans_fin(v, 13).find("Origine C3") != std::string::npos;
            if (dans_f3) vues.push_back(v);
        }
        return vues;
    };
    const std::vector<ecran> sans = passe(false), avec = passe(true);
    ASSERT_EQ(sans.size(), avec.size());
    ASSERT_GT(sans.size(), 4u);
    for (std::size_t i = 0; i < sans.size(); ++i) EXPECT_TRUE(meme_ecran(sans[i], avec[i])) << i;
}

// A journal started before the context's columns goes on with its own: F4
// says so before anything is measured, and each find's panel names what its
// line left out. A new journal says nothing of it.
TEST_F(Releve, UnJournalSansLesColonnesDuContexteLeDitAF4EtAuPanneau) {
    const std::string ancien_f4[] = {
        "    ESSAI.CSV a été commencé avant ces colonnes :",
        "    US, décapage, fouilleur et profondeur n'y seront",
        "    pas gardés. Pour les garder, renommez ESSAI.CSV :",
        "    un nouveau journal commencera au prochain objet.",
    };
    const struct {
        const char* nom;
        const char* entete;  // nullptr: no journal yet
        const char* f4;
        const char* f3;
        const char* ligne_12;  // on F4's screen
        const char* panneau;   // under the panel, "" for nothing
        std::size_t champs;    // of the find's line
    } cas[] = {
        {"avant_l_id", entete_journal_sans_id, "1042\r3\rJD\rO\r", "2.5\r3\r0,42\rsilex\r",
         "    Contexte : US 1042 · déc. 3 · JD · profondeur mesurée",
         "Pas au journal : US, décapage, fouilleur, profondeur", 14},
        {"avant_le_contexte", entete_journal_sans_contexte, "1042\r\r\rN\r", "2.5\r3\rsilex\r",
         "    Contexte : US 1042", "Pas au journal (commencé sans ces colonnes) : US", 15},
        {"contexte_vide", entete_journal_sans_contexte, "\r\r\rN\r", "2.5\r3\rsilex\r", "    Contexte vide.",
         "", 15},
        {"journal_neuf", nullptr, "1042\r3\rJD\rO\r", "2.5\r3\r0,42\rsilex\r",
         "    Contexte : US 1042 · déc. 3 · JD · profondeur mesurée", "", colonnes_journal.size()},
        // One from before the changes keeps the context: nothing to say.
        {"avant_les_changements", entete_journal_sans_etat, "1042\r3\rJD\rO\r", "2.5\r3\r0,42\rsilex\r",
         "    Contexte : US 1042 · déc. 3 · JD · profondeur mesurée", "", colonnes_sans_etat},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        nouvelle_seance();
        nouvel_etat();
        if (c.entete != nullptr) std::ofstream(chemin_journal, std::ios::binary) << c.entete << "\r\n";
        origine_et_base();
        clavier.touches({touche::f4}).taper(c.f4).touches({'x'});
        clavier.touches({touche::f3}).taper(c.f3).touches({touche::echap});
        lancer();

        std::size_t f4 = 0;
        while (ligne_sans_fin(vue(static_cast<int>(f4)), 12).find("Contexte") == std::string::npos) ++f4;
        const ecran& e = vue(static_cast<int>(f4));
        EXPECT_EQ(ligne_sans_fin(e, 12), c.ligne_12);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ligne_sans_fin(e, 18 + i, 1, 54), sans_contexte(c.champs) ? ancien_f4[i] : "");
        if (sans_contexte(c.champs)) {
            EXPECT_EQ(e.at(5, 18).attr, 0x1E);
        }

        EXPECT_EQ(ligne_sans_fin(vue(-2), 24, 1, 58), c.panneau);
        if (*c.panneau != '\0') {
            EXPECT_EQ(vue(-2).at(1, 24).attr, 0x1E);
        }
        const std::string journal = fichier(chemin_journal);
        EXPECT_EQ(journal.substr(0, journal.find("\r\n")), c.entete != nullptr ? c.entete : entete_journal);
        const std::string ligne = journal.substr(journal.find("\r\n") + 2);
        EXPECT_EQ(static_cast<std::size_t>(std::count(ligne.begin(), ligne.end(), ',')) + 1, c.champs)
            << ligne;
        EXPECT_NE(ligne.find(",D5,1,50,0,silex,C,3,0,4,2.5,3,3.500,4.000"), std::string::npos) << ligne;
    }
}

}  // namespace
