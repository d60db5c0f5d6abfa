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

// What the disk does to the journal's writes: each one refused at once
// (plein), or, once given back, taken, or half written then refused
// (ENOSPC) and, when uncertain, not cut back.
enum class disque { rendu, court_puis_plein, incertain };
disque panne = disque::rendu;
bool plein = false;
bool moitie_ecrite = false;

const appels_fichier disque_en_panne = {
    [](const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) -> int {
        ecrit = 0;
        if (plein) return ENOSPC;
        if (panne == disque::rendu) return appels_systeme.ajouter(f, octets, n, ecrit);
        moitie_ecrite = !moitie_ecrite;
        return moitie_ecrite ? appels_systeme.ajouter(f, octets, n / 2, ecrit) : ENOSPC;
    },
    appels_systeme.synchroniser,
    [](const systeme::fichier& f, std::uint64_t taille) -> int {
        return panne == disque::incertain ? EROFS : appels_systeme.tronquer(f, taille);
    }};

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

// The find's time is when its record is written, after the wait for the
// lock, not when its values were typed.
TEST_F(Enregistrement, LHeureDeLObjetEstCelleDeSaFiche) {
    static std::time_t maintenant = 1941789600;  // 2031-07-14 10:00 UTC
    const auto horloge_systeme = systeme::horloge;
    systeme::horloge = [] { return maintenant; };
    bool cree = false;
    ASSERT_EQ(systeme::ouvrir(chemin_fiches.c_str(), systeme::ouverture::existant, autre, cree), 0);
    ASSERT_EQ(systeme::verrouiller(autre, systeme::verrou::exclusif, false), 0);
    a.abandonne = [&](int) {
        maintenant += 600;  // ten minutes on
        systeme::deverrouiller(autre);
        return false;
    };
    const objet_enregistre e = enregistrer();
    systeme::horloge = horloge_systeme;
    EXPECT_EQ(e.bilan.sort, sort_fiche::enregistree);
    const std::string journal = lire(chemin_journal);
    const std::string ligne = journal.substr(journal.find("\r\n") + 2);
    EXPECT_EQ(ligne.substr(0, ligne.find(',')), horodatage_local(1941789600 + 600)) << journal;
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

// Lines kept from earlier finds (none, one, two), then a disk that takes the
// next write, cuts it short, or leaves half of it there: the new find's line
// is never dropped, and only a line whose own write came back uncertain is
// said so. A kept line that may be in the file stays kept, and once the disk
// is given back every find has its line whole, in order, with the id it was
// first given.
TEST_F(Enregistrement, LesLignesGardeesNePerdentJamaisLaLigneDeLObjet) {
    for (const disque d : {disque::rendu, disque::court_puis_plein, disque::incertain}) {
        for (std::size_t gardees = 0; gardees <= 2; ++gardees) {
            SCOPED_TRACE(testing::Message()
                         << "disque " << static_cast<int>(d) << ", " << gardees << " gardées");
            TearDown();
            SetUp();
            const std::string entete = entete_journal + std::string("\r\n");
            std::ofstream(chemin_journal, std::ios::binary) << entete;
            j.appels = &disque_en_panne;
            panne = disque::rendu;
            moitie_ecrite = false;
            plein = true;
            std::vector<std::string> noms;
            for (std::size_t i = 0; i < gardees; ++i) {
                noms.push_back("g" + std::to_string(i + 1));
                o.designation = noms.back();
                ASSERT_TRUE(enregistrer().gardee);
            }
            plein = false;
            panne = d;
            noms.push_back("neuf");
            o.designation = noms.back();
            const objet_enregistre e = enregistrer();
            EXPECT_EQ(e.bilan.sort, sort_fiche::enregistree);
            EXPECT_TRUE(e.journalise);
            const bool propre = gardees == 0 && d == disque::incertain;  // its own write uncertain
            const int err = d == disque::rendu ? 0 : d == disque::incertain ? err_incertain : ENOSPC;
            EXPECT_EQ(e.err_journal, err);
            EXPECT_EQ(e.gardee, d != disque::rendu && !propre);
            EXPECT_EQ(e.attente_ecrites, d == disque::rendu ? gardees : 0u);
            EXPECT_EQ(j.en_attente.size(), d == disque::rendu || propre ? 0u : gardees + 1);
            EXPECT_EQ(j.err_en_attente, j.en_attente.empty() ? 0 : err);
            if (!j.en_attente.empty()) {
                EXPECT_EQ(j.en_attente.back().designation, "neuf");
            }
            if (d == disque::court_puis_plein) {
                EXPECT_EQ(lire(chemin_journal), entete);
            }
            if (propre) continue;

            std::vector<std::string> ids;
            for (const ligne_en_attente& l : j.en_attente) ids.push_back(l.id);
            panne = disque::rendu;
            noms.push_back("apres");
            o.designation = noms.back();
            const objet_enregistre suite = enregistrer();
            EXPECT_EQ(suite.err_journal, 0);
            EXPECT_EQ(suite.attente_ecrites, ids.size());
            EXPECT_TRUE(j.en_attente.empty());
            EXPECT_EQ(j.err_en_attente, 0);
            const std::string journal = lire(chemin_journal);
            std::size_t avant = 0;
            for (std::size_t i = 0; i < noms.size(); ++i) {
                SCOPED_TRACE(noms[i]);
                std::string entiere =
                    ",D5," + std::to_string(i + 1) + ",50,0," + noms[i] + ",C,3,0,4,2.5,3,3.500,4.000,";
                if (i < ids.size()) {
                    ASSERT_FALSE(ids[i].empty());
                    entiere += ids[i] + ",,,,,,,\r\n";
                }
                const std::size_t la = journal.find(entiere, avant);
                ASSERT_NE(la, std::string::npos) << journal;
                avant = la;
            }
        }
    }
}

// A kept line whose rewrite reached the file whole but could neither be
// synced nor taken back is written again with the same id: a copy known as
// the same find's, never a line lost.
TEST_F(Enregistrement, UneLigneGardeePeutEtreEcriteEstRecopieeSousLeMemeId) {
    static bool panne_sync = false;
    static const appels_fichier sans_sync = {
        [](const systeme::fichier& f, const void* octets, std::size_t n, std::size_t& ecrit) -> int {
            ecrit = 0;
            return plein ? ENOSPC : appels_systeme.ajouter(f, octets, n, ecrit);
        },
        [](const systeme::fichier& f) -> int { return panne_sync ? EIO : appels_systeme.synchroniser(f); },
        [](const systeme::fichier& f, std::uint64_t taille) -> int {
            return panne_sync ? EROFS : appels_systeme.tronquer(f, taille);
        }};
    j.appels = &sans_sync;
    plein = true;
    ASSERT_TRUE(enregistrer().gardee);
    const std::string id = j.en_attente.at(0).id;
    plein = false;
    panne_sync = true;
    o.designation = "os";
    objet_enregistre e = enregistrer();
    EXPECT_TRUE(e.gardee);
    EXPECT_EQ(e.err_journal, err_incertain);
    ASSERT_EQ(j.en_attente.size(), 2u);
    EXPECT_EQ(j.en_attente[0].id, id);
    panne_sync = false;
    e = enregistrer();
    EXPECT_EQ(e.attente_ecrites, 2u);
    const std::string journal = lire(chemin_journal);
    const std::string tesson = ",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000," + id + ",,,,,,,\r\n";
    const std::size_t premiere = journal.find(tesson);
    ASSERT_NE(premiere, std::string::npos) << journal;
    EXPECT_NE(journal.find(tesson, premiere + 1), std::string::npos) << journal;
    EXPECT_EQ(journal.find(",D5,1,50,0,,"), std::string::npos)
        << journal;  // never caught up without readings
    EXPECT_GT(journal.find(",D5,2,50,0,os,"), premiere) << journal;
    EXPECT_GT(journal.find(",D5,3,50,0,tesson,"), journal.find(",D5,2,50,0,os,")) << journal;
    plein = false;
}

}  // namespace
