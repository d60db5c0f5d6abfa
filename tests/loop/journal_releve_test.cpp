// The journal beside the record file, as the survey loop keeps it: never a
// find missing without a word, whatever was done to either file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/peripherique.h"
#include "loop/invites.h"
#include "loop/loop.h"
#include "systeme/systeme.h"
#include "tests/fichiers_test.h"

namespace {

using namespace console;

using namespace std::string_literals;

const auto horloge_systeme = systeme::horloge;
const std::string d5_1 = "  1,\t 50,\t  0,\t    D5\r\n";
const std::string entete = entete_journal + "\r\n"s;
const std::string ligne_d5_1 =
    "2026-06-22T12:00:00+00:00,D5,1,50,0,x,C,3,0,4,2.5,3,3.500,4.000,"
    "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f\r\n";

std::string sans_ids(const std::string& texte) {
    static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_replace(texte, id, "<id>");
}

// A scripted keyboard that can act on the files while the first panel waits
// for its key, as another station (or a kill) would.
class clavier_et_action : public script {
public:
    std::function<void()> au_premier_panneau;
    // Once, as soon as the designation is asked: before the find is recorded.
    std::function<void()> a_la_designation;
    // Once, at the next menu: after the start-up's checks.
    std::function<void()> au_menu;
    console::touche_tapee attendre_touche(const ecran& e) override {
        for (int y = 1; au_menu && y <= hauteur; ++y)
            if (texte(e, y).find("- Quitter") != std::string::npos) {
                auto f = std::move(au_menu);
                au_menu = nullptr;
                f();
            }
        if (au_premier_panneau && texte(e, 25).find("[ESC]") != std::string::npos) {
            auto f = std::move(au_premier_panneau);
            au_premier_panneau = nullptr;
            f();
        }
        if (a_la_designation && texte(e, 17).find("Désignation") != std::string::npos) {
            auto f = std::move(a_la_designation);
            a_la_designation = nullptr;
            f();
        }
        return script::attendre_touche(e);
    }
    // Once, when the wait is said and the keys typed during it are taken.
    std::function<void()> attente_dite;
    // An Esc during a wait is typed once the wait is said.
    std::uint16_t touche_pendant(const ecran& e, int millisecondes) override {
        const bool dite = texte(e, 12).find("verrouillé") != std::string::npos;
        if (!pendant_attente.empty() && pendant_attente.front() == touche::echap && !dite) {
            presentes.push_back(e);
            return 0;
        }
        if (attente_dite && dite && pendant_attente.empty()) {
            auto f = std::move(attente_dite);
            attente_dite = nullptr;
            f();
        }
        return script::touche_pendant(e, millisecondes);
    }
};

// A run on a scripted keyboard, its two files in a fresh directory.
class JournalReleve : public ::testing::Test {
protected:
    void SetUp() override {
        dossier = dossier_temporaire("zelmorin-journal-releve-");
        ASSERT_FALSE(dossier.empty());
        chemin = dossier + "/ESSAI.QRD";
        chemin_journal = dossier + "/ESSAI.CSV";
        reinitialiser();
        brancher(&clavier);
        // Mid-July, so that no time zone takes it into another year.
        systeme::horloge = [] { return std::time_t{1941789600}; };  // 2031-07-14 10:00 UTC
    }
    void TearDown() override {
        systeme::horloge = horloge_systeme;
        brancher(nullptr);
        systeme::fermer(autre);
        fermer_fiches(fic);
        fermer_journal(etat.journal);
        std::error_code ec;
        std::filesystem::remove_all(dossier, ec);
    }
    // Opens the record file as main does, once the files are as the test wants.
    void demarrer() {
        ASSERT_EQ(ouvrir_fiches(fic, chemin.c_str()), 0);
        etat.fic = &fic;
        etat.journal.nom = chemin_journal.c_str();
    }
    // Another program's handle on `nom`, that takes the file's lock when
    // the find's designation is asked.
    void verrouiller_a_la_designation(const std::string& nom) {
        bool cree = false;
        ASSERT_EQ(systeme::ouvrir(nom.c_str(), systeme::ouverture::existant, autre, cree), 0);
        clavier.a_la_designation = [this] {
            ASSERT_EQ(systeme::verrouiller(autre, systeme::verrou::exclusif, false), 0);
        };
    }
    std::optional<int> lancer() {
        try {
            return boucle_principale(etat);
        } catch (const fin_des_touches&) {
            return std::nullopt;
        }
    }
    void origine_et_base() {
        clavier.touches({touche::f1}).taper("C\r3\r");
        clavier.touches({touche::f2}).taper("0\r4\r").touches({'x'});
    }
    // One find of the walkthrough (D5), its panel left for `suite`.
    void un_objet(std::uint16_t suite, const char* designation = "x") {
        clavier.taper("2.5\r3\r").taper(designation).taper("\r").touches({suite});
    }
    std::vector<ecran> panneaux() const {
        std::vector<ecran> v;
        for (const ecran& e : clavier.vues)
            if (ligne(e, 25).find("[ESC]") != std::string::npos) v.push_back(e);
        return v;
    }
    static std::string ligne(const ecran& e, int y, int c1 = 1, int c2 = 80) {
        std::string s = texte(e, y, c1, c2);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    static void ecrire(const std::string& nom, const std::string& octets) {
        std::ofstream(nom, std::ios::binary) << octets;
    }
    static std::string lire(const std::string& nom) {
        std::ifstream f(nom, std::ios::binary);
        if (!f) return "(absent)";
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string dossier, chemin, chemin_journal;
    systeme::fichier autre;  // see verrouiller_a_la_designation
    fichier_fiches fic;
    etat_releve etat;
    clavier_et_action clavier;
    std::optional<suppression_marquee> marque;
};

// A file that was no journal, then the journal put back: every find left
// out says so on its own panel, and the next one goes to the journal again.
TEST_F(JournalReleve, UnJournalEtrangerPuisRemisEnPlace) {
    ecrire(chemin_journal, "nom;quantite\r\n");
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet('n');
    un_objet(touche::echap);
    lancer();
    std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), 2u);
    for (const ecran& e : p)
        EXPECT_EQ(ligne(e, 24, 1, 58), "Pas au journal : ESSAI.CSV n'en est pas un (intact)");

