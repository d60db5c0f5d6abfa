// A day's work from key to file, in the real program: origin, baseline, finds
// numbered and recorded in the record file and the journal, and the numbering
// carried on after a restart.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal.h"
#include "tests/e2e/outils.h"
#include "tests/locale_latin9.h"

namespace {

using e2e::ansi;
using e2e::lancement;
using e2e::terminal_virtuel;

constexpr const char* f1 = "\x1bOP";
constexpr const char* f2 = "\x1bOQ";
constexpr const char* f3 = "\x1bOR";
constexpr const char* shift_f10 = "\x1b[21;2~";
constexpr const char* fin_de_passe = "[ESC] - Sortie / Autre touche pour continuer";
constexpr const char* d5 = "  1,\t 50,\t  0,\t    D5\r\n";

class Releve : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modele = (std::filesystem::temp_directory_path() / "zelmorin-releve-XXXXXX").string();
        ASSERT_NE(mkdtemp(modele.data()), nullptr);
        dossier = modele;
    }
    void TearDown() override { std::filesystem::remove_all(dossier); }

    lancement zelmorin() const {
        lancement l;
        l.programme = ZELMORIN_PROGRAMME;
        l.dossier = dossier;
        return l;
    }

    // `texte` on the screen, or as a terminal without UTF-8 shows it, its
    // letters without their accents.
    static bool vu(const terminal_virtuel& t, std::string texte) {
        if (t.contient(texte)) return true;
        for (const auto& [accent, lettre] :
             {std::pair<std::string_view, char>{"é", 'e'}, {"è", 'e'}, {"à", 'a'}})
            for (std::size_t i; (i = texte.find(accent)) != std::string::npos;)
                texte.replace(i, accent.size(), 1, lettre);
        return t.contient(texte);
    }
    static bool attendre_vu(terminal_virtuel& t, const std::string& texte) {
        return t.attendre([&] { return vu(t, texte); });
    }

    static void au_menu(terminal_virtuel& t) {
        ASSERT_TRUE(t.attendre([&] {
            return t.contient("Auteur : VASKORIN") && vu(t, "[F3] - Calculs du carré");
        })) << t.tout();
    }

    // F1 C 3, then F2 0 4: origin C3, baseline 4 m.
    static void origine_et_base(terminal_virtuel& t) {
        au_menu(t);
        t.envoyer(f1);
        ASSERT_TRUE(attendre_vu(t, "Entrez la lettre de départ")) << t.tout();
        t.envoyer("C\r");
        ASSERT_TRUE(attendre_vu(t, "Entrez le chiffre de départ")) << t.tout();
        t.envoyer("3\r");
        au_menu(t);
        t.envoyer(f2);
        ASSERT_TRUE(attendre_vu(t, "Point de départ sur l'axe")) << t.tout();
        t.envoyer("0\r");
        ASSERT_TRUE(t.attendre_texte("Point de  fin  sur  l'axe")) << t.tout();
        t.envoyer("4\r");
        ASSERT_TRUE(t.attendre_texte("Distance entre les points :  4 m.")) << t.tout();
        t.envoyer("x");
        au_menu(t);
    }

    // One find's readings after F3: diagonal 2.5, leg 3, up to its designation.
    static void jusqu_a_la_designation(terminal_virtuel& t) {
        ASSERT_TRUE(t.attendre([&] {
            return t.contient("Distance de l'objet") && !t.contient(fin_de_passe);
        })) << t.tout();
        t.envoyer("2.5\r");
        ASSERT_TRUE(t.attendre_texte("Distance sur l'axe des axis")) << t.tout();
        t.envoyer("3\r");
        ASSERT_TRUE(attendre_vu(t, "Désignation")) << t.tout();
    }

    // One find, until its panel is complete.
    static void un_objet(terminal_virtuel& t, const std::string& designation = "tesson") {
        ASSERT_NO_FATAL_FAILURE(jusqu_a_la_designation(t));
        t.envoyer(designation + "\r");
        ASSERT_TRUE(t.attendre_texte(fin_de_passe)) << t.tout();
    }

    static void quitter(terminal_virtuel& t) {
        t.envoyer(shift_f10);
        ASSERT_TRUE(t.attendre_fin()) << t.tout();
        ASSERT_TRUE(WIFEXITED(t.statut()));
        EXPECT_EQ(WEXITSTATUS(t.statut()), 0);
    }

    std::string dossier;
};

