// A find's changes in the journal: what each writes, and which one stands.
#include "journal/retouche.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fichiers_test.h"

namespace {

// Each test gets its own temporary folder with an opened card file and a journal of two finds, so
// what one test writes never reaches another.
class Changements : public testing::Test {
protected:
    void SetUp() override {
        dossier = dossier_temporaire("zelmorin-changements-");
        ASSERT_FALSE(dossier.empty());
        chemin_fiches = dossier + "/ESSAI.QRD";
        chemin_journal = dossier + "/ESSAI.CSV";
        ASSERT_EQ(ouvrir_fiches(fic, chemin_fiches.c_str()), 0);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test reads it. The E4 row is a second find that a search for D5 number
        // 2 must leave out.
        std::ofstream(chemin_journal, std::ios::binary)
            << entete_journal << "\r\n"
            << "2026-06-22T14:05:09+02:00,D5,2,50,0,=tesson,C,3,0,4,2.5,3,3.500,4.000,"
               "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f,1042,,JD,,,,\r\n"
            << "2026-06-22T14:07:00+02:00,E4,1,5,5,os,C,3,0,4,2.5,3,3.500,4.000,"
               "1a2b3c4d-1b2c-4d3e-8f40-5a6b7c8d9e0f,,,,,,,\r\n";
    }
    void TearDown() override {
        // Closed before the folder goes, because some systems refuse to delete a file that is
        // still open.
        fermer_fiches(fic);
        std::filesystem::remove_all(dossier);
    }
    objet_retouche chercher(const journal_terrain& j) {
        objet_retouche o;
        bool trouve = false;
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
        // After a failure the object still comes back, so callers check the size of lignes before
        // indexing it.
        EXPECT_EQ(chercher_objet(fic, j, "D5", 2, o, trouve), 0);
        EXPECT_TRUE(trouve);
        return o;
    }
    std::string dossier, chemin_fiches, chemin_journal;
    fichier_fiches fic;
};

// Two programs change the same find: both lines are kept, under its id,
// the later one stands; what is read back is what was typed.
TEST_F(Changements, DeuxProgrammesEcriventLeurChangementLeDernierLEmporte) {
    // Two separate journal objects on one path play the two programs.
    journal_terrain a, b;
    a.nom = b.nom = chemin_journal.c_str();
    const objet_retouche avant = chercher(a);
    ASSERT_EQ(avant.lignes.size(), 1u);
    EXPECT_EQ(avant.actuelle.champs[col_designation], "=tesson");  // its guard taken off
    EXPECT_FALSE(avant.retire());

    // Starting from the current line carries over the id and the measurements; only the fields set
    // below differ.
    objet_journal corrige = objet_de(avant.actuelle);
    corrige.horodatage = 1941789600;
    corrige.designation = "tesson peint";
    corrige.etat = etat_corrige;
    corrige.par = "MB";
    EXPECT_EQ(ecrire_changement(a, corrige).err, 0);
    // Built from avant, not from corrige, like a program that has not seen the correction.
    objet_journal retire = objet_de(avant.actuelle);
    // One second after the correction and also written after it, so time and file position give
    // the same order.
    retire.horodatage = 1941789601;
    retire.etat = etat_retire;
    retire.motif = "=doublon";
    retire.par = "JD";
    EXPECT_EQ(ecrire_changement(b, retire).err, 0);

    // Read through a, though b wrote last: 1 original line plus 2 changes makes 3.
    const objet_retouche apres = chercher(a);
    ASSERT_EQ(apres.lignes.size(), 3u);
    EXPECT_EQ(apres.lignes[1].champs[col_designation], "tesson peint");
    EXPECT_TRUE(apres.retire());
    EXPECT_EQ(apres.actuelle.champs[col_motif], "=doublon");
    EXPECT_EQ(apres.actuelle.champs[col_id], "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f");
    // The retiring line still holds the measurements copied from avant.
    EXPECT_TRUE(apres.actuelle.mesuree());
    fermer_journal(a);
    fermer_journal(b);
}

// A journal a spreadsheet saved with decimal commas gives the same
// measurements.
TEST_F(Changements, LesMesuresDUnJournalEnregistreParUnTableur) {
    // Opening the stream this way truncates the journal from SetUp, leaving one find with
    // semicolons between fields.
    std::ofstream(chemin_journal, std::ios::binary)
        << "horodatage;carre;numero;x;y;designation;lettre_origine;chiffre_origine;point_depart;point_fin;"
           "diagonale;branche;est;nord;id;us;decapage;fouilleur;profondeur;etat;motif;par\r\n"
           "2026-06-22T14:05:09+02:00;D5;2;50;0;tesson;C;3;0,5;4,5;2,5;3;3,500;4,000;"
           "0f0e4c5a-1b2c-4d3e-8f40-5a6b7c8d9e0f;;;;0,42;;;\r\n";
    journal_terrain j;
    j.nom = chemin_journal.c_str();
    const objet_journal o = objet_de(chercher(j).actuelle);
    EXPECT_EQ(o.point_depart, 0.5);
    EXPECT_EQ(o.point_fin, 4.5);
    EXPECT_EQ(o.diagonale, 2.5);
    // The text is 3,500: the comma is a decimal mark, so 3.5 and not 3500.
    EXPECT_EQ(o.est, 3.5);
    // 0.42 has no exact binary form, so this equality needs the parsed text to round to the same
    // double as the literal.
    EXPECT_EQ(o.profondeur, 0.42);
}

}  // namespace