    ecrire(chemin_journal, entete);
    clavier.vues.clear();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    p = panneaux();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(ligne(p[0], 24, 1, 58), "");
    EXPECT_EQ(lire(chemin), d5_1 + "  2,\t 50,\t  0,\t    D5\r\n  3,\t 50,\t  0,\t    D5\r\n");
    // Its first find line starts it: the two finds before are not its business.
    const std::string j = lire(chemin_journal);
    EXPECT_EQ(j.substr(0, entete.size()), entete);
    EXPECT_NE(j.find(",D5,3,50,0,x,C,3,"), std::string::npos) << j;
    EXPECT_EQ(j.find(",D5,2,"), std::string::npos) << j;
}

// A file that was no journal, deleted during the run: the journal made in
// its place is said, as after any deleted journal.
TEST_F(JournalReleve, UnFichierEtrangerSupprimeEstDitRecree) {
    ecrire(chemin_journal, "nom;quantite\r\n");
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    clavier.au_premier_panneau = [this] { std::remove(chemin_journal.c_str()); };
    un_objet('n');
    un_objet(touche::echap);
    lancer();
    const std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(ligne(p[0], 24, 1, 58), "Pas au journal : ESSAI.CSV n'en est pas un (intact)");
    EXPECT_EQ(ligne(p[1], 24, 1, 58), "ESSAI.CSV disparu, recréé : objet inscrit au journal.");
    EXPECT_NE(lire(chemin_journal).find(",D5,2,50,0,x,C,3,"), std::string::npos);
}

// Stopped between the two files (or a station that was): the records after
// the journal's last find get their line, at start-up before the menu, and
// before a find on its panel.
TEST_F(JournalReleve, LesFichesQueLeJournalNAPasSontAjouteesEtDites) {
    ecrire(chemin, d5_1 + "  2,\t 50,\t  0,\t    D5\r\n  1,\t 12,\t 50,\t    G1\r\n");
    ecrire(chemin_journal, entete + ligne_d5_1);
    demarrer();
    clavier.touches({'x'});  // the start-up screen's key
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    const ecran& accueil = clavier.vues.at(0);
    EXPECT_EQ(ligne(accueil, 13), "    ESSAI.CSV ne finissait pas par le dernier objet d'ESSAI.QRD :");
    EXPECT_EQ(accueil.at(5, 13).attr & 0x0F, 14);
    EXPECT_EQ(ligne(accueil, 15),
              "    2 objets y sont ajoutés, sans mesures (l'heure et la désignation vides) :");
    EXPECT_EQ(ligne(accueil, 17), "    D5 n° 2, G1 n° 1");
    EXPECT_EQ(ligne(accueil, 25), "    Une touche pour aller au menu");
    const std::string apres_demarrage =
        sans_ids(entete + ligne_d5_1) +
        ",D5,2,50,0,,,,,,,,,,<id>,,,,,,,\r\n,G1,1,12,50,,,,,,,,,,<id>,,,,,,,\r\n";
    std::string j = sans_ids(lire(chemin_journal));
    ASSERT_EQ(j.substr(0, apres_demarrage.size()), apres_demarrage);
    EXPECT_NE(j.find(",D5,3,50,0,x,C,3,0,4,2.5,3,3.500,4.000,<id>,,,,,,,\r\n"), std::string::npos) << j;
    // Nothing said once both files agree.
    const std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(ligne(p[0], 24, 1, 58), "");

    EXPECT_EQ(ligne(p[0], 24, 1, 58), "");
}

// The lines for the records the journal lacks cannot be written (the disk
// full for them, not for the find's own shorter line): neither the start-up
// screen nor the panel says they were added; both say which are missing.
TEST_F(JournalReleve, DesFichesQuiNePeuventEtreAjouteesNeSontPasDitesAjoutees) {
    static const appels_fichier plein_pour_le_rattrapage = {
        [](const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) -> int {
            if (n > 0 && *static_cast<const char*>(octets) == ',') return ENOSPC;
            return appels_systeme.ajouter(f, octets, n, ecrit);
        },
        appels_systeme.synchroniser, appels_systeme.tronquer};
    ecrire(chemin, d5_1 + "  2,\t 50,\t  0,\t    D5\r\n  1,\t 12,\t 50,\t    G1\r\n");
    ecrire(chemin_journal, entete + ligne_d5_1);
    demarrer();
    etat.journal.appels = &plein_pour_le_rattrapage;
    clavier.touches({'x'});
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    const ecran& accueil = clavier.vues.at(0);
    EXPECT_EQ(ligne(accueil, 15), "    2 objets n'ont pu y être ajoutés (disque plein) :");
    EXPECT_EQ(accueil.at(5, 13).attr & 0x0F, 12);
    EXPECT_EQ(ligne(accueil, 17), "    D5 n° 2, G1 n° 1");
    const std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(ligne(p[0], 24, 1, 58), "Manquent à ESSAI.CSV : D5 n° 2, G1 n° 1");
    const std::string j = sans_ids(lire(chemin_journal));
    EXPECT_EQ(j.find(",D5,2,50,0,,"), std::string::npos) << j;
    EXPECT_NE(j.find(",D5,3,50,0,x,"), std::string::npos) << j;
}

// Why the start-up's catch-up or restoring failed, on its row: the long
// reason whenever the row holds the sentence whole, else the short one,
// never a sentence cut or wrapped, for every reason the program has words for.
TEST_F(JournalReleve, LaRaisonDUnRattrapageOuDUnRetablissementTientSurSaLigne) {
    static int err_donnee;
    static const appels_fichier en_panne = {
        [](const systeme::fichier&, const void*, std::size_t, std::size_t& ecrit) -> int {
            ecrit = 0;
            return err_donnee;
        },
        appels_systeme.synchroniser, appels_systeme.tronquer};
    const std::string journal_d5_1_3 =
        entete + ligne_d5_1 +
        "2026-06-22T12:01:00+00:00,D5,2,50,0,x,C,3,0,4,2.5,3,3.500,4.000,b\r\n"
        "2026-06-22T12:02:00+00:00,D5,3,50,0,x,C,3,0,4,2.5,3,3.500,4.000,c\r\n";
    // The row: the texts' indent, then the long sentence when the 76 cells
    // left hold it.
    const auto attendu = [](const std::string& debut, int err, const std::string& fin) {
        const std::string longue = debut + raison_systeme(err) + fin;
        return "    " + (cases_de(longue.c_str()) <= 76 ? longue : debut + raison_courte(err) + fin);
    };
    for (const raison& r : raisons()) {
        if (r.valeur == 0 || r.valeur == err_incertain) continue;  // words of their own
        SCOPED_TRACE(r.longue);
        err_donnee = r.valeur;

        TearDown();
        SetUp();
        clavier.vues.clear();
        ecrire(chemin, d5_1 + "  2,\t 50,\t  0,\t    D5\r\n  1,\t 12,\t 50,\t    G1\r\n");
        ecrire(chemin_journal, entete + ligne_d5_1);
        demarrer();
        etat.journal.appels = &en_panne;
        clavier.touches({'x'});
        lancer();
        const std::string rattrapage = ligne(clavier.vues.at(0), 15);
        EXPECT_EQ(rattrapage, attendu("2 objets n'ont pu y être ajoutés (", r.valeur, ") :"));
        EXPECT_LE(cases_de(rattrapage.c_str()), 80) << rattrapage;

        TearDown();
        SetUp();
        clavier.vues.clear();
        ecrire(chemin, d5_1);
        ecrire(chemin_journal, journal_d5_1_3);
        demarrer();
        fic.appels = &en_panne;
        clavier.touches({'r', touche::entree});
        lancer();
        ASSERT_GE(clavier.vues.size(), 2u);
        EXPECT_EQ(ligne(clavier.vues.at(0), 13), "    2 objets d'ESSAI.CSV manquent à ESSAI.QRD :");
        const std::string retablissement = ligne(clavier.vues.at(1), 23);
        EXPECT_EQ(retablissement, attendu("Rien n'est rétabli : ", r.valeur, "."));
        EXPECT_LE(cases_de(retablissement.c_str()), 80) << retablissement;
    }
}

// The panel is shown once ESSAI.QRD is synced, before the journal's own
// sync, which may be slow: its failure then follows on the panel.
TEST_F(JournalReleve, LePanneauNAttendPasLaSynchronisationDuJournal) {
    // How many screens had been shown when the journal was synced.
    static const script* vu = nullptr;
    static std::size_t montres_au_sync = 0;
    static const appels_fichier journal_en_panne = {appels_systeme.ajouter,
                                                    [](const systeme::fichier&) {
                                                        montres_au_sync = vu->presentes.size();
                                                        return EIO;
                                                    },
                                                    appels_systeme.tronquer};
    vu = &clavier;
    demarrer();
    etat.journal.appels = &journal_en_panne;
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    ASSERT_EQ(clavier.presentes.size(), 1u);
    EXPECT_EQ(montres_au_sync, 1u);
    const ecran& montre = clavier.presentes[0];
    EXPECT_EQ(ligne(montre, 20, 10, 30), "Numéro : 1");
    EXPECT_EQ(ligne(montre, 24, 1, 58), "");  // nothing yet about the journal
    const std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NE(ligne(p[0], 24, 1, 58).find("ESSAI.CSV"), std::string::npos) << ligne(p[0], 24, 1, 58);
    EXPECT_EQ(lire(chemin), d5_1);
}

// Another station's record whose journal line never came, between two
// finds: the second find's panel says it was added.
TEST_F(JournalReleve, AvantChaqueObjetLeJournalEstRattrape) {
    ecrire(chemin_journal, entete);
    demarrer();
    clavier.au_premier_panneau = [this] {
        std::ofstream(chemin, std::ios::binary | std::ios::app) << "  9,\t  1,\t  2,\t    E4\r\n";
    };
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::entree);
    un_objet(touche::echap);
    lancer();
    const std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(ligne(p[0], 24, 1, 58), "");
    EXPECT_EQ(ligne(p[1], 24, 1, 58), "Ajouté à ESSAI.CSV, sans mesures : E4 n° 9");
    EXPECT_EQ(p[1].at(1, 24).attr, 0x1E);
    const std::string j = sans_ids(lire(chemin_journal));
    EXPECT_NE(j.find("<id>,,,,,,,\r\n,E4,9,1,2,,,,,,,,,,<id>,,,,,,,\r\n2031-07-1"), std::string::npos) << j;
    EXPECT_NE(j.find(",D5,2,50,0,x,"), std::string::npos) << j;
}