// A find's journal line the disk refused, then SIGTERM: standard error
// gives the line whole with the reason it was kept back, in words.
TEST_F(Releve, UneLigneGardeeSeDitAvecSaRaisonApresUnSignal) {
    // Room for a record line, not for the journal's header and line: its
    // write fails as on a full disk (EFBIG here).
    rlimit avant{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &avant), 0);
    rlimit serre = avant;
    serre.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &serre), 0);
    std::optional<terminal_virtuel> t;
    t.emplace(zelmorin());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &avant), 0);
    ASSERT_NO_FATAL_FAILURE(origine_et_base(*t));
    t->envoyer(f3);
    ASSERT_NO_FATAL_FAILURE(un_objet(*t));
    EXPECT_TRUE(t->contient("Ligne gardée, pas dans ESSAI.CSV : fichier trop grand")) << t->tout();
    t->signaler(SIGTERM);
    ASSERT_TRUE(t->attendre_fin()) << t->tout();
    EXPECT_TRUE(WIFEXITED(t->statut()) && WEXITSTATUS(t->statut()) == 128 + SIGTERM) << t->statut();
    // Standard error is wrapped at the terminal's width.
    const std::string dit = std::regex_replace(t->octets_depuis(0), std::regex(R"(\\x0D\\x0A)"), " ");
    EXPECT_NE(
        dit.find("1 ligne du journal n'a pu être écrite dans ESSAI.CSV (fichier trop grand) ; la voici :"),
        std::string::npos)
        << dit;
    EXPECT_EQ(dit.find("aucune erreur"), std::string::npos) << dit;
    EXPECT_EQ(t->lire_fichier("ESSAI.QRD"), d5);
}

TEST_F(Releve, DesTouchesAuFichier) {
    {
        terminal_virtuel t(zelmorin());
        ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
        t.envoyer(f3);
        ASSERT_NO_FATAL_FAILURE(un_objet(t));
        EXPECT_EQ(t.texte(10, 19, 10), "CARRE : D5");
        EXPECT_EQ(t.texte(10, 20, 10), "Numéro : 1");
        EXPECT_EQ(t.texte(10, 21, 17), "Coordonnée X : 50");
        EXPECT_EQ(t.texte(10, 22, 16), "Coordonnée Y : 0");
        EXPECT_EQ(t.encre(10, 19), ansi(13));
        EXPECT_EQ(t.fond(10, 19), ansi(1));
        EXPECT_EQ(t.encre(8, 18), ansi(14));
        EXPECT_EQ(t.encre(5, 25), ansi(12));
        EXPECT_FALSE(t.curseur_visible());
        EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), d5);

        t.envoyer("\r");  // another find, same origin and baseline
        ASSERT_NO_FATAL_FAILURE(un_objet(t));
        EXPECT_EQ(t.texte(10, 20, 10), "Numéro : 2");
        EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), std::string(d5) + "  2,\t 50,\t  0,\t    D5\r\n");

        t.envoyer("\x1b");
        ASSERT_NO_FATAL_FAILURE(au_menu(t));
        ASSERT_NO_FATAL_FAILURE(quitter(t));
    }
    {
        // A new start: the numbering goes on from the file.
        terminal_virtuel t(zelmorin());
        ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
        t.envoyer(f3);
        ASSERT_NO_FATAL_FAILURE(un_objet(t));
        EXPECT_EQ(t.texte(10, 20, 10), "Numéro : 3");
        t.envoyer("\x1b");
        ASSERT_NO_FATAL_FAILURE(au_menu(t));
        ASSERT_NO_FATAL_FAILURE(quitter(t));
        EXPECT_EQ(t.lire_fichier("ESSAI.QRD"),
                  std::string(d5) + "  2,\t 50,\t  0,\t    D5\r\n  3,\t 50,\t  0,\t    D5\r\n");
        // The journal beside it: its header, then the three finds across both runs, each with its id.
        const std::string heure = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)";
        std::string motif = std::string(entete_journal) + "\r\n";
        for (const char* numero : {"1", "2", "3"})
            motif +=
                heure + ",D5," + numero +
                R"(,50,0,tesson,C,3,0,4,2\.5,3,3\.500,4\.000,[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12},,,,,,,\r\n)";
        EXPECT_TRUE(std::regex_match(t.lire_fichier("ESSAI.CSV"), std::regex(motif)))
            << t.lire_fichier("ESSAI.CSV");
    }
}

