#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"

namespace {

// Taking a terminal fails for want of a file descriptor: the reason is told
// in French, with the error's number, and nothing of the terminal is taken.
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
    const int libre = dup(0);
    ASSERT_GE(libre, 0);
    close(libre);
    rlimit avant{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &avant), 0);
    rlimit serre = avant;
    serre.rlim_cur = static_cast<rlim_t>(libre) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &serre), 0);
    std::string erreur;
    const bool ouvert = console::ouvrir_terminal(esclave, esclave, erreur);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &avant), 0);

    if (ouvert) console::fermer_terminal();
    EXPECT_FALSE(ouvert);
    EXPECT_EQ(erreur.find("Too many"), std::string::npos) << erreur;
    EXPECT_EQ(erreur, "impossible de créer un tube : trop de fichiers ouverts");
    std::fclose(esclave);
    close(maitre);
}

}  // namespace