// A journal with no find line yet, beside an old ESSAI.QRD: no backfill,
// no start-up screen.
TEST_F(JournalReleve, UnJournalNeufNeReprendPasLesAnciennesFiches) {
    ecrire(chemin, d5_1 + "  2,\t 50,\t  0,\t    D5\r\n");
    ecrire(chemin_journal, entete);
    demarrer();
    origine_et_base();
    lancer();
    std::string premier;  // the menu, first
    for (int y = 1; y <= hauteur; ++y) premier += ligne(clavier.vues.at(0), y) + "\n";
    EXPECT_NE(premier.find("[F1]"), std::string::npos) << premier;
    EXPECT_EQ(lire(chemin_journal), entete);
}

// The record's state is uncertain: the journal line is written all the
// same, and the panel says both.
TEST_F(JournalReleve, FicheIncertaineMaisLigneAuJournal) {
    static const appels_fichier sans_disque = {appels_systeme.ajouter,
                                               [](const systeme::fichier&) { return EIO; },
                                               [](const systeme::fichier&, std::uint64_t) { return EROFS; }};
    demarrer();
    fic.appels = &sans_disque;
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    const ecran e = panneaux().at(0);
    EXPECT_EQ(ligne(e, 24, 1, 58), "INCERTAIN : voyez si ESSAI.QRD finit par cet objet");
    EXPECT_EQ(e.at(1, 24).attr, 0x1C);
    EXPECT_EQ(ligne(e, 12, 1, 58), "ESSAI.CSV : objet inscrit au journal.");
    EXPECT_EQ(e.at(1, 12).attr, 0x1E);
    EXPECT_NE(lire(chemin_journal).find(",D5,1,50,0,x,"), std::string::npos);
}

// An editor saves an older ESSAI.QRD over the file: the panel says in red
// which finds of the run it lacks, and no number given before is given
// again, neither this run's nor the journal's.
TEST_F(JournalReleve, UneCopiePlusAncienneDeLaFicheEstDiteEtSesNumerosPasRedonnes) {
    ecrire(chemin_journal, entete + "2026-06-22T12:00:00+00:00,D5,5,50,0,x,C,3,0,4,2.5,3,3.500,4.000,a\r\n");
    demarrer();
    clavier.touches({touche::entree});  // D5 5 is not in ESSAI.QRD: left as it is
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::entree);  // D5 1
    un_objet(touche::echap);   // D5 2
    lancer();
    ecrire(chemin + ".tmp", "");
    remplacer(chemin + ".tmp", chemin);
    clavier.vues.clear();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    const ecran e = panneaux().at(0);
    EXPECT_EQ(ligne(e, 20, 8, 32), "║ Numéro : 6            ║");  // past the journal's 5
    // The most serious first, whole: the list without its end on the short row.
    EXPECT_EQ(ligne(e, 24, 1, 58), "Absents d'ESSAI.QRD : D5 n° 1, D5 n° 2, D5 n° 5");
    EXPECT_EQ(e.at(1, 24).attr, 0x1C);
    EXPECT_EQ(ligne(e, 12), "ESSAI.QRD remplacé, rouvert : objet enregistré.");
    EXPECT_EQ(e.at(1, 12).attr, 0x1E);
    EXPECT_EQ(ligne(e, 15, 1, 60), "N° 1 déjà au journal : numéroté après le plus grand");
    EXPECT_EQ(lire(chemin), "  6,\t 50,\t  0,\t    D5\r\n");
}

// A long list on a screen of its own wraps between two finds within the
// screen's margins, counted in cells (° is two bytes), and says how many
// it leaves out on the row above its note.
TEST_F(JournalReleve, UneLongueListeDObjetsSeCoupeEntreDeuxObjets) {
    std::string journal = entete;
    for (int n = 1; n <= 60; ++n)
        journal += "2026-06-22T12:00:00+00:00,D5," + std::to_string(n) +
                   ",50,0,x,C,3,0,4,2.5,3,3.500,4.000,i" + std::to_string(n) + "\r\n";
    ecrire(chemin_journal, journal);
    demarrer();
    clavier.touches({touche::entree});
    lancer();
    const ecran& e = clavier.vues.at(0);
    EXPECT_EQ(ligne(e, 13), "    60 objets d'ESSAI.CSV manquent à ESSAI.QRD :");
    EXPECT_EQ(ligne(e, 15), "    D5 n° 1, D5 n° 2, D5 n° 3, D5 n° 4, D5 n° 5, D5 n° 6, D5 n° 7, D5 n° 8");
    EXPECT_EQ(ligne(e, 16), "    D5 n° 9, D5 n° 10, D5 n° 11, D5 n° 12, D5 n° 13, D5 n° 14, D5 n° 15");
    EXPECT_EQ(ligne(e, 19), "    D5 n° 30, D5 n° 31, D5 n° 32, D5 n° 33, D5 n° 34, D5 n° 35, D5 n° 36");
    EXPECT_EQ(ligne(e, 20), "    ... et 24 autres.");
    EXPECT_EQ(ligne(e, 21), "    Leurs numéros ne seront pas redonnés.");
    for (int y = 15; y <= 19; ++y) EXPECT_EQ(ligne(e, y, 77, 80), "") << y;
}

// A designation a spreadsheet would take for a formula is written with a
// leading ' in the journal.
TEST_F(JournalReleve, UneDesignationNEstJamaisUneFormule) {
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap, "=1+1");
    lancer();
    EXPECT_NE(lire(chemin_journal).find(",D5,1,50,0,'=1+1,C,3,"), std::string::npos) << lire(chemin_journal);
}