// A leg misread (2 for 3) puts the find in D4; F5 measures it again into
// D5, whose next number it takes, and the panel gives both labels for the
// bag. ESSAI.QRD keeps the wrong record, its number never given again.
TEST_F(Releve, UnObjetRemesureDansSonVraiCarre) {
    terminal_virtuel t(zelmorin());
    ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
    t.envoyer(f3);
    ASSERT_TRUE(t.attendre_texte("Distance de l'objet")) << t.tout();
    t.envoyer("2.5\r");
    ASSERT_TRUE(t.attendre_texte("Distance sur l'axe des axis")) << t.tout();
    t.envoyer("2\r");
    ASSERT_TRUE(attendre_vu(t, "Désignation")) << t.tout();
    t.envoyer("tesson\r");
    ASSERT_TRUE(t.attendre_texte(fin_de_passe)) << t.tout();
    EXPECT_EQ(t.texte(10, 19, 10), "CARRE : D4");
    t.envoyer("\x1b");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    t.envoyer("\x1b[15~");  // F5
    ASSERT_TRUE(t.attendre_texte("Objet (carré et numéro) : D4 1")) << t.tout();
    t.envoyer("\r");
    ASSERT_TRUE(t.attendre_texte("[M] - Remesurer")) << t.tout();
    EXPECT_EQ(t.texte(5, 14, 25), "D4 n° 1 · X : 11 · Y : 76");
    t.envoyer("m");
    ASSERT_TRUE(t.attendre_texte("(celles de D4 n° 1)")) << t.tout();
    t.envoyer("2.5\r");
    ASSERT_TRUE(t.attendre_texte("Distance sur l'axe des axis")) << t.tout();
    t.envoyer("3\r");
    ASSERT_TRUE(t.attendre_texte("Par :")) << t.tout();
    t.envoyer("JD\r");
    ASSERT_TRUE(t.attendre_texte("Réétiquetez : D4 n° 1 devient D5 n° 1.")) << t.tout();
    EXPECT_EQ(t.texte(10, 19, 10), "CARRE : D5");
    EXPECT_EQ(t.texte(10, 20, 10), "Numéro : 1");
    EXPECT_EQ(t.texte(10, 22, 13), "Était D4 n° 1");
    t.envoyer("x");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    ASSERT_NO_FATAL_FAILURE(quitter(t));
    EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), std::string("  1,\t 11,\t 76,\t    D4\r\n") + d5);
    const std::string j = t.lire_fichier("ESSAI.CSV");
    EXPECT_NE(j.find(",D5,1,50,0,tesson,C,3,0,4,2.5,3,3.500,4.000,"), std::string::npos) << j;
    EXPECT_TRUE(std::regex_search(
        j,
        std::regex(
            R"(,D4,1,11,76,tesson,C,3,0,4,2\.5,2,3\.118,3\.764,[0-9a-f-]{36},,,,,retiré,remesuré : devient D5 n° 1,JD\r\n$)")))
        << j;
}

