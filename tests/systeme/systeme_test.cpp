// The system seam as the record file and the journal rely on it, on both
// systems: the same tests run on Linux and, cross-built, under Wine.
#include "systeme/systeme.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#endif

namespace fs = std::filesystem;
using namespace systeme;

namespace {

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path chemin(const std::string& u) {
    return fs::path(std::u8string(u.begin(), u.end()));
}

void ecrire_fichier(const fs::path& p, const std::string& octets) {
    std::ofstream(p, std::ios::binary) << octets;
}

std::string contenu(const fichier& f) {
    etat_fichier e;
    if (etat(f, e) != 0) return "<illisible>";
    std::string s(e.taille, '\0');
    std::size_t lu = 0;
    if (lire_a(f, s.data(), s.size(), 0, lu) != 0) return "<illisible>";
    s.resize(lu);
    return s;
}

class Systeme : public ::testing::Test {
protected:
    void SetUp() override {
        unsigned char alea[8];
        ASSERT_EQ(octets_aleatoires(alea, sizeof alea), 0);
        std::string nom = "zelmorin-systeme-";
        for (unsigned char c : alea) nom += "0123456789abcdef"[c & 15];
        dossier_ = fs::temp_directory_path() / nom;
        ASSERT_TRUE(fs::create_directory(dossier_));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dossier_, ec);
    }
    // A name in the temporary directory, as the program would pass it.
    std::string nom(const std::string& feuille) const { return utf8(dossier_ / chemin(feuille)); }

    fs::path dossier_;
};

// --- opening -------------------------------------------------------------------

struct cas_ouverture {
    const char* titre;
    ouverture o;
    bool present;
    int attendu;
    bool cree;
};

TEST_F(Systeme, ChaqueModeOuvreOuCreeCommeDemande) {
    const cas_ouverture cas[] = {
        {"nouveau, absent", ouverture::nouveau, false, 0, true},
        {"nouveau, présent", ouverture::nouveau, true, EEXIST, false},
        {"existant, absent", ouverture::existant, false, ENOENT, false},
        {"existant, présent", ouverture::existant, true, 0, false},
        {"créer si absent, absent", ouverture::creer_si_absent, false, 0, true},
        {"créer si absent, présent", ouverture::creer_si_absent, true, 0, false},
        {"lecture, absent", ouverture::lecture, false, ENOENT, false},
        {"lecture, présent", ouverture::lecture, true, 0, false},
    };
    int i = 0;
    for (const cas_ouverture& c : cas) {
        SCOPED_TRACE(c.titre);
        const std::string n = nom("f" + std::to_string(i++));
        if (c.present) ecrire_fichier(chemin(n), "gardé\r\n");
        fichier f;
        bool cree = !c.cree;
        EXPECT_EQ(ouvrir(n.c_str(), c.o, f, cree), c.attendu);
        EXPECT_EQ(cree, c.cree);
        EXPECT_EQ(f.ouvert(), c.attendu == 0);
        if (f.ouvert()) {
            // What was there stays; what was created is empty and at the name.
            EXPECT_EQ(contenu(f), c.present ? "gardé\r\n" : "");
            EXPECT_TRUE(fs::exists(chemin(n)));
        } else {
            EXPECT_EQ(fs::exists(chemin(n)), c.present);
        }
        fermer(f);
        EXPECT_FALSE(f.ouvert());
    }
}