// An older copy of ESSAI.QRD put back between two runs: the start-up screen
// says which finds of the journal it lacks before the menu, R appends them
// back from the journal, any other key leaves the file as it is; either way
// the next find is D5 n° 4, never 2 again.
TEST_F(JournalReleve, UneCopiePlusAncienneRemiseEntreDeuxSeances) {
    const struct {
        const char* nom;
        std::uint16_t touche;
        std::string fiches_apres;  // ESSAI.QRD before the next find's line
        const char* note;          // on the next find's panel
    } cas[] = {
        {"retablies", 'r', d5_1 + "  2,\t 50,\t  0,\t    D5\r\n  3,\t 50,\t  0,\t    D5\r\n", ""},
        {"laissees", touche::entree, d5_1, "N° 2 déjà au journal : numéroté après le plus grand"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        TearDown();
        SetUp();
        clavier.vues.clear();
        demarrer();
        origine_et_base();
        clavier.touches({touche::f3});
        un_objet(touche::echap);
        clavier.touches({touche::f3});
        un_objet(touche::entree);
        un_objet(touche::echap);
        clavier.touches({touche::shift_f10});
        clavier.au_premier_panneau = [&] { ecrire(chemin + ".copie", lire(chemin)); };
        ASSERT_EQ(lancer(), 0);
        ASSERT_EQ(lire(chemin), d5_1 + "  2,\t 50,\t  0,\t    D5\r\n  3,\t 50,\t  0,\t    D5\r\n");
        remplacer(chemin + ".copie", chemin);

        etat = etat_releve{};
        clavier.vues.clear();
        demarrer();
        clavier.touches({c.touche});
        if (c.touche == 'r') clavier.touches({touche::entree});
        origine_et_base();
        clavier.touches({touche::f3});
        un_objet(touche::echap);
        lancer();
        const ecran& debut = clavier.vues.at(0);
        EXPECT_EQ(ligne(debut, 13), "    2 objets d'ESSAI.CSV manquent à ESSAI.QRD :");
        EXPECT_EQ(debut.at(5, 13).attr, 0x1C);
        EXPECT_EQ(ligne(debut, 15), "    D5 n° 2, D5 n° 3");
        EXPECT_EQ(ligne(debut, 25), "    [R] - Les rétablir dans ESSAI.QRD / Autre touche : menu");
        if (c.touche == 'r') {
            EXPECT_EQ(ligne(clavier.vues.at(1), 23), "    2 rétablis dans ESSAI.QRD, depuis le journal.");
        }
        const ecran e = panneaux().at(0);
        EXPECT_EQ(ligne(e, 20, 8, 32), "║ Numéro : 4            ║");
        // Said at start-up already: only why the number is 4 remains to say.
        EXPECT_EQ(ligne(e, 24, 1, 58), c.note);
        EXPECT_EQ(lire(chemin), c.fiches_apres + "  4,\t 50,\t  0,\t    D5\r\n");
    }
}

// During a run, before its first find, ESSAI.QRD is put back as an older
// copy (in place or by rename) or deleted: the journal still holds D5 1 to
// 3, so the find is D5 n° 4, and the panel names what the file lacks.
TEST_F(JournalReleve, AvantLePremierObjetUneCopieAncienneOuUneSuppression) {
    const std::string d5_1_3 = d5_1 + "  2,\t 50,\t  0,\t    D5\r\n  3,\t 50,\t  0,\t    D5\r\n";
    const std::string journal = entete + ligne_d5_1 +
                                "2026-06-22T12:01:00+00:00,D5,2,50,0,x,C,3,0,4,2.5,3,3.500,4.000,b\r\n"
                                "2026-06-22T12:02:00+00:00,D5,3,50,0,x,C,3,0,4,2.5,3,3.500,4.000,c\r\n";
    const struct {
        const char* nom;
        std::function<void(const std::string&)> faire;
        const char* absentes;
        const char* avant;  // the file before the find's line
    } cas[] = {
        {"en_place", [&](const std::string& c) { ecrire(c, d5_1); }, "Absents d'ESSAI.QRD : D5 n° 2, D5 n° 3",
         "  1,\t 50,\t  0,\t    D5\r\n"},
        {"renommee",
         [&](const std::string& c) {
             ecrire(c + ".tmp", d5_1);
             remplacer(c + ".tmp", c);
         },
         "Absents d'ESSAI.QRD : D5 n° 2, D5 n° 3", "  1,\t 50,\t  0,\t    D5\r\n"},
        {"supprimee", [&](const std::string& c) { std::filesystem::remove(c); },
         "Absents d'ESSAI.QRD : D5 n° 1, D5 n° 2, D5 n° 3", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
#ifdef _WIN32
        if (std::string(c.nom) == "supprimee") continue;  // Wine keeps an open file's name
#endif
        TearDown();
        SetUp();
        clavier.vues.clear();
        ecrire(chemin, d5_1_3);
        ecrire(chemin_journal, journal);
        demarrer();
        origine_et_base();
        clavier.touches({touche::f3});
        un_objet(touche::echap);
        clavier.a_la_designation = [&] { c.faire(chemin); };
        lancer();
        const ecran e = panneaux().at(0);
        EXPECT_EQ(ligne(e, 20, 8, 32), "║ Numéro : 4            ║");
        // The most serious first: on row 24, as much of the list as it holds.
        EXPECT_TRUE(ligne(e, 24).starts_with(c.absentes)) << ligne(e, 24);
        EXPECT_EQ(e.at(1, 24).attr, 0x1C);
        EXPECT_EQ(lire(chemin), c.avant + "  4,\t 50,\t  0,\t    D5\r\n"s);
    }
}

// The disk full for the journal: the find's line is kept by the run, with
// its readings and designation, and written whole before the next find
// once the journal takes it again (no line "sans mesures"); when it never
// does, the quit says so, on a last screen.
TEST_F(JournalReleve, UneLigneNonEcriteEstGardeeEtEcriteEntiereEnsuite) {
    static bool plein = true;
    static const appels_fichier disque = {
        [](const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) -> int {
            return plein ? ENOSPC : appels_systeme.ajouter(f, octets, n, ecrit);
        },
        appels_systeme.synchroniser, appels_systeme.tronquer};
    for (const bool rendu : {true, false}) {
        SCOPED_TRACE(rendu ? "le disque rendu" : "le disque toujours plein");
        TearDown();
        SetUp();
        clavier.vues.clear();
        ecrire(chemin_journal, entete);
        etat = etat_releve{};
        demarrer();
        etat.journal.appels = &disque;
        plein = true;
        origine_et_base();
        clavier.touches({touche::f3});
        un_objet(touche::echap, "tesson");
        lancer();
        EXPECT_EQ(ligne(panneaux().at(0), 24, 1, 58), "Ligne gardée, pas dans ESSAI.CSV : disque plein");
        EXPECT_EQ(lire(chemin_journal), entete);

        plein = !rendu;
        clavier.vues.clear();
        clavier.touches({touche::f3});
        un_objet(touche::echap, "os");
        clavier.touches({touche::shift_f10, 'x'});
        EXPECT_EQ(lancer(), 0);
        EXPECT_EQ(lire(chemin), d5_1 + "  2,\t 50,\t  0,\t    D5\r\n");
        const std::string j = sans_ids(lire(chemin_journal));
        if (rendu) {
            EXPECT_EQ(ligne(panneaux().at(0), 24, 1, 58), "ESSAI.CSV : 1 ligne gardée enfin écrite.");
            // Both whole, in order: the kept one with its designation and readings.
            const std::size_t t = j.find(",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,<id>");
            EXPECT_NE(t, std::string::npos) << j;
            EXPECT_GT(j.find(",D5,2,50,0,os,C,3,0,4,2.5,3,3.500,4.000,<id>"), t) << j;
            EXPECT_EQ(j.find(",D5,1,50,0,,"), std::string::npos) << j;
        } else {
            EXPECT_EQ(j, entete);
            const ecran& fin = clavier.vues.back();
            EXPECT_EQ(ligne(fin, 13),
                      "    2 lignes du journal n'ont pu être écrites dans ESSAI.CSV (disque plein) :");
            EXPECT_EQ(ligne(fin, 15), "    D5 n° 1, D5 n° 2");
            ASSERT_EQ(etat.journal.en_attente.size(), 2u);
            EXPECT_EQ(etat.journal.en_attente[0].designation, "tesson");
        }
    }
}

// Another program holds ESSAI.QRD's lock when the find is to be recorded:
// the screen says so at once, Esc gives the find up (nothing recorded),
// and keys typed while it waits never reach the panel that follows.
TEST_F(JournalReleve, UneAttenteDeVerrouEstDiteEtEchapAbandonneLObjet) {
    for (const bool echap : {true, false}) {
        SCOPED_TRACE(echap ? "Esc" : "verrou rendu");
        TearDown();
        SetUp();
        clavier.vues.clear();
        clavier.presentes.clear();
        ecrire(chemin, d5_1);
        demarrer();
        origine_et_base();
        clavier.touches({touche::f3});
        un_objet(touche::echap);
        verrouiller_a_la_designation(chemin);
        // The keys typed during the wait; once the wait is said, the lock
        // is let go unless Esc gave the find up.
        clavier.pendant_attente = {'a', touche::entree};
        if (echap) clavier.pendant_attente.push_back(touche::echap);
        std::size_t montres = 0;
        clavier.au_premier_panneau = nullptr;
        bool fini = false;
        if (!echap)
            clavier.attente_dite = [&] {
                systeme::deverrouiller(autre);
                fini = true;
            };
        lancer();
        systeme::fermer(autre);
        for (const ecran& e : clavier.presentes)
            if (ligne(e, 12).find("ESSAI.QRD verrouillé par un autre programme : l'objet attend.") !=
                std::string::npos) {
                ++montres;
                EXPECT_EQ(ligne(e, 24, 1, 58), "[Esc] l'abandonne (rien n'est enregistré)");
            }
        EXPECT_GT(montres, 0u);
        const std::vector<ecran> p = panneaux();
        ASSERT_EQ(p.size(), 1u);  // the panel waited for its own key, Esc
        if (echap) {
            EXPECT_EQ(lire(chemin), d5_1);
            EXPECT_TRUE(ligne(p[0], 24, 1, 58).starts_with("Objet NON enregistré : abandonné"))
                << ligne(p[0], 24);
        } else {
            EXPECT_TRUE(fini);
            EXPECT_EQ(lire(chemin), d5_1 + "  2,\t 50,\t  0,\t    D5\r\n");
        }
        EXPECT_EQ(ligne(p[0], 12), "");  // the wait's words are gone
    }
}

// The journal held before the find is recorded, and Esc: the panel that
// says the find was given up no longer says it waits.
TEST_F(JournalReleve, UneAttenteAbandonneeNeResteNulPartALEcran) {
    ecrire(chemin, d5_1);
    ecrire(chemin_journal, entete + ligne_d5_1);
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    verrouiller_a_la_designation(chemin_journal);
    clavier.pendant_attente = {touche::echap};
    lancer();
    systeme::fermer(autre);
    const std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(lire(chemin), d5_1);
    EXPECT_TRUE(ligne(p[0], 24, 1, 58).starts_with("Objet NON enregistré : abandonné")) << ligne(p[0], 24);
    EXPECT_EQ(ligne(p[0], 12), "");
}

// A station given --first-number=501 numbers a square that has none from
// 501 on; a square that has records goes on after the last one.
TEST_F(JournalReleve, UnePlageDeNumerosParPoste) {
    ecrire(chemin, "  7,\t 10,\t 10,\t    E4\r\n");
    demarrer();
    fic.premier_numero = 501;
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::entree);
    un_objet(touche::echap);
    lancer();
    EXPECT_EQ(lire(chemin),
              "  7,\t 10,\t 10,\t    E4\r\n501,\t 50,\t  0,\t    D5\r\n502,\t 50,\t  0,\t    D5\r\n");
    EXPECT_EQ(ligne(panneaux().at(0), 20, 8, 32), "║ Numéro : 501          ║");
    EXPECT_EQ(ajout_fiche(fic, "E4", 0, 0).numero, 8);
}

// Two stations on one folder: A records D5 1 and 2, a copy is saved; B
// records D5 3 and 4; the copy is moved over ESSAI.QRD. Neither gives 3 or
// 4 again, and each says what the file lost.
TEST(DeuxPostes, SurUnDossierPartageAucunNumeroNEstRedonne) {
    const std::string dossier = dossier_temporaire("zelmorin-deux-postes-");
    ASSERT_FALSE(dossier.empty());
    const std::string qrd = dossier + "/ESSAI.QRD", csv = dossier + "/ESSAI.CSV";
    struct poste final : rappels_fiche {
        fichier_fiches fic;
        journal_terrain j;
        void avant(fichier_fiches& f) override { (void)lire_numeros_journal(j, f.numeros); }
        void apres(const bilan_fiche& b) override {
            objet_journal o{};
            o.carre = "D5";
            o.numero = b.numero;
            o.lettre_origine = "C";
            o.id = "x";
            ASSERT_EQ(ajout_journal(j, o), 0);
        }
        bilan_fiche objet() { return ajout_fiche(fic, "D5", 50, 0, *this); }
    } a, b;
    for (poste* p : {&a, &b}) {
        ASSERT_EQ(ouvrir_fiches(p->fic, qrd.c_str()), 0);
        p->j.nom = csv.c_str();
    }
    EXPECT_EQ(a.objet().numero, 1);
    EXPECT_EQ(a.objet().numero, 2);
    std::filesystem::copy_file(qrd, qrd + ".copie");
    EXPECT_EQ(b.objet().numero, 3);
    EXPECT_EQ(b.objet().numero, 4);
    remplacer(qrd + ".copie", qrd);
    bilan_fiche r = a.objet();
    EXPECT_EQ(r.numero, 5);
    ASSERT_EQ(r.manquantes.size(), 2u);
    EXPECT_EQ(r.manquantes[0].numero, 3);
    EXPECT_EQ(r.manquantes[1].numero, 4);
    r = b.objet();
    EXPECT_EQ(r.numero, 6);
    ASSERT_EQ(r.manquantes.size(), 2u);  // its own 3 and 4
    EXPECT_EQ(r.manquantes[0].numero, 3);
    for (poste* p : {&a, &b}) {
        fermer_fiches(p->fic);
        fermer_journal(p->j);
    }
    std::filesystem::remove_all(dossier);
}

// What the designation row shows, from the answer on, as each find ends.
// Every character is kept as typed, up to 200; an empty answer is an
// answer, said in yellow; one longer than its row shows its start and says
// there is more; one past 200 characters says once that the rest is lost.
TEST_F(JournalReleve, LaDesignationEstGardeeTelleQuElleEstTapee) {
    std::string longue;  // 200 characters, 20 of them accented
    for (int i = 0; i < 19; ++i) longue += "tessons à ";
    longue += "décor gris";
    const char* fragment = "fragment de panse de céramique commune sombre à décor incisé";
    struct Cas {
        std::string tape;
        std::string journal;  // the field, as written
        std::string montre;   // row 17 from column 19
        const char* note;     // a yellow message below the panel, or ""
    } const cas[] = {
        {"cœur À Ê’€", "cœur À Ê’€", "coeur A E'EUR", ""},
        {"", "", "(sans désignation)", ""},
        {"  \t ", "", "(sans désignation)", ""},
        {fragment, fragment, "fragment de panse de céramique...", ""},
        {std::string(40, 'd'), std::string(40, 'd'), std::string(36, 'd') + "...", ""},
        {longue, longue, "tessons à tessons à tessons à...", ""},
        {longue + " noir", longue, "tessons à tessons à tessons à...", "Désignation coupée à 200 caractères"},
    };
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    for (const auto& c : cas) un_objet(touche::entree, c.tape.c_str());
    clavier.touches({touche::echap});
    lancer();
    const std::vector<ecran> p = panneaux();
    ASSERT_EQ(p.size(), std::size(cas));
    const std::string journal = lire(chemin_journal);
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        SCOPED_TRACE(i);
        const std::string champ = ",D5," + std::to_string(i + 1) + ",50,0," + cas[i].journal + ",C,3,";
        EXPECT_NE(journal.find(champ), std::string::npos) << journal;
        EXPECT_EQ(ligne(p[i], 17, 19, 58), cas[i].montre);
        EXPECT_EQ(ligne(p[i], 24, 1, 58), cas[i].note);
        if (cas[i].tape.empty()) {
            EXPECT_EQ(p[i].at(19, 17).attr & 0x0F, 0x0E);
        }
    }
    // While it was typed, the row showed its end.
    EXPECT_TRUE(std::any_of(clavier.vues.begin(), clavier.vues.end(), [](const ecran& v) {
        return ligne(v, 17, 19, 58) == "...ons à tessons à tessons à décor gris";
    }));
}

