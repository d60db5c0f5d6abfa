#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "loop/loop.h"

namespace {

using namespace console;

class JournalReleve : public ::testing::Test {
protected:
    void SetUp() override {
        char modele[] = "/tmp/zelmorin-journal-releve-XXXXXX";
        ASSERT_NE(mkdtemp(modele), nullptr);
        dossier = modele;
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
        std::system(("rm -rf " + dossier).c_str());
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
    std::string dossier, chemin, chemin_journal;
    fichier_fiches fic;
    etat_releve etat;
    script clavier;
};

TEST_F(JournalReleve, Vue) {
    std::ofstream(chemin + ".tmp", std::ios::binary) << "  6,\t 50,\t  0,\t    D5\r\n";
    std::rename((chemin + ".tmp").c_str(), chemin.c_str());
    origine_et_base();
    clavier.touches({touche::f3}).taper("2.5\r3\rtesson\r").touches({touche::echap});
    lancer();
    const ecran& e = clavier.vues.at(clavier.vues.size() - 2);
    for (int y = 1; y <= 25; ++y) std::printf("%2d|%s|\n", y, texte(e, y).c_str());
}

}  // namespace