TEST_F(Systeme, UnDossierOuUnCheminAbsentEstRefuseAvecSaRaison) {
    fs::create_directory(dossier_ / "saison");
    ecrire_fichier(dossier_ / "plat", "x");
    fichier f;
    bool cree = false;
    EXPECT_EQ(ouvrir(nom("saison").c_str(), ouverture::creer_si_absent, f, cree), EISDIR);
    EXPECT_EQ(ouvrir(nom("absent/ESSAI.QRD").c_str(), ouverture::creer_si_absent, f, cree), ENOENT);
    EXPECT_NE(ouvrir(nom("plat/ESSAI.QRD").c_str(), ouverture::creer_si_absent, f, cree), 0);
    EXPECT_FALSE(f.ouvert());

    // Opened for reading only, the file takes no bytes.
    ASSERT_EQ(ouvrir(nom("plat").c_str(), ouverture::lecture, f, cree), 0);
    std::size_t ecrit = 1;
    EXPECT_NE(ajouter(f, "y", 1, ecrit), 0);
    EXPECT_EQ(ecrit, 0u);
    fermer(f);
    std::ifstream lu(dossier_ / "plat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lu), {}), "x");
}

TEST_F(Systeme, UnNomDitSonGenreSansEtreOuvert) {
    fs::create_directory(dossier_ / "saison");
    ecrire_fichier(dossier_ / "ESSAI.QRD", "12345");
    etat_fichier e;
    ASSERT_EQ(etat_nom(nom("ESSAI.QRD").c_str(), e), 0);
    EXPECT_EQ(e.g, genre::fichier);
    EXPECT_EQ(e.taille, 5u);
    ASSERT_EQ(etat_nom(nom("saison").c_str(), e), 0);
    EXPECT_EQ(e.g, genre::dossier);
    EXPECT_EQ(etat_nom(nom("absent").c_str(), e), ENOENT);
#ifndef _WIN32
    // A FIFO is looked at, and even opened, without waiting for a writer.
    ASSERT_EQ(mkfifo(nom("tube").c_str(), 0600), 0);
    ASSERT_EQ(etat_nom(nom("tube").c_str(), e), 0);
    EXPECT_EQ(e.g, genre::autre);
    fichier f;
    bool cree = false;
    ASSERT_EQ(ouvrir(nom("tube").c_str(), ouverture::lecture, f, cree), 0);
    ASSERT_EQ(etat(f, e), 0);
    EXPECT_EQ(e.g, genre::autre);
    fermer(f);
#endif
}

// --- identity --------------------------------------------------------------------

TEST_F(Systeme, DeuxOuverturesDUnFichierOntUneIdentiteEtUneCopieEnregistreeParDessusUneAutre) {
    const std::string n = nom("ESSAI.QRD");
    fichier a, b;
    bool cree = false;
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::nouveau, a, cree), 0);
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::existant, b, cree), 0);
    etat_fichier ea, eb, au_nom;
    ASSERT_EQ(etat(a, ea), 0);
    ASSERT_EQ(etat(b, eb), 0);
    ASSERT_EQ(etat_nom(n.c_str(), au_nom), 0);
    EXPECT_EQ(ea.id, eb.id);
    EXPECT_EQ(ea.id, au_nom.id);
    fermer(b);

    // An editor saves a copy beside it and renames it over the name, while
    // the program holds the old file open.
    ecrire_fichier(dossier_ / "ESSAI.QRD~", "  1,\t 50,\t  0,\t    D5\r\n");
    std::error_code ec;
    fs::rename(dossier_ / "ESSAI.QRD~", dossier_ / "ESSAI.QRD", ec);
    if (ec) {
        // Windows refuses to replace a file that is open: the editor moves
        // it aside first, which the sharing allows, then puts its copy in.
        fs::rename(dossier_ / "ESSAI.QRD", dossier_ / "ESSAI.BAK", ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::rename(dossier_ / "ESSAI.QRD~", dossier_ / "ESSAI.QRD", ec);
    }
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(etat_nom(n.c_str(), au_nom), 0);
    etat_fichier encore;
    ASSERT_EQ(etat(a, encore), 0);
    EXPECT_EQ(encore.id, ea.id);
    EXPECT_NE(au_nom.id, ea.id);
    EXPECT_EQ(au_nom.taille, 23u);

    // Reopened at its name, the copy is what is read.
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::creer_si_absent, b, cree), 0);
    EXPECT_FALSE(cree);
    ASSERT_EQ(etat(b, eb), 0);
    EXPECT_EQ(eb.id, au_nom.id);
    EXPECT_EQ(contenu(b), "  1,\t 50,\t  0,\t    D5\r\n");
    fermer(a);
    fermer(b);
}

TEST_F(Systeme, UnFichierOuvertSeSupprimeEtSonNomSeLibere) {
    const std::string n = nom("ESSAI.QRD");
    fichier f;
    bool cree = false;
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::nouveau, f, cree), 0);
    EXPECT_EQ(supprimer(n.c_str()), 0);
    fermer(f);
    etat_fichier e;
    EXPECT_EQ(etat_nom(n.c_str(), e), ENOENT);
    EXPECT_EQ(supprimer(n.c_str()), ENOENT);
    EXPECT_EQ(synchroniser_dossier_de(n.c_str()), 0);
}