// Another program holds ESSAI.QRD's lock: the find says it waits, Esc
// gives it up, and the keys typed with Esc never reach the panel.
TEST_F(Releve, EchapAbandonneLObjetQuiAttendLeVerrou) {
    terminal_virtuel t(zelmorin());
    ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
    const int autre = open((dossier + "/ESSAI.QRD").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(autre, 0);
    ASSERT_EQ(flock(autre, LOCK_EX), 0);
    t.envoyer(f3);
    ASSERT_NO_FATAL_FAILURE(jusqu_a_la_designation(t));
    t.envoyer("tesson\r");
    ASSERT_TRUE(t.attendre_texte("ESSAI.QRD verrouillé par un autre programme : l'objet attend."))
        << t.tout();
    EXPECT_TRUE(t.contient("[Esc] l'abandonne (rien n'est enregistré)")) << t.tout();
    t.envoyer("ab\x1b");
    ASSERT_TRUE(t.attendre_texte("Objet NON enregistré : abandonné")) << t.tout();
    close(autre);
    // The panel waits for a key of its own.
    ASSERT_TRUE(t.attendre_texte(fin_de_passe)) << t.tout();
    EXPECT_FALSE(t.attendre([&] { return !t.contient(fin_de_passe); }, std::chrono::milliseconds(400)))
        << t.tout();
    t.envoyer("\x1b");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    ASSERT_NO_FATAL_FAILURE(quitter(t));
    EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), "");
}

