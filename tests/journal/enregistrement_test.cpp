// Recording a find in both files, driven as the dialogue drives it: the
// wait for a lock and the outcome go through the typed interface only.
#include "journal/enregistrement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fichiers_test.h"

namespace {

class Enregistrement : public testing::Test {
protected:
    void SetUp() override {
        dossier = dossier_temporaire("zelmorin-enregistrement-");
        ASSERT_FALSE(dossier.empty());
        chemin_fiches = dossier + "/ESSAI.QRD";
        chemin_journal = dossier + "/ESSAI.CSV";
        ASSERT_EQ(ouvrir_fiches(fic, chemin_fiches.c_str()), 0);
        j.nom = chemin_journal.c_str();
        ASSERT_EQ(calcul_carre(alphabet_grille, 'C', 3, 4, 2.5, 3, r), refus_carre::aucun);
        o.horodatage = 1941789600;
        o.designation = "tesson";
        o.lettre_origine = "C";
        o.chiffre_origine = 3;
        o.point_fin = 4;
        o.diagonale = 2.5;
        o.branche = 3;
    }
    void TearDown() override {
        systeme::fermer(autre);
        fermer_fiches(fic);
        fermer_journal(j);
        std::error_code ec;
        std::filesystem::remove_all(dossier, ec);
    }
    objet_enregistre enregistrer() { return enregistrer_objet(fic, j, r, o, alphabet_grille, 'C', a); }
    static std::string lire(const std::string& nom) {
        std::ifstream f(nom, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string dossier, chemin_fiches, chemin_journal;
    fichier_fiches fic;
    journal_terrain j;
    resultat_carre r{};
    objet_journal o{};
    attente_objet a;
    systeme::fichier autre;
};

// Another program holds a file's lock before the record is written (the
// record file's, or the journal's while it is brought level): the wait is
// said once, with the file it waits for, and giving up records nothing.
TEST_F(Enregistrement, UneAttenteSeDitUneFoisPuisLOperateurAbandonne) {
    for (const char* nom : {"ESSAI.QRD", "ESSAI.CSV"}) {
        SCOPED_TRACE(nom);
        TearDown();
        SetUp();
        const std::string journal = entete_journal + std::string("\r\n");
        std::ofstream(chemin_journal, std::ios::binary) << journal;
        bool cree = false;
        ASSERT_EQ(systeme::ouvrir((dossier + "/" + nom).c_str(), systeme::ouverture::existant, autre, cree),
                  0);
        ASSERT_EQ(systeme::verrouiller(autre, systeme::verrou::exclusif, false), 0);
        std::vector<std::string> dit;
        a.dire_attente = [&](const char* n, bool ecrite) {
            dit.push_back(std::string(n) + (ecrite ? " après la fiche" : " avant la fiche"));
        };
        a.abandonne = [&](int) { return !dit.empty(); };
        a.fin_d_attente = [&](bool dite) { dit.push_back(dite ? "fin dite" : "fin non dite"); };
        bool numero = false;
        a.numero_pris = [&](std::int16_t) { numero = true; };
        const objet_enregistre e = enregistrer();
        EXPECT_EQ(dit, (std::vector<std::string>{std::string(nom) + " avant la fiche", "fin dite"}));
        EXPECT_EQ(e.bilan.sort, sort_fiche::non_enregistree);
        EXPECT_EQ(e.bilan.err, err_abandon);
        EXPECT_FALSE(numero);
        EXPECT_FALSE(e.journalise);
        EXPECT_TRUE(j.en_attente.empty());
        EXPECT_EQ(lire(chemin_fiches), "");
        EXPECT_EQ(lire(chemin_journal), journal);
    }
}

// A line the disk refuses is kept with its reason, and written first, whole,
// with the next find once the disk takes it; the record's word comes before
// the journal's sync.
TEST_F(Enregistrement, UneLigneRefuseeEstGardeeAvecSaRaisonPuisEcriteAvantLaSuivante) {
    static bool plein = true;
    static const appels_fichier disque = {
        [](const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) -> int {
            return plein ? ENOSPC : appels_systeme.ajouter(f, octets, n, ecrit);
        },
        appels_systeme.synchroniser, appels_systeme.tronquer};
    j.appels = &disque;
    bool fiche_dite = false;
    a.fiche_faite = [&](const objet_enregistre& e) {
        fiche_dite = true;
        EXPECT_EQ(e.bilan.sort, sort_fiche::enregistree);
    };
    objet_enregistre e = enregistrer();
    EXPECT_TRUE(fiche_dite);
    EXPECT_EQ(e.err_journal, ENOSPC);
    EXPECT_TRUE(e.gardee);
    EXPECT_EQ(j.err_en_attente, ENOSPC);

    plein = false;
    o.designation = "os";
    e = enregistrer();
    EXPECT_EQ(e.err_journal, 0);
    EXPECT_EQ(e.attente_ecrites, 1u);
    EXPECT_FALSE(e.gardee);
    EXPECT_TRUE(j.en_attente.empty());
    const std::string journal = lire(chemin_journal);
    const std::size_t tesson = journal.find(",D5,1,50,0,tesson,");
    EXPECT_NE(tesson, std::string::npos) << journal;
    EXPECT_GT(journal.find(",D5,2,50,0,os,"), tesson) << journal;
    plein = true;
}

}  // namespace