// A rename replaces the file at the new name whole, accents in either name.
TEST_F(Systeme, UnRenommageRemplaceLeFichierDuNom) {
    const std::string de = nom("objets.geojson.1a2b~"), vers = nom("objets d'été.geojson");
    ecrire_fichier(chemin(de), "nouveau");
    EXPECT_EQ(renommer(de.c_str(), vers.c_str()), 0);
    ecrire_fichier(chemin(de), "plus récent");
    EXPECT_EQ(renommer(de.c_str(), vers.c_str()), 0);
    etat_fichier e;
    EXPECT_EQ(etat_nom(de.c_str(), e), ENOENT);
    fichier f;
    bool cree = false;
    ASSERT_EQ(ouvrir(vers.c_str(), ouverture::lecture, f, cree), 0);
    EXPECT_EQ(contenu(f), "plus récent");
    fermer(f);
    EXPECT_EQ(renommer(de.c_str(), vers.c_str()), ENOENT);
}

// --- reading and writing ---------------------------------------------------------

#ifdef _WIN32
// Windows refuses a program that lets nobody write (`type`, a copy, a
// spreadsheet opening the journal read-only) a file another holds open for
// writing: the file is held for reading only, and while such a program has
// it a write fails as busy, then goes through once it is let go.
TEST_F(Systeme, UnFichierOuvertSeLitParUnProgrammeQuiInterditDEcrire) {
    const std::string n = nom("ESSAI.CSV");
    fichier f;
    bool cree = false;
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::creer_si_absent, f, cree), 0);
    std::size_t ecrit = 0;
    ASSERT_EQ(ajouter(f, "a\r\n", 3, ecrit), 0);
    const std::wstring w = (dossier_ / "ESSAI.CSV").wstring();
    const HANDLE lecteur =
        CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lecteur, INVALID_HANDLE_VALUE) << GetLastError();
    char lu[8];
    DWORD k = 0;
    EXPECT_TRUE(ReadFile(lecteur, lu, sizeof lu, &k, nullptr));
    EXPECT_EQ(std::string(lu, k), "a\r\n");
    EXPECT_EQ(ajouter(f, "b\r\n", 3, ecrit), ETXTBSY);
    EXPECT_EQ(ecrit, 0u);
    CloseHandle(lecteur);
    EXPECT_EQ(ajouter(f, "b\r\n", 3, ecrit), 0);
    EXPECT_EQ(synchroniser(f), 0);
    EXPECT_EQ(contenu(f), "a\r\nb\r\n");
    fermer(f);
}
#endif

TEST_F(Systeme, ChaqueAjoutVaAuBoutEnOctetsEtSeReprend) {
    const std::string n = nom("ESSAI.CSV");
    fichier a, b;
    bool cree = false;
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::nouveau, a, cree), 0);
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::existant, b, cree), 0);
    std::size_t ecrit = 0;
    // Two stations append through their own handles: nothing is overwritten,
    // and CR LF stays two bytes.
    ASSERT_EQ(ajouter(a, "un\r\n", 4, ecrit), 0);
    EXPECT_EQ(ecrit, 4u);
    ASSERT_EQ(ajouter(b, "deux\r\n", 6, ecrit), 0);
    ASSERT_EQ(ajouter(a, "trois\n", 6, ecrit), 0);
    ASSERT_EQ(synchroniser(a), 0);
    EXPECT_EQ(contenu(b), "un\r\ndeux\r\ntrois\n");

    char octets[8] = {};
    std::size_t lu = 0;
    ASSERT_EQ(lire_a(b, octets, 4, 6, lu), 0);
    EXPECT_EQ(std::string(octets, lu), "ux\r\n");
    ASSERT_EQ(lire_a(b, octets, sizeof octets, 13, lu), 0);
    EXPECT_EQ(std::string(octets, lu), "is\n");
    ASSERT_EQ(lire_a(b, octets, sizeof octets, 16, lu), 0);
    EXPECT_EQ(lu, 0u);
    ASSERT_EQ(lire_a(b, octets, sizeof octets, 1000, lu), 0);
    EXPECT_EQ(lu, 0u);

    // Taken back to the first line, and the next append follows it.
    ASSERT_EQ(tronquer(b, 4), 0);
    etat_fichier e;
    ASSERT_EQ(etat(a, e), 0);
    EXPECT_EQ(e.taille, 4u);
    ASSERT_EQ(ajouter(a, "quatre\r\n", 8, ecrit), 0);
    ASSERT_EQ(synchroniser(a), 0);
    EXPECT_EQ(contenu(a), "un\r\nquatre\r\n");
    fermer(a);
    fermer(b);
    std::ifstream disque(chemin(n), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(disque), {}), "un\r\nquatre\r\n");
}