// Another program's lock on either file, of either kind, holds the find and
// is said, as LibreOffice's record lock on a journal it opened: one find a
// case, the lock let go once the wait is said.
TEST_F(Releve, UnVerrouDeChaqueSorteSurChaqueFichierEstAttenduEtDit) {
    enum class sorte { flock, fcntl_entier, fcntl_partage_d_un_octet };
    const struct {
        const char* titre;
        sorte s;
    } sortes[] = {
        {"flock", sorte::flock},
        {"fcntl F_WRLCK, tout le fichier", sorte::fcntl_entier},
        {"fcntl F_RDLCK, un octet", sorte::fcntl_partage_d_un_octet},
    };
    terminal_virtuel t(zelmorin());
    ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
    t.envoyer(f3);
    ASSERT_NO_FATAL_FAILURE(un_objet(t));  // ESSAI.CSV is there from now on
    int numero = 1;
    for (const char* fichier : {"ESSAI.QRD", "ESSAI.CSV"})
        for (const auto& c : sortes) {
            SCOPED_TRACE(std::string(fichier) + ", " + c.titre);
            // The test is the other program: none of its reads of the files may
            // close a descriptor while it holds a record lock, which would drop it.
            const int autre = open((dossier + "/" + fichier).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(autre, 0);
            struct flock l {};
            l.l_whence = SEEK_SET;
            l.l_type = c.s == sorte::fcntl_entier ? F_WRLCK : F_RDLCK;
            l.l_len = c.s == sorte::fcntl_entier ? 0 : 1;
            if (c.s == sorte::flock)
                ASSERT_EQ(flock(autre, LOCK_EX), 0);
            else
                ASSERT_EQ(fcntl(autre, F_SETLK, &l), 0);
            t.envoyer("\r");
            ASSERT_NO_FATAL_FAILURE(jusqu_a_la_designation(t));
            t.envoyer("tesson\r");
            // The journal is looked at under its lock before the record is written.
            const std::string dit =
                std::string(fichier) + " verrouillé par un autre programme : l'objet attend.";
            EXPECT_TRUE(t.attendre_texte(dit)) << t.tout();
            EXPECT_FALSE(t.contient(fin_de_passe)) << t.tout();
            l.l_type = F_UNLCK;
            (void)(c.s == sorte::flock ? flock(autre, LOCK_UN) : fcntl(autre, F_SETLK, &l));
            close(autre);
            ASSERT_TRUE(t.attendre_texte(fin_de_passe)) << t.tout();
            EXPECT_EQ(t.texte(10, 20, 10), "Numéro : " + std::to_string(++numero)) << t.tout();
            EXPECT_FALSE(t.contient(dit)) << t.tout();
        }
    t.envoyer("\x1b");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    ASSERT_NO_FATAL_FAILURE(quitter(t));
    // Every find in both files, once.
    const std::string qrd = t.lire_fichier("ESSAI.QRD"), csv = t.lire_fichier("ESSAI.CSV");
    for (int n = 1; n <= numero; ++n) {
        char fiche[32];
        std::snprintf(fiche, sizeof fiche, "%3d,\t 50,\t  0,\t    D5\r\n", n);
        EXPECT_NE(qrd.find(fiche), std::string::npos) << n << "\n" << qrd;
        EXPECT_NE(csv.find(",D5," + std::to_string(n) + ",50,0,tesson,"), std::string::npos) << n << "\n"
                                                                                             << csv;
    }
    EXPECT_EQ(qrd.size(), static_cast<std::size_t>(numero) * std::strlen(d5));
}

// A lock another program holds at start-up (a spreadsheet that has the
// journal open) is said, not waited for in silence: Esc stops waiting and
// the menu comes; let go, the start-up goes on by itself.
TEST_F(Releve, UnVerrouTenuAuDemarrageEstDitEtEchapNAttendPlus) {
    const struct {
        const char* fichier;
        bool echap;
    } cas[] = {{"ESSAI.CSV", true}, {"ESSAI.QRD", true}, {"ESSAI.CSV", false}};
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.fichier) + (c.echap ? ", Esc" : ", lâché"));
        {
            terminal_virtuel t(zelmorin());  // the journal's first find
            ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
            t.envoyer(f3);
            ASSERT_NO_FATAL_FAILURE(un_objet(t));
            t.envoyer("\x1b");
            ASSERT_NO_FATAL_FAILURE(au_menu(t));
            ASSERT_NO_FATAL_FAILURE(quitter(t));
        }
        const int autre = open((dossier + "/" + c.fichier).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(autre, 0);
        struct flock l {};
        l.l_whence = SEEK_SET;
        l.l_type = F_WRLCK;
        ASSERT_EQ(fcntl(autre, F_SETLK, &l), 0);
        terminal_virtuel t(zelmorin());
        const std::string dit =
            std::string(c.fichier) + " verrouillé par un autre programme. [Esc] : ne plus attendre";
        EXPECT_TRUE(t.attendre_texte(dit)) << t.tout();
        if (c.echap) t.envoyer("\x1b");
        l.l_type = F_UNLCK;
        if (!c.echap) (void)fcntl(autre, F_SETLK, &l);
        ASSERT_NO_FATAL_FAILURE(au_menu(t));
        EXPECT_FALSE(t.contient(dit)) << t.tout();
        close(autre);
        ASSERT_NO_FATAL_FAILURE(quitter(t));
        std::filesystem::remove(dossier + "/ESSAI.QRD");
        std::filesystem::remove(dossier + "/ESSAI.CSV");
    }
}

TEST_F(Releve, UneLimiteDeTailleDeFichierNEstQuUnEnregistrementRefuse) {
    std::string contenu;
    for (int i = 1; i <= 100; ++i) contenu += "  1,\t  0,\t  0,\t    A" + std::to_string(i) + "\r\n";
    {
        std::FILE* f = std::fopen((std::filesystem::path(dossier) / "ESSAI.QRD").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(contenu.data(), 1, contenu.size(), f);
        std::fclose(f);
    }
    lancement l = zelmorin();
    l.programme = "/bin/sh";  // the file is already past the limit: every write fails
    l.arguments = {"-c", "ulimit -f 1 && exec " ZELMORIN_PROGRAMME};
    terminal_virtuel t(l);
    ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
    t.envoyer(f3);
    ASSERT_NO_FATAL_FAILURE(un_objet(t));
    EXPECT_EQ(t.texte(1, 24, 41), "Objet NON enregistré : fichier trop grand");
    EXPECT_EQ(t.encre(1, 24), ansi(12));
    EXPECT_FALSE(t.termine());
    t.envoyer("\x1b");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    ASSERT_NO_FATAL_FAILURE(quitter(t));
    EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), contenu);
}

