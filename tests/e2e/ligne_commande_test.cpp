// The real program's command line in a pseudo-terminal: what it prints
// without taking the terminal, and the season's directory given with -C.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/outils.h"

namespace {

namespace fs = std::filesystem;
using e2e::lancement;
using e2e::terminal_virtuel;

// Gives each test its own temporary directory holding an empty `campagne`, and starts the program
// from there, so that relative names such as `campagne` or `absent` resolve inside it and runs
// never see each other's files.
class LigneCommande : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X in place, so this must be a writable
        // array, not a pointer to a literal.
        char modele[] = "/tmp/zelmorin-options-XXXXXX";
        ASSERT_NE(mkdtemp(modele), nullptr);
        dossier = modele;
        fs::create_directory(dossier / "campagne");
    }
    // Runs even when an assertion ended the test early, so the directory does not outlive a
    // failure.
    void TearDown() override { fs::remove_all(dossier); }

    lancement zelmorin(std::vector<std::string> arguments) const {
        lancement l;
        l.programme = ZELMORIN_PROGRAMME;
        l.arguments = std::move(arguments);
        l.dossier = dossier;
        // Put on the main screen before the program starts; finding it again on row 1 shows the
        // screen was neither cleared nor scrolled away.
        l.avant = std::string(e2e::marqueur) + "\r\n";
        return l;
    }

    fs::path dossier;
};

// Each ends at once with its text on the main screen as it was, and
// creates no record file. The export reads the journal of the -C directory.
TEST_F(LigneCommande, SansPrendreLeTerminal) {
    {
        // The inner block closes the stream, so the whole journal is on disk before the first
        // program starts.
        std::ofstream journal(dossier / "campagne" / "ESSAI.CSV", std::ios::binary);
        // Written only under `campagne`: `-C campagne export` finds the D5 row and exits 0, while
        // `export` alone looks in the parent directory and exits 1.
        journal << "horodatage,carre,numero,x,y,designation,lettre_origine,chiffre_origine,point_depart,"
                   "point_fin,diagonale,branche,est,nord\r\n"
                   "2026-05-12T09:00:00+02:00,D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000\r\n";
    }
    // Status 2 goes with a command line that is refused, 1 with a directory or journal that cannot
    // be used.
    const struct {
        std::vector<std::string> arguments;
        int statut;
        std::vector<std::string> textes;
    } cas[] = {
        {{"--help"},
         0,
         {"Usage : zelmorin [-C DOSSIER]", "-C, --directory=DOSSIER", "export [OPTION]... [JOURNAL]..."}},
        {{"-V"}, 0, {"zelmorin 2.00"}},
        {{"--help"}, 0, {"--first-number=N     numéroter N (et non 1) le premier objet d'un carré"}},
        {{"--first-number=5,5"},
         2,
         {"« --first-number » demande un numéro entier, sans virgule :", "« 5,5 »."}},
        {{"--first-number=40000"}, 2, {"va de 1 à 32767, pas « 40000 »"}},
        {{"--bavard"}, 2, {"zelmorin : option inconnue « --bavard ».", "Usage : zelmorin [-C DOSSIER]"}},
        {{"-C"}, 2, {"l'option « -C » demande un nom de dossier", "Usage : zelmorin"}},
        {{"ESSAI.QRD"}, 2, {"argument inattendu « ESSAI.QRD »"}},
        {{"-C", "absent"}, 1, {"impossible d'entrer dans le dossier « absent » : il n'existe pas."}},
        {{"-C", "campagne", "-C", "absent"}, 1, {"« absent » : il n'existe pas."}},
        {{"-C", "campagne", "export", "--format=csv"}, 0, {",D5,1,50,0,tesson,C,3,"}},
        {{"-C", "absent", "export"}, 1, {"« absent » : il n'existe pas."}},
        {{"export", "--format=csv"}, 1, {"zelmorin export : impossible de lire le journal « ESSAI.CSV »"}},
    };
    for (const auto& c : cas) {
        // front() needs at least one argument in each case.
        SCOPED_TRACE(c.arguments.front());
        terminal_virtuel t(zelmorin(c.arguments));
        ASSERT_TRUE(t.attendre_fin()) << t.tout();
        // The exit status means something only after a normal exit; death by a signal fails here
        // too.
        EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == c.statut) << t.statut();
        for (const auto& texte : c.textes) EXPECT_TRUE(t.contient(texte)) << texte << "\n" << t.tout();
        EXPECT_NE(t.ligne(1).find(e2e::marqueur), std::string::npos) << t.tout();
        EXPECT_FALSE(t.ecran_alterne());
        EXPECT_TRUE(t.curseur_visible());
        // Both places are checked, since -C moves where the record file would go. The cases share
        // one directory, so a file left by an earlier case fails the later ones too.
        EXPECT_FALSE(fs::exists(dossier / "ESSAI.QRD"));
        EXPECT_FALSE(fs::exists(dossier / "campagne" / "ESSAI.QRD"));
    }
}

TEST_F(LigneCommande, LeDossierDeLaCampagne) {
    terminal_virtuel t(zelmorin({"-C", "campagne"}));
    // The key is sent only once the menu shows, when the program is ready to take it.
    ASSERT_TRUE(t.attendre_texte("Auteur : VASKORIN")) << t.tout();
    t.envoyer("\x1b[21;2~");  // Shift+F10
    ASSERT_TRUE(t.attendre_fin()) << t.tout();
    EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 0) << t.statut();
    // Opening the menu and quitting is enough to create the record file, with no find entered.
    EXPECT_TRUE(fs::exists(dossier / "campagne" / "ESSAI.QRD"));
    EXPECT_FALSE(fs::exists(dossier / "ESSAI.QRD"));
}

}  // namespace