// A journal a spreadsheet saved in its own encoding is never appended to:
// the find stays in ESSAI.QRD and the panel says why it is not in the journal.
TEST_F(JournalReleve, UnJournalQuiNEstPlusEnUtf8NEstJamaisComplete) {
    const std::string ancien =
        entete + "2026-06-22T12:00:00+00:00,D5,1,50,0,\xE9glise,C,3,0,4,2.5,3,3.500,4.000,a\r\n";
    ecrire(chemin_journal, ancien);
    ecrire(chemin, "  1,\t 50,\t  0,\t    D5\r\n");
    demarrer();
    clavier.touches({touche::entree});  // left as the spreadsheet saved it
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    const ecran e = panneaux().at(0);
    EXPECT_EQ(ligne(e, 20, 10, 31), "Numéro : 2");
    EXPECT_EQ(ligne(e, 24, 1, 58), "Ligne gardée, tableur : en Windows-1252");
    EXPECT_EQ(lire(chemin_journal), ancien);
    EXPECT_EQ(lire(chemin), "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n");
}

// A journal a spreadsheet saved in Windows-1252 keeps the find's line back;
// quitting says why in words, on one row that does not wrap.
TEST_F(JournalReleve, EnQuittantUnJournalQuiNEstPlusEnUtf8EstDitEnMots) {
    const std::string ancien =
        entete + "2026-06-22T12:00:00+00:00,D5,1,50,0,\xE9glise,C,3,0,4,2.5,3,3.500,4.000,a\r\n";
    ecrire(chemin_journal, ancien);
    ecrire(chemin, d5_1);
    demarrer();
    clavier.touches({touche::entree});  // left as the spreadsheet saved it, at start-up
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    clavier.touches({touche::entree});  // and at the menu
    clavier.touches({touche::shift_f10, 'x'});
    EXPECT_EQ(lancer(), 0);
    const ecran& fin = clavier.vues.back();
    EXPECT_EQ(ligne(fin, 13), "    1 ligne du journal n'a pu être écrite dans ESSAI.CSV (plus en UTF-8) :");
    EXPECT_EQ(ligne(fin, 14), "");
    EXPECT_EQ(ligne(fin, 15), "    D5 n° 2");
    EXPECT_EQ(etat.journal.err_en_attente, err_journal_pas_utf8);
    EXPECT_EQ(lire(chemin_journal), ancien);
}