// Read on from where the last read ended, to its end: a file, and a pipe
// whose writer comes after the reader opened it, writes in pieces and goes.
TEST_F(Systeme, LaLectureSuiviePrendToutJusquALaFinMemeDUnTube) {
    const std::string n = nom("ESSAI.CSV");
    ecrire_fichier(chemin(n), "un\r\ndeux\r\n");
    fichier f;
    bool cree = false;
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::lecture, f, cree), 0);
    char octets[64];
    std::size_t lu = 0;
    ASSERT_EQ(lire(f, octets, 4, lu), 0);
    EXPECT_EQ(std::string(octets, lu), "un\r\n");
    ASSERT_EQ(lire(f, octets, sizeof octets, lu), 0);
    EXPECT_EQ(std::string(octets, lu), "deux\r\n");
    ASSERT_EQ(lire(f, octets, sizeof octets, lu), 0);
    EXPECT_EQ(lu, 0u);
    fermer(f);

    const std::string morceaux[] = {"horodatage,", "carre\r\n", std::string(3, '\0') + "fin"};
#ifdef _WIN32
    unsigned char alea[8];
    ASSERT_EQ(octets_aleatoires(alea, sizeof alea), 0);
    std::wstring tube = L"\\\\.\\pipe\\zelmorin-";
    for (unsigned char c : alea) tube += L"0123456789abcdef"[c & 15];
    const HANDLE serveur = CreateNamedPipeW(tube.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                            4096, 4096, 0, nullptr);
    ASSERT_NE(serveur, INVALID_HANDLE_VALUE);
    const std::string nom_tube = utf8(fs::path(tube));
    std::thread ecrivain([&] {
        ConnectNamedPipe(serveur, nullptr);
        for (const std::string& m : morceaux) {
            patienter(50);
            DWORD k = 0;
            WriteFile(serveur, m.data(), static_cast<DWORD>(m.size()), &k, nullptr);
        }
        CloseHandle(serveur);
    });
#else
    const std::string nom_tube = nom("tube");
    ASSERT_EQ(mkfifo(nom_tube.c_str(), 0600), 0);
    std::thread ecrivain([&] {
        patienter(100);
        std::ofstream t(nom_tube, std::ios::binary);
        for (const std::string& m : morceaux) {
            t << m << std::flush;
            patienter(50);
        }
    });
#endif
    ASSERT_EQ(ouvrir(nom_tube.c_str(), ouverture::lecture, f, cree), 0);
    std::string tout;
    int err = 0;
    for (int i = 0; i < 100 && (err = lire(f, octets, sizeof octets, lu)) == 0 && lu > 0; ++i)
        tout.append(octets, lu);
    ecrivain.join();
    fermer(f);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(lu, 0u);
    EXPECT_EQ(tout, morceaux[0] + morceaux[1] + morceaux[2]);
}

// CR LF written to a stream opened in text mode reaches the file as it is.
TEST_F(Systeme, UneSortieEnOctetsGardeSesFinsDeLigne) {
    const std::string n = nom("sortie");
    std::FILE* flux = std::fopen(n.c_str(), "w");
    ASSERT_NE(flux, nullptr);
    ASSERT_EQ(sortie_en_octets(flux), 0);
    std::fputs("un\r\ndeux\n", flux);
    ASSERT_EQ(std::fclose(flux), 0);
    std::ifstream disque(chemin(n), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(disque), {}), "un\r\ndeux\n");
}

TEST_F(Systeme, LesTrousDUnFichierCreuxSontTrouves) {
    const std::string n = nom("creux");
    fichier f;
    bool cree = false;
    ASSERT_EQ(ouvrir(n.c_str(), ouverture::nouveau, f, cree), 0);
    constexpr std::uint64_t mio = 1 << 20;
    const std::string bloc(4096, 'a');
    std::size_t ecrit = 0;
    ASSERT_EQ(ajouter(f, bloc.data(), bloc.size(), ecrit), 0);
    ASSERT_EQ(tronquer(f, mio), 0);  // grows the file by a hole
    ASSERT_EQ(ajouter(f, bloc.data(), bloc.size(), ecrit), 0);
    const std::uint64_t taille = mio + bloc.size();

    std::uint64_t d = 0, t = 0;
    ASSERT_EQ(donnee_suivante(f, 0, d), 0);
    EXPECT_EQ(d, 0u);
    ASSERT_EQ(trou_suivant(f, 0, t), 0);
    EXPECT_EQ(donnee_suivante(f, taille, d), ENXIO);
    EXPECT_EQ(trou_suivant(f, taille, t), ENXIO);
#ifdef _WIN32
    EXPECT_EQ(t, taille);  // no holes: all of it is data
    ASSERT_EQ(donnee_suivante(f, 5000, d), 0);
    EXPECT_EQ(d, 5000u);
#else
    if (t == taille) GTEST_SKIP() << "ce système de fichiers ne garde pas de trous";
    EXPECT_EQ(t, bloc.size());
    ASSERT_EQ(donnee_suivante(f, 5000, d), 0);
    EXPECT_EQ(d, mio);
    ASSERT_EQ(trou_suivant(f, mio, t), 0);
    EXPECT_EQ(t, taille);
    // The hole reads as NUL bytes.
    char octet = 'x';
    std::size_t lu = 0;
    ASSERT_EQ(lire_a(f, &octet, 1, 5000, lu), 0);
    EXPECT_EQ(lu, 1u);
    EXPECT_EQ(octet, '\0');
#endif
    fermer(f);
}

