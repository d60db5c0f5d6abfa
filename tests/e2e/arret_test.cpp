// A stop signal while a long file is read at start-up: the reading ends at
// once, nothing is written and the terminal is given back.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/outils.h"

namespace {

namespace fs = std::filesystem;
using e2e::lancement;
using e2e::terminal_virtuel;

// The program reads ESSAI.QRD under its exclusive lock: a lock refused to
// another descriptor says the reading has begun and is not over. A lock
// taken is let go at once, so that the program waits for it 5 ms at most.
bool verrou_tenu_ailleurs(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        (void)flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

TEST(Arret, PendantLaLectureDUnLongFichierRienNEstEnregistre) {
    std::string dossier = (fs::temp_directory_path() / "zelmorin-arret-XXXXXX").string();
    ASSERT_NE(mkdtemp(dossier.data()), nullptr);
    const fs::path qrd = fs::path(dossier) / "ESSAI.QRD";
    // 256 MiB of empty lines: a scan long enough to be stopped in.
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
        const int fd = open(qrd.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        terminal_virtuel t(l);
        // The signal goes once the reading is seen under way. Should the
        // reading end between that sight and the signal (a test held off the
        // processor that long), the stop comes at the menu instead, with the
        // same status, terminal and file: what is checked holds either way.
        EXPECT_TRUE(t.attendre([&] { return verrou_tenu_ailleurs(fd) || t.contient("Auteur : VASKORIN"); },
                               std::chrono::seconds(60)))
            << t.tout();
        close(fd);
        t.signaler(SIGTERM);
        ASSERT_TRUE(t.attendre_fin()) << t.tout();
        EXPECT_TRUE(WIFEXITED(t.statut()) && WEXITSTATUS(t.statut()) == 128 + SIGTERM) << t.statut();
        e2e::verifier_terminal_rendu(t, false);
    }
    EXPECT_EQ(fs::file_size(qrd), 256u << 20);
    fs::remove_all(dossier);
}

}  // namespace