// Kept lines whose rewrite comes back uncertain (half written, not cut
// back): the first stays kept, the find after it is kept too and its panel
// says why, and the quit screen says which line may be in ESSAI.CSV, never
// "0 ligne" nor "aucune erreur".
TEST_F(JournalReleve, EnQuittantUneLigneGardeePeutEtreEcriteEstDiteTelleQuelle) {
    static bool plein = true, moitie = false;
    static const appels_fichier disque = {
        [](const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) -> int {
            ecrit = 0;
            if (plein) return ENOSPC;
            moitie = !moitie;
            return moitie ? appels_systeme.ajouter(f, octets, n / 2, ecrit) : ENOSPC;
        },
        appels_systeme.synchroniser, [](const systeme::fichier&, std::uint64_t) { return EROFS; }};
    struct {
        int objets;
        const char* dite;
        const char* liste;
    } const cas[] = {
        {1, "    1 ligne du journal manque peut-être à ESSAI.CSV (voyez sa fin) :", "    D5 n° 1"},
        {2, "    2 lignes du journal manquent à ESSAI.CSV (la 1re peut-être pas) :", "    D5 n° 1, D5 n° 2"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.objets);
        TearDown();
        SetUp();
        clavier.vues.clear();
        ecrire(chemin_journal, entete);
        etat = etat_releve{};
        demarrer();
        etat.journal.appels = &disque;
        plein = true;
        moitie = false;
        origine_et_base();
        clavier.touches({touche::f3});
        un_objet(touche::echap, "tesson");
        lancer();
        plein = false;
        if (c.objets == 2) {
            clavier.vues.clear();
            clavier.touches({touche::f3});
            un_objet(touche::echap, "os");
            lancer();
            EXPECT_EQ(ligne(panneaux().at(0), 24, 1, 58),
                      "Ligne gardée, hors ESSAI.CSV : précédente incertaine");
        }
        clavier.touches({touche::shift_f10, 'x'});
        EXPECT_EQ(lancer(), 0);
        const ecran& fin = clavier.vues.back();
        EXPECT_EQ(ligne(fin, 13), c.dite);
        EXPECT_EQ(ligne(fin, 15), c.liste);
        for (int y = 1; y <= 25; ++y) {
            EXPECT_EQ(ligne(fin, y).find("aucune erreur"), std::string::npos) << ligne(fin, y);
            EXPECT_EQ(ligne(fin, y).find(" 0 ligne"), std::string::npos) << ligne(fin, y);
        }
        ASSERT_EQ(etat.journal.en_attente.size(), static_cast<std::size_t>(c.objets));
        EXPECT_EQ(etat.journal.en_attente[0].designation, "tesson");
        EXPECT_EQ(etat.journal.err_en_attente, err_incertain);
    }
    plein = true;
}

// More messages than the rows a panel had: none is dropped, the most serious
// comes first, and every one starts in the same column.
TEST_F(JournalReleve, AucunMessageNEstPerdu) {
    demarrer();
    clavier.touches({touche::f1}).taper("C\r-3\r");  // D1 below: its label names two squares
    clavier.touches({touche::f2}).taper("0\r4\r").touches({'x'});
    clavier.touches({touche::f3});
    un_objet(touche::entree);
    un_objet(touche::echap);
    lancer();
    ecrire(chemin + ".tmp", "");
    remplacer(chemin + ".tmp", chemin);          // an older copy: both finds lost
    ecrire(chemin_journal, "nom;quantite\r\n");  // and no journal
    clavier.vues.clear();
    clavier.touches({touche::f3});
    un_objet(touche::echap, std::string(201, 'd').c_str());
    lancer();
    const ecran e = panneaux().at(0);
    EXPECT_EQ(ligne(e, 15, 1, 4), "D1 :");
    const std::vector<std::pair<int, std::string>> attendu = {
        {24, "Pas au journal : ESSAI.CSV n'en est pas un (intact)"},
        {12, "Absents d'ESSAI.QRD : D1 n° 1, D1 n° 2 (numéros non redonnés)"},
        {13, "ESSAI.QRD remplacé, rouvert : objet enregistré."},
        {16, "Désignation coupée à 200 caractères"},
    };
    for (const auto& [l, texte] : attendu) {
        EXPECT_EQ(ligne(e, l, 1, l == 24 ? 58 : 80), texte);
        EXPECT_NE(e.at(1, l).car, ' ') << l;
    }
}

}  // namespace