// --- locks between programs --------------------------------------------------------

// The other program: takes the lock on `nom`, says so with `nom`.tenu, holds
// it until `nom`.lacher appears.
int tenir_verrou(const std::string& nom, verrou v) {
    fichier f;
    bool cree = false;
    if (ouvrir(nom.c_str(), ouverture::existant, f, cree) != 0) return 10;
    if (verrouiller(f, v, true) != 0) return 11;
    ecrire_fichier(chemin(nom + ".tenu"), "");
    for (int i = 0; i < 4000 && !fs::exists(chemin(nom + ".lacher")); ++i) patienter(5);
    deverrouiller(f);
    fermer(f);
    return 0;
}

class teneur {
public:
    teneur(const fs::path& dossier, const std::string& feuille, verrou v) : nom_(utf8(dossier / feuille)) {
#ifdef _WIN32
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        // The file by its plain name, in the directory the program starts in.
        std::wstring ligne = L"\"" + std::wstring(exe) + L"\" --tenir-verrou " +
                             (v == verrou::exclusif ? L"X " : L"P ") +
                             std::wstring(feuille.begin(), feuille.end());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        lance_ =
            CreateProcessW(exe, ligne.data(), nullptr, nullptr, FALSE, 0, nullptr, dossier.c_str(), &si, &pi);
        if (lance_) {
            CloseHandle(pi.hThread);
            processus_ = pi.hProcess;
        }
#else
        pid_ = fork();
        if (pid_ == 0) _exit(tenir_verrou(nom_, v));
        lance_ = pid_ > 0;
#endif
    }
    // Waits until the other program holds the lock.
    bool tient() const {
        for (int i = 0; lance_ && i < 4000; ++i) {
            if (fs::exists(chemin(nom_ + ".tenu"))) return true;
            patienter(5);
        }
        return false;
    }
    void lacher() const {
        ecrire_fichier(chemin(nom_ + ".lacher"), "");
    }
    // Its exit status, once it has let go.
    int fin() {
        lacher();
        int statut = -1;
#ifdef _WIN32
        if (processus_ != nullptr) {
            WaitForSingleObject(processus_, 30000);
            DWORD code = 0;
            if (GetExitCodeProcess(processus_, &code)) statut = static_cast<int>(code);
            CloseHandle(processus_);
            processus_ = nullptr;
        }
#else
        if (pid_ > 0 && waitpid(pid_, &statut, 0) == pid_)
            statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
        pid_ = -1;
#endif
        return statut;
    }
    ~teneur() {
        fin();
    }

private:
    std::string nom_;
    bool lance_ = false;
#ifdef _WIN32
    HANDLE processus_ = nullptr;
#else
    pid_t pid_ = -1;
#endif
};

struct cas_verrou {
    const char* titre;
    verrou tenu, demande;
    int attendu;
};

