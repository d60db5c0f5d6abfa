// A stop signal while a long file is read at start-up: the reading ends at
// once, nothing is written and the terminal is given back.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e/outils.h"

namespace {

namespace fs = std::filesystem;
using e2e::lancement;
using e2e::terminal_virtuel;

TEST(Arret, PendantLaLectureDUnLongFichierRienNEstEnregistre) {
    std::string dossier = (fs::temp_directory_path() / "zelmorin-arret-XXXXXX").string();
    ASSERT_NE(mkdtemp(dossier.data()), nullptr);
    const fs::path qrd = fs::path(dossier) / "ESSAI.QRD";
    // 256 MiB of empty lines: a scan of a second or so.
    {
        std::FILE* f = std::fopen(qrd.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string lignes(1 << 20, '\n');
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(std::fwrite(lignes.data(), 1, lignes.size(), f), lignes.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    lancement l;
    l.programme = ZELMORIN_PROGRAMME;
    l.dossier = dossier;
    {
        terminal_virtuel t(l);
        // Nothing shows while the file is read: the menu comes after.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(t.contient("Auteur : VASKORIN")) << "the reading was over before the signal";
        t.signaler(SIGTERM);
        ASSERT_TRUE(t.attendre_fin()) << t.tout();
        EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 128 + SIGTERM) << t.statut();
        e2e::verifier_terminal_rendu(t, false);
    }
    EXPECT_EQ(fs::file_size(qrd), 256u << 20);
    fs::remove_all(dossier);
}

}  // namespace