TEST_F(Releve, UnObjetAvantLOrigineNEstPasEnregistre) {
    terminal_virtuel t(zelmorin());
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    t.envoyer(f3);
    ASSERT_TRUE(t.attendre_texte("Donnez d'abord l'origine du carroyage [F1] et la ligne de base [F2]."))
        << t.tout();
    t.envoyer("x");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    ASSERT_NO_FATAL_FAILURE(quitter(t));
    EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), "");
}

// Through the real terminal: a Tab and an emoji end a number where they are
// typed, Alt+A starts the next find, and a full line rings the bell.
TEST_F(Releve, CeQuiEstTapeEstCeQuiEstEnregistre) {
    terminal_virtuel t(zelmorin());
    ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
    t.envoyer(f3);
    ASSERT_TRUE(t.attendre_texte("Distance de l'objet")) << t.tout();
    t.envoyer("2.5\t3\r");
    ASSERT_TRUE(t.attendre_texte("Distance sur l'axe des axis")) << t.tout();
    t.envoyer("3\rx\r");
    ASSERT_TRUE(t.attendre_texte(fin_de_passe)) << t.tout();
    EXPECT_EQ(t.texte(10, 19, 10), "CARRE : D5");

    t.envoyer(
        "\x1b"
        "a");  // Alt+A: another find, not the menu
    ASSERT_TRUE(t.attendre([&] {
        return t.contient("Distance de l'objet") && !t.contient(fin_de_passe) && !t.contient("axe des axis");
    })) << t.tout();
    t.envoyer(
        "2\xF0\x9F\x98\x80"
        "5\r");
    ASSERT_TRUE(t.attendre_texte("Distance sur l'axe des axis")) << t.tout();
    EXPECT_EQ(t.texte(44, 14, 14), "2 (valeur lue)");
    t.envoyer("3\rx\r");
    ASSERT_TRUE(t.attendre_texte(fin_de_passe)) << t.tout();
    EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), std::string(d5) + "  2,\t 19,\t 39,\t    D5\r\n");
    t.envoyer("\x1b");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));

    t.envoyer(f2);
    ASSERT_TRUE(t.attendre_texte("Point de départ sur l'axe")) << t.tout();
    const std::size_t avant = t.octets_recus();
    t.envoyer("-1234.567890123");  // 15 characters, 14 cells
    ASSERT_TRUE(t.attendre_texte("-1234.56789012")) << t.tout();
    ASSERT_TRUE(t.attendre([&] { return t.octets_depuis(avant).find("\\x07") != std::string::npos; }))
        << t.octets_depuis(avant);
    EXPECT_EQ(t.texte(47, 18, 15), "-1234.56789012┌");  // up to the diagram, never over it
    t.envoyer("\r4\rx");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    ASSERT_NO_FATAL_FAILURE(quitter(t));
}

// What the operator types reaches the journal exactly, in UTF-8; the
// screen shows what code page 437 can of it.
TEST_F(Releve, LesLettresQueLEcranNAPasArriventEntieresAuJournal) {
    terminal_virtuel t(zelmorin());
    ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
    t.envoyer(f3);
    ASSERT_NO_FATAL_FAILURE(un_objet(t, "cœur À Ê’€ Œnochoé"));
    EXPECT_EQ(t.texte(5, 17, 36), "Désignation : coeur A E'EUR OEnochoé");
    const std::string journal = t.lire_fichier("ESSAI.CSV");
    EXPECT_NE(
        journal.find(
            ",D5,1,50,0,c\xC5\x93ur \xC3\x80 \xC3\x8A\xE2\x80\x99\xE2\x82\xAC \xC5\x92nocho\xC3\xA9,C,3,"),
        std::string::npos)
        << journal;
    t.envoyer("\x1b");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    t.envoyer(shift_f10);
    EXPECT_TRUE(t.attendre_fin());
}