TEST_F(Systeme, UnVerrouTenuParUnAutreProgrammeExclutCeQuIlDoitExclure) {
    const cas_verrou cas[] = {
        {"exclusif tenu, exclusif demandé", verrou::exclusif, verrou::exclusif, EWOULDBLOCK},
        {"exclusif tenu, partagé demandé", verrou::exclusif, verrou::partage, EWOULDBLOCK},
        {"partagé tenu, exclusif demandé", verrou::partage, verrou::exclusif, EWOULDBLOCK},
        {"partagé tenu, partagé demandé", verrou::partage, verrou::partage, 0},
    };
    int i = 0;
    for (const cas_verrou& c : cas) {
        SCOPED_TRACE(c.titre);
        const std::string feuille = "v" + std::to_string(i++);
        ecrire_fichier(dossier_ / feuille, "  1,\t 50,\t  0,\t    D5\r\n");
        fichier f;
        bool cree = false;
        ASSERT_EQ(ouvrir(nom(feuille).c_str(), ouverture::existant, f, cree), 0);
        {
            teneur autre(dossier_, feuille, c.tenu);
            ASSERT_TRUE(autre.tient());
            EXPECT_EQ(verrouiller(f, c.demande, false), c.attendu);
            // Whatever the lock, the file can still be read, as an editor does.
            char octets[4];
            std::size_t lu = 0;
            EXPECT_EQ(lire_a(f, octets, sizeof octets, 0, lu), 0);
            EXPECT_EQ(lu, 4u);
            if (c.attendu == 0) deverrouiller(f);
            EXPECT_EQ(autre.fin(), 0);
        }
        // Once the other has let go, the lock is free.
        EXPECT_EQ(verrouiller(f, verrou::exclusif, false), 0);
        deverrouiller(f);
        fermer(f);
    }
}

TEST_F(Systeme, UnVerrouAttenduEstDonneQuandLAutreLeLache) {
    ecrire_fichier(dossier_ / "ESSAI.QRD", "");
    fichier f;
    bool cree = false;
    ASSERT_EQ(ouvrir(nom("ESSAI.QRD").c_str(), ouverture::existant, f, cree), 0);
    teneur autre(dossier_, "ESSAI.QRD", verrou::exclusif);
    ASSERT_TRUE(autre.tient());
    std::thread plus_tard([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        autre.lacher();
    });
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(verrouiller(f, verrou::exclusif, true), 0);
    const auto attendu = std::chrono::steady_clock::now() - debut;
    plus_tard.join();
    EXPECT_GE(attendu, std::chrono::milliseconds(250));
    deverrouiller(f);
    EXPECT_EQ(autre.fin(), 0);
    fermer(f);
}

#ifndef _WIN32
// What a program that takes record locks (fcntl, lockf, LibreOffice) sees of
// the file at `nom`, asked from a process of its own: 0 free, 1 held (F_GETLK
// names a lock and F_SETLK is refused), 2 when the two disagree, 3 failed.
int sonde_fcntl(const std::string& nom, short type) {
    const char* n = nom.c_str();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(n, O_RDWR | O_CLOEXEC);
        if (fd < 0) _exit(3);
        struct flock l {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        struct flock vu = l;
        if (fcntl(fd, F_GETLK, &vu) != 0) _exit(3);
        const int r = fcntl(fd, F_SETLK, &l);
        if (r != 0 && errno != EAGAIN && errno != EACCES) _exit(3);
        const bool tenu = vu.l_type != F_UNLCK;
        _exit(tenu != (r != 0) ? 2 : tenu ? 1 : 0);
    }
    int statut = 0;
    if (pid < 0 || waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut)) return 3;
    return WEXITSTATUS(statut);
}

TEST_F(Systeme, LeVerrouDuProgrammeEstVuDesVerrousDEnregistrement) {
    const struct {
        const char* titre;
        verrou tenu;
        int ecriture, lecture;  // what a write lock, a read lock sees
    } cas[] = {
        {"exclusif", verrou::exclusif, 1, 1},
        {"partagé", verrou::partage, 1, 0},
    };
    ecrire_fichier(dossier_ / "ESSAI.CSV", "a\r\n");
    const std::string n = nom("ESSAI.CSV");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.titre);
        fichier f, lu;
        bool cree = false;
        ASSERT_EQ(ouvrir(n.c_str(), ouverture::existant, f, cree), 0);
        ASSERT_EQ(verrouiller(f, c.tenu, false), 0);
        // The file read through another descriptor and closed while the lock
        // is held, as the journal's readers do: a process's record lock
        // would go with that close.
        ASSERT_EQ(ouvrir(n.c_str(), ouverture::lecture, lu, cree), 0);
        fermer(lu);
        EXPECT_EQ(sonde_fcntl(n, F_WRLCK), c.ecriture);
        EXPECT_EQ(sonde_fcntl(n, F_RDLCK), c.lecture);
        deverrouiller(f);
        EXPECT_EQ(sonde_fcntl(n, F_WRLCK), 0);
        fermer(f);
    }
}
#endif

// --- the machine, the time, the directory ------------------------------------------

TEST(SystemeMachine, LeNomDeLaMachineNEstPasVide) {
    std::string nom;
    ASSERT_EQ(nom_machine(nom), 0);
    EXPECT_FALSE(nom.empty());
    EXPECT_EQ(nom.find('\0'), std::string::npos);
}