// ESSAI.QRD or ESSAI.CSV deleted (or marked for deletion, as Windows
// does) or replaced after the last find: the quit says which file, which of
// this run's finds went with it and what still holds them, on its last
// screen and for standard error; nothing is written to either file.
TEST_F(JournalReleve, EnQuittantUnFichierPartiAvecLesObjetsDeLaSeanceEstDit) {
    const std::string d5_2 = "  2,\t 50,\t  0,\t    D5\r\n";
    std::string journal_coupe;  // what a case left of the journal
    const struct {
        const char* nom;
        std::function<void()> faire;
        std::vector<std::string> ecran;  // rows 13, 15, 21 and 22 of the last screen, empty for none
        const char* fiches_apres;        // ESSAI.QRD once quit
        const char* journal_apres;       // nullptr: as the run left it; "(coupé)": as the case left it
    } cas[] = {
        {"supprime",
         [&] { std::filesystem::remove(chemin); },
         {"    ESSAI.QRD a été supprimé : 2 objets de cette séance sont partis avec lui :",
          "    D5 n° 1, D5 n° 2", "    ESSAI.CSV les tient encore.",
          "    Au prochain démarrage, la touche R les rétablit dans ESSAI.QRD."},
         "(absent)",
         nullptr},
        {"marque_pour_suppression",
         [&] { marque.emplace(chemin); },
         {"    ESSAI.QRD a été supprimé : 2 objets de cette séance sont partis avec lui :",
          "    D5 n° 1, D5 n° 2", "    ESSAI.CSV les tient encore.",
          "    Au prochain démarrage, la touche R les rétablit dans ESSAI.QRD."},
         nullptr,
         nullptr},
        {"copie_ancienne",
         [&] { remplacer(chemin + ".copie", chemin); },
         {"    ESSAI.QRD a été remplacé : 1 objet de cette séance n'y est plus :", "    D5 n° 2",
          "    ESSAI.CSV le tient encore.",
          "    Au prochain démarrage, la touche R le rétablit dans ESSAI.QRD."},
         "  1,\t 50,\t  0,\t    D5\r\n",
         nullptr},
        {"copie_entiere",
         [&] {
             ecrire(chemin + ".copie", lire(chemin));
             remplacer(chemin + ".copie", chemin);
         },
         {},
         "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n",
         nullptr},
        {"journal_supprime",
         [&] { std::filesystem::remove(chemin_journal); },
         {"    ESSAI.CSV a été supprimé : 2 lignes de cette séance sont parties avec lui :",
          "    D5 n° 1, D5 n° 2", "    ESSAI.QRD garde leurs objets, sans désignation ni mesures.", ""},
         "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n",
         "(absent)"},
        {"journal_marque",
         [&] { marque.emplace(chemin_journal); },
         {"    ESSAI.CSV a été supprimé : 2 lignes de cette séance sont parties avec lui :",
          "    D5 n° 1, D5 n° 2", "    ESSAI.QRD garde leurs objets, sans désignation ni mesures.", ""},
         "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n",
         "(absent)"},
        // Written over in place (cp keeps the file) or cut short, even mid-line.
        {"copie_ancienne_en_place",
         [&] { ecrire(chemin, d5_1); },
         {"    ESSAI.QRD a été raccourci : 1 objet de cette séance n'y est plus :", "    D5 n° 2",
          "    ESSAI.CSV le tient encore.",
          "    Au prochain démarrage, la touche R le rétablit dans ESSAI.QRD."},
         "  1,\t 50,\t  0,\t    D5\r\n",
         nullptr},
        {"autre_copie_plus_longue_en_place",
         [&] { ecrire(chemin, d5_1 + "  1,\t 50,\t  0,\t    D4\r\n  2,\t 50,\t  0,\t    D4\r\n"); },
         {"    ESSAI.QRD a été récrit sur place : 1 objet de cette séance n'y est plus :", "    D5 n° 2",
          "    ESSAI.CSV le tient encore.",
          "    Au prochain démarrage, la touche R le rétablit dans ESSAI.QRD."},
         nullptr,
         nullptr},
        {"vide",
         [&] { ecrire(chemin, ""); },
         {"    ESSAI.QRD a été raccourci : 2 objets de cette séance n'y sont plus :", "    D5 n° 1, D5 n° 2",
          "    ESSAI.CSV les tient encore.",
          "    Au prochain démarrage, la touche R les rétablit dans ESSAI.QRD."},
         "",
         nullptr},
        {"coupe_dans_une_ligne",
         [&] { ecrire(chemin, d5_1 + "  2,\t 50,\t"); },
         {"    ESSAI.QRD a été raccourci : 1 objet de cette séance n'y est plus :", "    D5 n° 2",
          "    ESSAI.CSV le tient encore.",
          "    Au prochain démarrage, la touche R le rétablit dans ESSAI.QRD."},
         "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t",
         nullptr},
        {"journal_vide",
         [&] { ecrire(chemin_journal, ""); },
         {"    ESSAI.CSV a été raccourci : 2 lignes de cette séance n'y sont plus :", "    D5 n° 1, D5 n° 2",
          "    ESSAI.QRD garde leurs objets, sans désignation ni mesures.", ""},
         "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n",
         ""},
        {"journal_coupe_dans_une_ligne",
         [&] {
             ecrire(chemin_journal,
                    journal_coupe = lire(chemin_journal).substr(0, lire(chemin_journal).find(",D5,2,") + 8));
         },
         {"    ESSAI.CSV a été raccourci : 1 ligne de cette séance n'y est plus :", "    D5 n° 2",
          "    ESSAI.QRD garde son objet, sans désignation ni mesures.", ""},
         "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n",
         "(coupé)"},
        {"journal_copie_ancienne_en_place",
         [&] {
             ecrire(chemin_journal,
                    journal_coupe = lire(chemin_journal).substr(0, lire(chemin_journal).find(",D5,2,") - 25));
         },
         {"    ESSAI.CSV a été raccourci : 1 ligne de cette séance n'y est plus :", "    D5 n° 2",
          "    ESSAI.QRD garde son objet, sans désignation ni mesures.", ""},
         "  1,\t 50,\t  0,\t    D5\r\n  2,\t 50,\t  0,\t    D5\r\n",
         "(coupé)"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
#ifdef _WIN32
        // Wine keeps an open file's name, and never marks it.
        if (std::string(c.nom).ends_with("supprime")) continue;
#endif
        TearDown();
        SetUp();
        etat = etat_releve{};
        clavier.vues.clear();
        demarrer();
        origine_et_base();
        clavier.touches({touche::f3});
        un_objet(touche::entree);
        un_objet(touche::echap);
        clavier.au_premier_panneau = [&] { ecrire(chemin + ".copie", lire(chemin)); };
        lancer();
        const std::string journal = lire(chemin_journal);
        ASSERT_EQ(lire(chemin), d5_1 + d5_2);
        clavier.au_menu = c.faire;
        clavier.vues.clear();
        clavier.touches({touche::shift_f10, 'x'});
        EXPECT_EQ(lancer(), 0);
        marque.reset();
        if (c.ecran.empty()) {
            EXPECT_TRUE(etat.a_dire_en_sortie.empty());
            EXPECT_EQ(clavier.vues.size(), 1u) << ligne(clavier.vues.back(), 13);  // the menu only
        } else {
            ASSERT_EQ(clavier.vues.size(), 2u);
            const ecran& fin = clavier.vues.back();
            EXPECT_EQ(ligne(fin, 13), c.ecran[0]);
            EXPECT_EQ(fin.at(5, 13).attr, 0x1C);
            EXPECT_EQ(ligne(fin, 15), c.ecran[1]);
            EXPECT_EQ(ligne(fin, 21), c.ecran[2]);
            EXPECT_EQ(ligne(fin, 22), c.ecran[3]);
            EXPECT_EQ(ligne(fin, 25), "    Une touche pour quitter");
            // The same words for standard error, the list whole.
            ASSERT_EQ(etat.a_dire_en_sortie.size(), 1u);
            std::string attendu = c.ecran[0].substr(4) + " " + c.ecran[1].substr(4) + ".";
            for (int i : {2, 3})
                if (!c.ecran[i].empty()) attendu += " " + c.ecran[i].substr(4);
            EXPECT_EQ(etat.a_dire_en_sortie[0], attendu);
        }
        fermer_fiches(fic);
        fermer_journal(etat.journal);
        // Nothing written back without the start-up screen's key.
        if (c.fiches_apres != nullptr) {
            EXPECT_EQ(lire(chemin), c.fiches_apres);
        }
        const std::string journal_apres = c.journal_apres == nullptr      ? journal
                                          : c.journal_apres == "(coupé)"s ? journal_coupe
                                                                          : c.journal_apres;
        EXPECT_EQ(lire(chemin_journal), journal_apres);
    }
}

// The journal cut short during the run, inside the second find's line: the
// next find writes that line again whole, under its id, says so on its
// panel, and the quit has nothing left to say.
TEST_F(JournalReleve, UnJournalCoupeEnCoursDeSeanceRecoitLaLigneEntiere) {
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::entree);
    un_objet(touche::echap);
    lancer();
    const std::string journal = lire(chemin_journal);
    const std::size_t d5_2 = journal.find(",D5,2,") - 25;
    const std::string ligne_d5_2 = journal.substr(d5_2);
    clavier.au_menu = [&] { ecrire(chemin_journal, journal.substr(0, d5_2 + 50)); };
    clavier.vues.clear();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    clavier.touches({touche::shift_f10});
    EXPECT_EQ(lancer(), 0);
    EXPECT_EQ(ligne(panneaux().at(0), 24, 1, 58), "Perdue par ESSAI.CSV, récrite : D5 n° 2");
    const std::string apres = lire(chemin_journal);
    EXPECT_EQ(apres.substr(0, d5_2 + 50 + 2 + ligne_d5_2.size()),
              journal.substr(0, d5_2 + 50) + "\r\n" + ligne_d5_2);
    EXPECT_NE(apres.find(",D5,3,"), std::string::npos);
    EXPECT_TRUE(etat.a_dire_en_sortie.empty());
}