// A UTF-8 terminal under a C locale, with no locale at all, or with one this
// system lacks (said once, before the screen): what is typed reaches the
// journal as typed, the screen shows it without accents. A terminal of
// ISO-8859-15 under that locale, where this system can make one: its bytes
// are its letters.
TEST_F(Releve, CeQuiEstTapeEstGardeSousToutLocale) {
    const std::string latin9 = dossier + "/locales";
    std::filesystem::create_directory(latin9);
    const bool latin9_fait = faire_locale_latin9(latin9);
    const struct {
        const char* nom;
        std::vector<std::string> variables;
        const char* tape;
        bool locale_absente;
    } cas[] = {
        {"LANG=C", {"LANG=C"}, "café œ €", false},
        {"sans LANG", {}, "café œ €", false},
        {"LANG absente", {"LANG=fr_ZZ.UTF-8"}, "café œ €", true},
        {"ISO-8859-15", {"LOCPATH=" + latin9, "LANG=fr_FR.ISO-8859-15"}, "caf\xE9 \xBD \xA4", false},
    };
    const std::string dit = "zelmorin : la locale « fr_ZZ.UTF-8 » (LANG) n'est pas installée sur ce système";
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        if (std::string_view(c.nom) == "ISO-8859-15" && !latin9_fait) {
            std::printf("ISO-8859-15 passé : localedef ne sait pas faire fr_FR.ISO-8859-15 ici\n");
            continue;
        }
        lancement l = zelmorin();
        l.dossier = dossier + "/" + e2e::nom_de_test(c.nom);
        std::filesystem::create_directory(l.dossier);
        l.locale.clear();
        l.variables = c.variables;
        terminal_virtuel t(l);
        ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
        EXPECT_FALSE(t.contient("n'est pas installée")) << t.tout();  // not across the screen
        t.envoyer(f3);
        ASSERT_NO_FATAL_FAILURE(un_objet(t, c.tape));
        EXPECT_EQ(t.texte(5, 17, 26), "Designation : cafe oe EUR ");
        EXPECT_EQ(t.texte(61, 18, 1), "┌") << t.tout();  // lines, never the letters that make them
        t.envoyer("\x1b");
        ASSERT_NO_FATAL_FAILURE(au_menu(t));
        ASSERT_NO_FATAL_FAILURE(quitter(t));
        const std::string journal = t.lire_fichier("ESSAI.CSV");
        EXPECT_NE(journal.find(",D5,1,50,0,caf\xC3\xA9 \xC5\x93 \xE2\x82\xAC,C,3,"), std::string::npos)
            << journal;
        const std::string ecran = t.tout();
        const std::size_t i = ecran.find(dit);
        EXPECT_EQ(i != std::string::npos, c.locale_absente) << ecran;
        if (i != std::string::npos) {
            EXPECT_EQ(ecran.find(dit, i + 1), std::string::npos) << ecran;  // once
        }
    }
}