TEST(SystemeMachine, DeuxTiragesAleatoiresDifferent) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_EQ(octets_aleatoires(a, sizeof a), 0);
    ASSERT_EQ(octets_aleatoires(b, sizeof b), 0);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    const unsigned char zero[32] = {};
    EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
    EXPECT_EQ(octets_aleatoires(nullptr, 0), 0);
}

// Seconds since 1970 of a broken-down time read as UTC.
std::int64_t secondes_utc(const std::tm& tm) {
    std::int64_t a = tm.tm_year + 1900;
    const int m = tm.tm_mon + 1;
    a -= m <= 2;
    const std::int64_t ere = (a >= 0 ? a : a - 399) / 400;
    const std::int64_t ya = a - ere * 400;
    const std::int64_t yj = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
    const std::int64_t ye = ya * 365 + ya / 4 - ya / 100 + yj;
    const std::int64_t jours = ere * 146097 + ye - 719468;
    return jours * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

int jour_de_l_annee(const std::tm& tm) {
    std::tm premier{};
    premier.tm_year = tm.tm_year;
    premier.tm_mday = 1;
    return static_cast<int>((secondes_utc(tm) - secondes_utc(premier)) / 86400);
}

TEST(SystemeHeure, LHeureLocaleEtSonDecalageSAccordent) {
    // Around a leap day, the turn of a year, and the change of summer time
    // in Europe and America.
    const std::time_t instants[] = {1709164800, 1709251199, 1735689599, 1735689600,
                                    1774746000, 1792890000, 1773561600, 0};
    for (std::time_t t : instants) {
        SCOPED_TRACE(static_cast<long long>(t));
        std::tm tm{};
        long decalage = 1;
        ASSERT_EQ(heure_locale(t, tm, decalage), 0);
        EXPECT_EQ(secondes_utc(tm) - decalage, static_cast<std::int64_t>(t));
        EXPECT_LE(decalage < 0 ? -decalage : decalage, 14 * 3600);
        EXPECT_EQ(decalage % 900, 0);
        EXPECT_EQ(tm.tm_yday, jour_de_l_annee(tm));
        EXPECT_EQ(tm.tm_wday, static_cast<int>(((secondes_utc(tm) / 86400) % 7 + 11) % 7));
    }
}

#ifndef _WIN32
struct cas_zone {
    const char* tz;
    std::time_t t;
    long decalage;
    int heure;
};

TEST(SystemeHeure, LeDecalageEstCeluiDeLaZone) {
    // 2026-01-15 and 2026-07-15 at 12:00 UTC, in zones given by their rules.
    const cas_zone cas[] = {
        {"UTC0", 1768478400, 0, 12},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1768478400, 3600, 13},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1784116800, 7200, 14},
        {"EST5EDT,M3.2.0,M11.1.0", 1768478400, -18000, 7},
        {"EST5EDT,M3.2.0,M11.1.0", 1784116800, -14400, 8},
        {"IST-5:30", 1768478400, 19800, 17},
    };
    const char* avant = std::getenv("TZ");
    const std::string garde = avant ? avant : "";
    for (const cas_zone& c : cas) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        std::tm tm{};
        long decalage = 1;
        ASSERT_EQ(heure_locale(c.t, tm, decalage), 0);
        EXPECT_EQ(decalage, c.decalage);
        EXPECT_EQ(tm.tm_hour, c.heure);
    }
    if (avant) {
        setenv("TZ", garde.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
#endif

TEST_F(Systeme, LeDossierChangeAvecDesAccentsEtLesNomsRelatifsLeSuivent) {
    const fs::path avant = fs::current_path();
    const std::string saison = nom("fouille été 2026");
    ASSERT_TRUE(fs::create_directory(chemin(saison)));
    ecrire_fichier(dossier_ / "plat", "");

    EXPECT_EQ(changer_dossier(nom("absent").c_str()), ENOENT);
    EXPECT_EQ(changer_dossier(nom("plat").c_str()), ENOTDIR);
    // The system's own form of the path: "C:\...\fouille été 2026" on Windows.
    ASSERT_EQ(changer_dossier(saison.c_str()), 0);
    fichier f;
    bool cree = false;
    EXPECT_EQ(ouvrir("ESSAI.QRD", ouverture::nouveau, f, cree), 0);
    fermer(f);
    EXPECT_EQ(synchroniser_dossier_de("ESSAI.QRD"), 0);
    EXPECT_TRUE(fs::exists(chemin(saison) / "ESSAI.QRD"));
    ASSERT_EQ(changer_dossier(".."), 0);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), dossier_));
    fs::current_path(avant);
}

