// F5 on a scripted keyboard: a recorded find withdrawn, corrected, measured
// again or put back, and what each change leaves in the two files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "console/console.h"
#include "console/peripherique.h"
#include "journal/retouche.h"
#include "loop/loop.h"
#include "tests/fichiers_test.h"

namespace {

using namespace console;

class Retouche : public ::testing::Test {
protected:
    void SetUp() override {
        dossier = dossier_temporaire("zelmorin-retouche-");
        ASSERT_FALSE(dossier.empty());
        chemin = dossier + "/ESSAI.QRD";
        chemin_journal = dossier + "/ESSAI.CSV";
        ASSERT_EQ(ouvrir_fiches(fic, chemin.c_str()), 0);
        nouvel_etat();
        brancher(&clavier);
    }
    void TearDown() override {
        brancher(nullptr);
        fermer_fiches(fic);
        fermer_journal(etat.journal);
        std::error_code ec;
        std::filesystem::remove_all(dossier, ec);
    }
    // The next start of the program on the same files.
    void nouvel_etat() {
        reinitialiser();
        fermer_journal(etat.journal);
        etat = etat_releve{};
        etat.fic = &fic;
        etat.journal.nom = chemin_journal.c_str();
        clavier.vues.clear();
        clavier.a_venir.clear();
    }
    std::optional<int> lancer() {
        try {
            return boucle_principale(etat);
        } catch (const fin_des_touches&) {
            return std::nullopt;
        }
    }
    std::string fichier(const std::string& nom) {
        std::ifstream f(nom, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The journal's last line.
    std::string derniere_ligne() {
        const std::string j = fichier(chemin_journal);
        const std::size_t fin = j.rfind("\r\n", j.size() - 3);
        return j.substr(fin + 2);
    }
    // C3, a baseline 0 to 4, the context JD, then finds measured on the
    // diagonal at 2.5 with these legs (3: D5, 2: D4), each its designation.
    void objets(std::initializer_list<std::pair<const char*, const char*>> branches_et_noms) {
        clavier.touches({touche::f1}).taper("C\r3\r");
        clavier.touches({touche::f2}).taper("0\r4\r").touches({'x'});
        clavier.touches({touche::f4}).taper("1042\r2\rJD\rN\r").touches({'x'});
        clavier.touches({touche::f3});
        for (const auto& [branche, nom] : branches_et_noms)
            clavier.taper("2.5\r").taper(branche).taper("\r").taper(nom).taper("\r").touches({'c'});
        clavier.touches({touche::echap});
    }
    // The last screen at a wait where row `y` showed `debut`.
    const ecran* vue_ou(int y, const std::string& debut) {
        const ecran* v = nullptr;
        for (const ecran& e : clavier.vues)
            if (texte(e, y).find(debut) != std::string::npos) v = &e;
        return v;
    }
    // That row, up to the diagram.
    std::string ligne(int y, const std::string& debut) {
        const ecran* e = vue_ou(y, debut);
        if (e == nullptr) return "(jamais montré)";
        std::string s = texte(*e, y, 1, y < 17 ? 80 : 54);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    std::string dossier, chemin, chemin_journal;
    fichier_fiches fic;
    etat_releve etat;
    script clavier;
};

const std::regex un_id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

std::string sans_ids(std::string s) {
    return std::regex_replace(s, un_id, "<id>");
}

// What the journal's time columns hold, as "<t>".
std::string sans_heures(std::string s) {
    return std::regex_replace(s, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"), "<t>");
}

TEST(Etiquette, LesFormesQueLOnTape) {
    const struct {
        const char* tape;
        const char* carre;  // nullptr: refused
        int numero;
    } cas[] = {
        {"D5 2", "D5", 2},     {"D5 n° 2", "D5", 2},     {"D5/2", "D5", 2},        {"d5 2", "D5", 2},
        {" D5 / 2 ", "D5", 2}, {"D5 n°2", "D5", 2},      {"ab12 no 7", "AB12", 7}, {"D52", nullptr, 0},
        {"D5", nullptr, 0},    {"5 2", nullptr, 0},      {"D5 0", nullptr, 0},     {"D5 2x", nullptr, 0},
        {"D5 -2", nullptr, 0}, {"D5 40000", nullptr, 0}, {"", nullptr, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        std::string carre;
        std::int16_t numero = 0;
        ASSERT_EQ(lire_etiquette(c.tape, carre, numero), c.carre != nullptr);
        if (c.carre == nullptr) continue;
        EXPECT_EQ(carre, c.carre);
        EXPECT_EQ(numero, c.numero);
    }
}

// Each form of the label finds the same find; one no file holds is refused
// in red at once, and nothing is written.
TEST_F(Retouche, LEtiquetteSousChaqueFormeEtUneQuAucunFichierNeTient) {
    objets({{"3", "tesson"}, {"3", "os"}});
    for (const char* tape : {"D5 2", "D5 n° 2", "D5/2", "d5 2"})
        clavier.touches({touche::f5}).taper(tape).taper("\r").touches({touche::echap});
    clavier.touches({touche::f5}).taper("D5 9\r").touches({'x'});
    clavier.touches({touche::f5}).taper("\r").touches({touche::echap});
    lancer();
    int vues = 0;
    for (const ecran& e : clavier.vues) vues += texte(e, 14).find("    D5 n° 2 · X : 50 · Y : 0") == 0;
    EXPECT_EQ(vues, 5);
    EXPECT_EQ(ligne(15, "Désignation"), "    Désignation : os");
    EXPECT_EQ(ligne(16, "Contexte"), "    Contexte : US 1042 · déc. 2 · JD");
    EXPECT_EQ(ligne(20, "[R]"), "    [R] - Retirer");
    const std::string refus = "    D5 n° 9 : ni ESSAI.QRD ni ESSAI.CSV ne tiennent ce numéro.";
    EXPECT_EQ(ligne(14, "D5 n° 9"), refus);
    EXPECT_EQ(vue_ou(14, "D5 n° 9")->at(5, 14).attr, 0x1C);
    // Enter takes the run's last recorded find.
    EXPECT_EQ(ligne(13, "Objet"), "    Objet (carré et numéro) : D5 2");
    const std::string j = fichier(chemin_journal);
    EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 3);
}

// R: the reason, who, O to confirm: one more line, the record left as it
// was, and its number never given again, even at the next start once an
// older ESSAI.QRD lost it.
TEST_F(Retouche, RetirerGardeLeNumeroPris) {
    objets({{"3", "tesson"}, {"3", "os"}});
    clavier.touches({touche::f5}).taper("\rr").taper("doublon de D5 1\r\rO\r").touches({'x'});
    lancer();
    EXPECT_EQ(ligne(20, "retiré"), "    D5 n° 2 retiré : ce numéro ne sera pas redonné.");
    EXPECT_EQ(ligne(14, "Par :"), "    Par : JD");
    const std::string qrd = "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n";
    EXPECT_EQ(fichier(chemin), qrd);
    EXPECT_EQ(sans_heures(sans_ids(derniere_ligne())),
              "<t>,D5,2,50,0,os,C,3,0,4,2.5,3,3.500,4.000,<id>,1042,2,JD,,retiré,doublon de D5 1,JD\r\n");
    // Under the find's own id.
    std::smatch id;
    const std::string derniere = derniere_ligne();
    ASSERT_TRUE(std::regex_search(derniere, id, un_id));
    const std::string j = fichier(chemin_journal);
    std::size_t fois = 0;
    for (std::size_t p = j.find(id.str()); p != std::string::npos; p = j.find(id.str(), p + 1)) ++fois;
    EXPECT_EQ(fois, 2u);

    // F5 shows it withdrawn, with only A to offer.
    clavier.vues.clear();
    clavier.touches({touche::f5}).taper("D5 2\r").touches({touche::echap});
    lancer();
    EXPECT_EQ(ligne(14, "D5 n° 2"), "    D5 n° 2 · X : 50 · Y : 0 · RETIRÉ");
    EXPECT_EQ(ligne(19, "Motif"), "    Motif : doublon de D5 1");
    EXPECT_EQ(ligne(20, "[A]"), "    [A] - Rétablir");
    EXPECT_EQ(texte(*vue_ou(20, "[A]"), 21, 1, 54), std::string(54, ' '));

    // The next start, on an older ESSAI.QRD without it (the catch-up
    // screen says the journal holds it; its key is not taken): the next
    // find of D5 is 3.
    fermer_fiches(fic);
    std::ofstream(chemin, std::ios::binary | std::ios::trunc) << "  1,\t 50,\t  0,\t    D5\r\n";
    ASSERT_EQ(ouvrir_fiches(fic, chemin.c_str()), 0);
    nouvel_etat();
    clavier.touches({'x'});
    objets({{"3", "silex"}});
    lancer();
    EXPECT_EQ(fichier(chemin), "  1,\t 50,\t  0,\t    D5\r\n  3,\t 50,\t  0,\t    D5\r\n");
}

// A: a withdrawn find put back, as a change of its own.
TEST_F(Retouche, RetablirUnObjetRetire) {
    objets({{"3", "tesson"}});
    clavier.touches({touche::f5}).taper("\rr").taper("erreur\rMB\rO\r").touches({'x'});
    clavier.touches({touche::f5}).taper("\ra").taper("\r").touches({'x'});
    lancer();
    EXPECT_EQ(ligne(20, "rétabli"), "    D5 n° 1 rétabli.");
    const std::string j = sans_heures(sans_ids(fichier(chemin_journal)));
    EXPECT_NE(j.find(",1042,2,JD,,retiré,erreur,MB\r\n<t>,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,<id>,"
                     "1042,2,JD,,rétabli,,JD\r\n"),
              std::string::npos)
        << j;
}

// D: each field shows its value, Enter keeps it, a value typed replaces it.
TEST_F(Retouche, DesignationEtContexte) {
    objets({{"3", "tesson"}});
    clavier.touches({touche::f5}).taper("\rd").taper("tesson peint\r\r\b3\r\r0,42\rMB\r").touches({'x'});
    lancer();
    EXPECT_EQ(ligne(13, "Désignation"), "    Désignation : tesson peint");
    EXPECT_EQ(ligne(20, "corrigé"), "    D5 n° 1 corrigé.");
    EXPECT_EQ(sans_heures(sans_ids(derniere_ligne())),
              "<t>,D5,1,50,0,tesson peint,C,3,0,4,2.5,3,3.500,4.000,<id>,1042,3,JD,0.42,corrigé,,MB\r\n");
    EXPECT_EQ(fichier(chemin), "  1,\t 50,\t  0,\t    D5\r\n");
}

// M in the same square: the label stays, X and Y as now measured; in
// another square, a new number there and the old label withdrawn, saying
// which it became, both labels on the panel.
TEST_F(Retouche, RemesurerDansLeMemeCarreEtDansUnAutre) {
    objets({{"2", "tesson"}, {"3", "os"}});  // D4 1, then D5 1
    clavier.touches({touche::f5}).taper("D5 1\rm").taper("2.4\r3\r\r").touches({'x'});
    clavier.touches({touche::f5}).taper("D4 1\rm").taper("2.5\r3\r\r").touches({'x'});
    lancer();
    EXPECT_EQ(ligne(12, "Origine"), "    Origine C3 · ligne de base 0 à 4 (celles de D4 n° 1)");
    EXPECT_EQ(ligne(24, "remesuré"), "    D5 n° 1 remesuré : X et Y corrigés.");
    EXPECT_EQ(ligne(24, "Réétiquetez"), "    Réétiquetez : D4 n° 1 devient D5 n° 2.");
    const ecran* p = vue_ou(24, "Réétiquetez");
    EXPECT_EQ(texte(*p, 19, 10, 23), "CARRE : D5    ");
    EXPECT_EQ(texte(*p, 20, 10, 23), "Numéro : 2    ");
    EXPECT_EQ(texte(*p, 22, 10, 23), "Était D4 n° 1 ");
    EXPECT_EQ(fichier(chemin),
              "  1,\t 11,\t 76,\t    D4\r\n  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n");
    const std::string j = sans_heures(sans_ids(fichier(chemin_journal)));
    EXPECT_NE(j.find("<t>,D5,1,43,8,os,C,3,0,4,2.4,3,3.440,4.080,<id>,1042,2,JD,,remesuré,,JD\r\n"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("<t>,D5,2,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,<id>,1042,2,JD,,,,\r\n"
                     "<t>,D4,1,11,76,tesson,C,3,0,4,2.5,2,3.118,3.764,<id>,1042,2,JD,,retiré,remesuré : "
                     "devient D5 n° 2,JD\r\n"),
              std::string::npos)
        << j;
}

// Esc at the offers or at any prompt leaves with nothing written.
// A find measured again into another square is not put back under its old
// label while the new one stands: that would make one find two.
TEST_F(Retouche, UnObjetDevenuUnAutreNeSeRetablitQuUneFoisLAutreRetire) {
    objets({{"2", "tesson"}});                                                      // D4 1
    clavier.touches({touche::f5}).taper("\rm").taper("2.5\r3\r\r").touches({'x'});  // becomes D5 1
    clavier.touches({touche::f5}).taper("D4 1\ra").touches({'x'});
    clavier.touches({touche::f5}).taper("D5 1\rr").taper("mauvaise mesure\r\rO\r").touches({'x'});
    clavier.touches({touche::f5}).taper("D4 1\ra").taper("\r").touches({'x'});
    lancer();
    EXPECT_EQ(ligne(13, "est devenu"), "    D4 n° 1 est devenu D5 n° 1 : retirez d'abord D5 n° 1.");
    EXPECT_EQ(ligne(20, "rétabli"), "    D4 n° 1 rétabli.");
    const std::string j = sans_heures(sans_ids(fichier(chemin_journal)));
    EXPECT_NE(
        j.find(",retiré,remesuré : devient D5 n° 1,JD\r\n<t>,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"
               "<id>,1042,2,JD,,retiré,mauvaise mesure,JD\r\n<t>,D4,1,11,76,tesson,"),
        std::string::npos)
        << j;
    EXPECT_TRUE(derniere_ligne().ends_with(",rétabli,,JD\r\n")) << derniere_ligne();
}

TEST_F(Retouche, EchapNeChangeRien) {
    objets({{"3", "tesson"}});
    clavier.touches({touche::f5}).taper("\r").touches({touche::echap});
    clavier.touches({touche::f5}).taper("\rr").taper("motif\x1b");
    clavier.touches({touche::f5}).taper("\rd").taper("\r\x1b");
    clavier.touches({touche::f5}).taper("\rm").taper("2.6\r\x1b");
    clavier.touches({touche::f5}).taper("\rr").taper("motif\r\rN\r").touches({'x'});
    clavier.touches({touche::f5}).taper("\x1b");
    lancer();
    EXPECT_EQ(texte(clavier.vues.back(), 15, 10, 23), "[F1] - Nom du ");
    EXPECT_EQ(ligne(20, "Rien"), "    Rien n'est changé.");
    const std::string j = fichier(chemin_journal);
    EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 2);
    EXPECT_EQ(fichier(chemin), "  1,\t 50,\t  0,\t    D5\r\n");
}

// A record the journal lacks is shown as ESSAI.QRD holds it, and its change
// is written with an id of its own and no readings.
TEST_F(Retouche, UneFicheSansLigneAuJournal) {
    fermer_fiches(fic);
    std::ofstream(chemin, std::ios::binary) << "  4,\t 20,\t 30,\t    B2\r\n";
    ASSERT_EQ(ouvrir_fiches(fic, chemin.c_str()), 0);
    clavier.touches({touche::f5}).taper("B2 4\rr").taper("\r\rO\r").touches({'x'});
    lancer();
    EXPECT_EQ(ligne(15, "ESSAI.CSV"), "    ESSAI.CSV n'a pas sa ligne : voici ce que");
    EXPECT_EQ(ligne(20, "[M]"), "(jamais montré)");
    EXPECT_EQ(sans_heures(sans_ids(fichier(chemin_journal))),
              std::string(entete_journal) + "\r\n<t>,B2,4,20,30,,,,,,,,,,<id>,,,,,retiré,,\r\n");
}

// A journal started before these columns keeps its header: F5 says so,
// and how to start a new one, and writes nothing.
TEST_F(Retouche, UnJournalSansLesColonnesLeDit) {
    std::ofstream(chemin_journal, std::ios::binary) << entete_journal_sans_etat << "\r\n";
    objets({{"3", "tesson"}});
    clavier.touches({touche::f5}).taper("\r").touches({'r', 'x'});
    lancer();
    EXPECT_EQ(ligne(20, "ESSAI.CSV"), "    ESSAI.CSV a été commencé sans les colonnes");
    EXPECT_EQ(ligne(22, "renommez"), "    Pour corriger, renommez ESSAI.CSV : un nouveau");
    const std::string j = fichier(chemin_journal);
    EXPECT_EQ(j.substr(0, j.find("\r\n")), entete_journal_sans_etat);
    EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 2);
}

// The disk full for the journal: the change is kept, said as not yet
// there, and written whole, in order, before the next find's line.
TEST_F(Retouche, UnChangementGardeSurDisquePleinPuisEcritEntier) {
    static bool plein = false;
    static const appels_fichier disque = {
        [](const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) -> int {
            return plein ? ENOSPC : appels_systeme.ajouter(f, octets, n, ecrit);
        },
        appels_systeme.synchroniser, appels_systeme.tronquer};
    etat.journal.appels = &disque;
    objets({{"3", "tesson"}});
    lancer();
    plein = true;
    clavier.vues.clear();
    clavier.touches({touche::f5}).taper("\rr").taper("doublon\r\rO\r").touches({'x'});
    lancer();
    EXPECT_EQ(ligne(20, "Pas encore"), "    Pas encore dans ESSAI.CSV : disque plein");
    EXPECT_EQ(ligne(20, "retiré"), "(jamais montré)");
    ASSERT_EQ(etat.journal.en_attente.size(), 1u);
    plein = false;
    clavier.vues.clear();
    clavier.touches({touche::f3}).taper("2.5\r3\ros\r").touches({touche::echap});
    lancer();
    const std::string j = sans_heures(sans_ids(fichier(chemin_journal)));
    EXPECT_NE(
        j.find(",tesson,C,3,0,4,2.5,3,3.500,4.000,<id>,1042,2,JD,,retiré,doublon,JD\r\n<t>,D5,2,50,0,os,"),
        std::string::npos)
        << j;
    EXPECT_TRUE(etat.journal.en_attente.empty());
}

}  // namespace