// Origin C1: a find 3 m below the abscissa line is H2, a name that a square
// 4 rows higher also has; the panel says so. Esc at a prompt drops a find.
TEST_F(Releve, UnNomQuiDesigneDeuxCarresEstDitSurLePanneau) {
    terminal_virtuel t(zelmorin());
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    t.envoyer(f1);
    ASSERT_TRUE(t.attendre_texte("Entrez la lettre de départ")) << t.tout();
    t.envoyer("C\r");
    ASSERT_TRUE(t.attendre_texte("Entrez le chiffre de départ")) << t.tout();
    t.envoyer("1\r");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    t.envoyer(f2);
    ASSERT_TRUE(t.attendre_texte("Point de départ sur l'axe")) << t.tout();
    t.envoyer("0\r4\r");
    ASSERT_TRUE(t.attendre_texte("Distance entre les points :  4 m.")) << t.tout();
    t.envoyer("x");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));

    t.envoyer(f3);
    ASSERT_TRUE(t.attendre_texte("Origine C1 · ligne de base 0 à 4")) << t.tout();
    t.envoyer("9");
    ASSERT_TRUE(t.attendre_texte("diagonale : 9")) << t.tout();
    t.envoyer("\x1b");  // a lone Esc: the find is dropped
    ASSERT_NO_FATAL_FAILURE(au_menu(t));

    t.envoyer(f3);
    ASSERT_TRUE(t.attendre([&] { return t.contient("Distance de l'objet") && !t.contient("diagonale : 9"); }))
        << t.tout();
    t.envoyer("8.75\r3\rtesson\r");
    ASSERT_TRUE(t.attendre_texte(fin_de_passe)) << t.tout();
    EXPECT_EQ(t.texte(10, 19, 10), "CARRE : H2");
    EXPECT_EQ(t.texte(1, 15, 54), "H2 : ce nom désigne aussi le carré 4 rangées plus haut");
    EXPECT_EQ(t.encre(1, 15), ansi(14));
    EXPECT_EQ(t.fond(1, 15), ansi(1));
    t.envoyer("\x1b");
    ASSERT_NO_FATAL_FAILURE(au_menu(t));
    ASSERT_NO_FATAL_FAILURE(quitter(t));
    EXPECT_EQ(t.lire_fichier("ESSAI.QRD"), "  1,\t 25,\t  0,\t    H2\r\n");
}

}  // namespace

namespace {

void ecrire_fichier(const std::string& chemin, const std::string& octets) {
    std::FILE* f = std::fopen(chemin.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(octets.data(), 1, octets.size(), f), octets.size());
    ASSERT_EQ(std::fclose(f), 0);
}

}  // namespace

// The journal of three finds saved again with « ; » by a spreadsheet, and an
// older ESSAI.QRD put back: the start-up says so on a screen of its own, T
// brings the journal back byte for byte and keeps the spreadsheet's file,
// and the next find is numbered past the journal's.
TEST_F(Releve, UnJournalEnregistreParUnTableurEstRemisEnFormeSurT) {
    std::string journal;
    {
        terminal_virtuel t(zelmorin());
        ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
        t.envoyer(f3);
        for (const char* suite : {"x", "x", "\x1b"}) {
            ASSERT_NO_FATAL_FAILURE(un_objet(t));
            t.envoyer(suite);
        }
        au_menu(t);
        quitter(t);
        journal = t.lire_fichier("ESSAI.CSV");
    }
    const std::string tableur = std::regex_replace(journal, std::regex(","), ";");
    ecrire_fichier(dossier + "/ESSAI.CSV", tableur);
    ecrire_fichier(dossier + "/ESSAI.QRD", d5);

    terminal_virtuel t(zelmorin());
    ASSERT_TRUE(attendre_vu(t, "ESSAI.CSV a été enregistré par un tableur, dans sa forme à lui."))
        << t.tout();
    EXPECT_TRUE(vu(t, "Ce qu'il a changé : « ; » entre les champs.")) << t.tout();
    EXPECT_TRUE(t.contient("[T] - Remettre le journal en forme / Autre touche : menu")) << t.tout();
    t.envoyer("t");
    ASSERT_TRUE(attendre_vu(t, "Remis en forme. Le fichier du tableur est gardé : ESSAI.tableur.CSV."))
        << t.tout();
    EXPECT_EQ(t.lire_fichier("ESSAI.CSV"), journal);
    EXPECT_EQ(t.lire_fichier("ESSAI.tableur.CSV"), tableur);
    t.envoyer("x");
    ASSERT_TRUE(attendre_vu(t, "2 objets d'ESSAI.CSV manquent à ESSAI.QRD :")) << t.tout();
    t.envoyer("x");
    ASSERT_NO_FATAL_FAILURE(origine_et_base(t));
    t.envoyer(f3);
    ASSERT_NO_FATAL_FAILURE(un_objet(t));
    EXPECT_TRUE(vu(t, "Numéro : 4")) << t.tout();
    t.envoyer("\x1b");
    au_menu(t);
    quitter(t);
    EXPECT_EQ(t.lire_fichier("ESSAI.CSV").substr(0, journal.size()), journal);
}