// --- the command line --------------------------------------------------------------

// The words that must come through whole: a Windows path, a name that
// Windows' ANSI code page cannot hold, a word with a space and a quote.
const char* const mots_essai[] = {"-C", "D:\\fouille\\2026", "Κνωσός été", "dit \"ici\""};

// The other program: writes the words after its first one as it got them, one a line.
int dire_mots(int argc, char** argv) {
    std::vector<std::string> mots;
    arguments(argc, argv, mots);
    std::ofstream f("mots.txt", std::ios::binary);
    for (std::size_t i = 2; i < mots.size(); ++i) f << mots[i] << "\n";
    return f ? 0 : 1;
}

TEST_F(Systeme, LaLigneDeCommandeArriveEnUtf8) {
    std::string attendu;
    for (const char* m : mots_essai) attendu += std::string(m) + "\n";
#ifdef _WIN32
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // Quoted as Windows programs split their command line.
    std::wstring ligne = L"\"" + std::wstring(exe) + L"\" --dire-mots";
    for (const char* m : mots_essai) {
        std::wstring w = chemin(m).wstring(), cite;
        for (wchar_t c : w) cite += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
        ligne += L" \"" + cite + L"\"";
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(exe, ligne.data(), nullptr, nullptr, FALSE, 0, nullptr, dossier_.c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(code, 0u);
    std::ifstream f(dossier_ / "mots.txt", std::ios::binary);
    const std::string lu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(lu, attendu);
#else
    // argv itself: the bytes as they came.
    std::vector<std::string> copie = {"zelmorin", "--dire-mots"};
    for (const char* m : mots_essai) copie.emplace_back(m);
    std::vector<char*> argv;
    for (std::string& m : copie) argv.push_back(m.data());
    const fs::path avant = fs::current_path();
    fs::current_path(dossier_);
    EXPECT_EQ(dire_mots(static_cast<int>(argv.size()), argv.data()), 0);
    fs::current_path(avant);
    std::ifstream f(dossier_ / "mots.txt", std::ios::binary);
    const std::string lu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(lu, attendu);
#endif
}

// --- stop requests -----------------------------------------------------------------

#ifndef _WIN32
TEST(SystemeArret, UnSignalDArretEstGardeEtReveilleLAttente) {
    ASSERT_EQ(ecouter_arrets(), 0);
    EXPECT_EQ(arret_demande(), 0);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        raise(sig);
        EXPECT_EQ(arret_demande(), sig);
        pollfd p{static_cast<int>(reveil_arret()), POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 1000), 1);
        oublier_arret();
        EXPECT_EQ(arret_demande(), 0);
        EXPECT_EQ(poll(&p, 1, 0), 0);
    }
    rendre_arrets();
    EXPECT_EQ(reveil_arret(), -1);
    struct sigaction sa {};
    sigaction(SIGTERM, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL);
}
#else
TEST(SystemeArret, CtrlPauseEstGardeEtReveilleLAttente) {
    ASSERT_EQ(ecouter_arrets(), 0);
    EXPECT_EQ(arret_demande(), 0);
    // Run with its output in a pipe, the program has no console of its own.
    if (GetConsoleWindow() == nullptr) AllocConsole();
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        const DWORD e = GetLastError();
        rendre_arrets();
        GTEST_SKIP() << "la console refuse d'envoyer Ctrl+Pause (erreur " << e << ")";
    }
    const HANDLE reveil = reinterpret_cast<HANDLE>(reveil_arret());
    const bool arrive = WaitForSingleObject(reveil, 5000) == WAIT_OBJECT_0;
    if (!arrive) {
        rendre_arrets();
        GTEST_SKIP() << "Ctrl+Pause n'est pas arrivé (console sans événements)";
    }
    EXPECT_EQ(arret_demande(), 21);
    oublier_arret();
    EXPECT_EQ(arret_demande(), 0);
    EXPECT_EQ(WaitForSingleObject(reveil, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    rendre_arrets();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // The other program of the lock tests, started again from this one.
    if (argc == 4 && std::strcmp(argv[1], "--tenir-verrou") == 0) {
        return tenir_verrou(argv[3], argv[2][0] == 'X' ? verrou::exclusif : verrou::partage);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--dire-mots") == 0) return dire_mots(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