// A count of lost lines too long for the quit screen's row: the row says it
// in fewer words, standard error in full.
TEST_F(JournalReleve, EnQuittantUnLongTitreDePerteTientSurSaLigne) {
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap);
    lancer();
    for (std::int16_t n = 2; n <= 1002; ++n) {
        fiche f;
        std::snprintf(f.carre, sizeof f.carre, "E4");
        f.numero = n;
        fic.ecrites.push_back(f);
    }
    clavier.au_menu = [&] { std::filesystem::remove(chemin_journal); };
    clavier.vues.clear();
    clavier.touches({touche::shift_f10, 'x'});
    EXPECT_EQ(lancer(), 0);
#ifndef _WIN32  // Wine keeps an open file's name
    const ecran& fin = clavier.vues.back();
    EXPECT_EQ(ligne(fin, 13), "    ESSAI.CSV a été supprimé : 1002 lignes sont parties avec lui :");
    EXPECT_EQ(ligne(fin, 14), "");
    ASSERT_EQ(etat.a_dire_en_sortie.size(), 1u);
    EXPECT_EQ(etat.a_dire_en_sortie[0].rfind(
                  "ESSAI.CSV a été supprimé : 1002 lignes de cette séance sont parties", 0),
              0u);
#endif
}

// What the quit says of a replaced ESSAI.QRD is what the next start offers.
TEST_F(JournalReleve, LeProchainDemarrageOffreCeQueLaSortieADit) {
    demarrer();
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::entree);
    un_objet(touche::echap);
    clavier.au_premier_panneau = [&] { ecrire(chemin + ".copie", lire(chemin)); };
    lancer();
    remplacer(chemin + ".copie", chemin);
    clavier.touches({touche::shift_f10, 'x'});
    EXPECT_EQ(lancer(), 0);
    fermer_fiches(fic);
    fermer_journal(etat.journal);

    etat = etat_releve{};
    clavier.vues.clear();
    demarrer();
    clavier.touches({'r', touche::entree, touche::shift_f10});
    EXPECT_EQ(lancer(), 0);
    EXPECT_EQ(ligne(clavier.vues.at(0), 13), "    1 objet d'ESSAI.CSV manque à ESSAI.QRD :");
    EXPECT_EQ(ligne(clavier.vues.at(0), 15), "    D5 n° 2");
    EXPECT_EQ(lire(chemin), d5_1 + "  2,\t 50,\t  0,\t    D5\r\n");
}

namespace {

// The journal D5 n° 1 to 3 as the recorder wrote it, and as a French
// spreadsheet saves it again.
const std::string journal_d5 = entete_journal_sans_contexte + "\r\n"s +
                               "2026-06-22T12:00:01+00:00,D5,1,50,0,éclat,C,3,0,4,2.5,3,3.500,4.000,a1\r\n"
                               "2026-06-22T12:00:02+00:00,D5,2,50,0,'=x,C,3,0,4,2.5,3,3.500,4.000,a2\r\n"
                               "2026-06-22T12:00:03+00:00,D5,3,50,0,os,C,3,0,4,2.5,3,3.500,4.000,a3\r\n";
const std::string journal_d5_tableur = std::regex_replace(journal_d5, std::regex(","), ";");

}  // namespace

// A journal a spreadsheet saved with « ; », beside an older ESSAI.QRD: the
// start-up says what the spreadsheet did and offers T; left so, the next
// find gets a number the journal does not hold, and its line is kept, said
// on the panel; back at the menu T brings the journal back to its form, the
// spreadsheet's file kept whole, and writes the kept line.
TEST_F(JournalReleve, UnJournalEnregistreParUnTableurEstDitEtRemisEnFormeSurT) {
    ecrire(chemin_journal, journal_d5_tableur);
    ecrire(chemin, d5_1);
    demarrer();
    clavier.touches({touche::entree, touche::entree});  // left as it is; D5 2 and 3 not put back
    origine_et_base();
    clavier.touches({touche::f3});
    un_objet(touche::echap, "tesson");
    clavier.touches({'t', touche::entree});
    lancer();
    const ecran& debut = clavier.vues.at(0);
    EXPECT_EQ(ligne(debut, 13), "    ESSAI.CSV a été enregistré par un tableur, dans sa forme à lui.");
    EXPECT_EQ(ligne(debut, 15), "    Ce qu'il a changé : « ; » entre les champs. Ses numéros ne sont pas");
    EXPECT_EQ(ligne(debut, 21), "    Sur T, le fichier du tableur est gardé tel quel : ESSAI.tableur.CSV.");
    EXPECT_EQ(ligne(debut, 25), "    [T] - Remettre le journal en forme / Autre touche : menu");

    const ecran p = panneaux().at(0);
    EXPECT_EQ(ligne(p, 20, 10, 31), "Numéro : 4");
    EXPECT_EQ(ligne(p, 24, 1, 58), "Ligne gardée, tableur : « ; » entre les champs");

    const ecran& remis = clavier.vues.at(clavier.vues.size() - 2);  // before the menu
    EXPECT_EQ(ligne(remis, 23), "    Remis en forme. Le fichier du tableur est gardé : ESSAI.tableur.CSV.");
    EXPECT_EQ(ligne(remis, 24), "    1 ligne gardée écrite dans ESSAI.CSV.");
    EXPECT_EQ(lire(dossier + "/ESSAI.tableur.CSV"), journal_d5_tableur);
    const std::string j = lire(chemin_journal);
    ASSERT_EQ(j.substr(0, journal_d5.size()), journal_d5);
    EXPECT_NE(j.find(",D5,4,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,", journal_d5.size()), std::string::npos)
        << j;
    EXPECT_TRUE(etat.journal.en_attente.empty());
    EXPECT_EQ(lire(chemin), d5_1 + "  4,\t 50,\t  0,\t    D5\r\n");
}
