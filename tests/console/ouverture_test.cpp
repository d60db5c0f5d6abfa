#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "tests/fichiers_test.h"

namespace {

// Taking a terminal fails for want of a file descriptor: the reason is told
// in French words, and nothing of the terminal is taken.
TEST(OuvertureTerminal, UnEchecSystemeEstDitEnFrancais) {
    const int maitre = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(maitre, 0);
    ASSERT_EQ(grantpt(maitre), 0);
    ASSERT_EQ(unlockpt(maitre), 0);
    std::FILE* esclave = std::fopen(ptsname(maitre), "r+");
    ASSERT_NE(esclave, nullptr);
    setenv("TERM", "xterm-256color", 1);

    // One descriptor left: enough to read the terminal's description, not
    // for the two ends of a pipe.
    std::string erreur;
    bool ouvert = false;
    {
        const un_descripteur_libre un;
        ASSERT_TRUE(un.pret);
        ouvert = console::ouvrir_terminal(esclave, esclave, erreur);
    }

    if (ouvert) console::fermer_terminal();
    EXPECT_FALSE(ouvert);
    EXPECT_EQ(erreur.find("Too many"), std::string::npos) << erreur;
    EXPECT_EQ(erreur, "impossible de créer un tube : trop de fichiers ouverts");
    std::fclose(esclave);
    close(maitre);
}

}  // namespace
