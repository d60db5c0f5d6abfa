// Start-up refusals of the real program: each exits with its own status,
// says why in French on whole words, and leaves no ESSAI.QRD it created.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/outils.h"

namespace {

namespace fs = std::filesystem;
using e2e::lancement;
using e2e::terminal_virtuel;

class Demarrage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modele = (fs::temp_directory_path() / "zelmorin-demarrage-XXXXXX").string();
        ASSERT_NE(mkdtemp(modele.data()), nullptr);
        dossier = modele;
    }
    void TearDown() override { fs::remove_all(dossier); }

    // Runs the program to its end; its exit status.
    int lancer(const std::string& term, std::string& ecran) {
        lancement l;
        l.programme = ZELMORIN_PROGRAMME;
        l.dossier = dossier;
        l.term = term;
        terminal_virtuel t(l);
        EXPECT_TRUE(t.attendre_fin()) << t.tout();
        ecran = t.tout();
        EXPECT_FALSE(t.ecran_alterne());
        return WIFEXITED(t.statut()) ? WEXITSTATUS(t.statut()) : -1;
    }

    std::string qrd() const { return dossier + "/ESSAI.QRD"; }
    std::string dossier;
};

TEST_F(Demarrage, TerminalInconnuOuInutilisableSansCreerLeFichier) {
    struct {
        const char* term;
        const char* message;
    } const cas[] = {
        {"dumb", "terminal inutilisable (TERM=dumb)"},
        {"vt52", "terminal inutilisable (TERM=vt52)"},
        {"xtemr-256color", "terminal inconnu (TERM=xtemr-256color)"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.term);
        std::string ecran;
        EXPECT_EQ(lancer(c.term, ecran), 3);
        EXPECT_NE(ecran.find(c.message), std::string::npos) << ecran;
        EXPECT_FALSE(fs::exists(qrd()));
    }
}

// Whatever is at the name must be a regular file: nothing is written to a
// FIFO or a device, even through a symbolic link.
TEST_F(Demarrage, FichierQuiNEstPasUnFichierOrdinaire) {
    const std::string tube = dossier + "/tube";
    ASSERT_EQ(mkfifo(tube.c_str(), 0600), 0);
    struct {
        const char* nom;
        const char* cible;  // nullptr: a FIFO at the name itself
        const char* raison;
    } const cas[] = {
        {"tube", nullptr, "pas un fichier ordinaire."},
        {"lien_vers_un_tube", "tube", "pas un fichier ordinaire."},
        {"lien_vers_un_peripherique", "/dev/null", "pas un fichier ordinaire."},
        {"repertoire", "", "répertoire."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.cible == nullptr) {
            ASSERT_EQ(mkfifo(qrd().c_str(), 0600), 0);
        } else if (*c.cible == '\0') {
            ASSERT_EQ(mkdir(qrd().c_str(), 0700), 0);
        } else {
            ASSERT_EQ(symlink(c.cible, qrd().c_str()), 0);
        }
        std::string ecran;
        EXPECT_EQ(lancer("xterm-256color", ecran), 1);
        EXPECT_NE(ecran.find(c.raison), std::string::npos) << ecran;
        fs::remove(qrd());
    }
}

// A message longer than a row is broken between words, not by the terminal.
TEST(Messages, CoupesEntreLesMots) {
    lancement l;
    l.programme = ZELMORIN_PROGRAMME;
    l.term = "xterm-256color";
    std::string dossier = (fs::temp_directory_path() / "zelmorin-demarrage-XXXXXX").string();
    ASSERT_NE(mkdtemp(dossier.data()), nullptr);
    ASSERT_EQ(mkdir((dossier + "/ESSAI.QRD").c_str(), 0700), 0);
    l.dossier = dossier;
    {
        terminal_virtuel t(l);
        ASSERT_TRUE(t.attendre_fin()) << t.tout();
        EXPECT_NE(t.ligne(1).find("zelmorin : impossible d'ouvrir le fichier des objets « ESSAI.QRD » :"),
                  std::string::npos)
            << t.tout();
        EXPECT_EQ(t.ligne(2).rfind("répertoire.", 0), 0u) << t.tout();
    }
    fs::remove_all(dossier);
}

}  // namespace
