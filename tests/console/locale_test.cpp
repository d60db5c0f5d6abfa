#include <gtest/gtest.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "console/peripherique.h"
#include "tests/fichiers_test.h"
#include "tests/locale_latin9.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The charset jeu_du_locale reads under the locale `nom`; none when this
// system has no such locale.
std::optional<console::jeu_de_caracteres> jeu_sous(const char* nom) {
#if defined(__SANITIZE_ADDRESS__)
    // glibc keeps a few bytes of a locale it loaded from LOCPATH past
    // freelocale: its leak, not the program's.
    const __lsan::ScopedDisabler sans_fuites;
#endif
    const locale_t l = newlocale(LC_CTYPE_MASK, nom, locale_t(0));
    if (l == locale_t(0)) return std::nullopt;
    const locale_t avant = uselocale(l);
    const console::jeu_de_caracteres jeu = console::jeu_du_locale();
    uselocale(avant);
    freelocale(l);
    return jeu;
}

// The bytes whose characters differ, for the failure message.
std::string differences(const console::jeu_de_caracteres& a, const console::jeu_de_caracteres& b) {
    std::string d;
    for (int i = 0; i < 128; ++i) {
        if (a.haut[i] == b.haut[i]) continue;
        char s[40];
        std::snprintf(s, sizeof s, " %02X:U+%04X/U+%04X", 0x80 + i, unsigned(a.haut[i]), unsigned(b.haut[i]));
        d += s;
    }
    return d;
}

// The C and UTF-8 locales have no charset of their own: bytes from 0x80
// that are no UTF-8 are the stand-in there.
TEST(JeuDuLocale, AucunSousLesLocalesCEtUtf8) {
    const auto c = jeu_sous("C");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(differences(*c, {}), "");
    if (const auto u = jeu_sous("C.UTF-8")) {
        EXPECT_EQ(differences(*u, {}), "");
    }
}

// A locale of ISO-8859-15 gives each byte its sign, when this system can
// make one.
TEST(JeuDuLocale, UnLocaleIso885915DonneChaqueOctetSonSigne) {
    const std::string dossier = dossier_temporaire("zelmorin-locale-");
    ASSERT_FALSE(dossier.empty());
    std::optional<console::jeu_de_caracteres> jeu;
    if (faire_locale_latin9(dossier)) {
        const char* avant = std::getenv("LOCPATH");
        const std::string ancien = avant != nullptr ? avant : "";
        setenv("LOCPATH", dossier.c_str(), 1);
        jeu = jeu_sous("fr_FR.ISO-8859-15");
        if (avant != nullptr) {
            setenv("LOCPATH", ancien.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    std::filesystem::remove_all(dossier);
    if (!jeu) GTEST_SKIP() << "localedef ne sait pas faire fr_FR.ISO-8859-15 ici";
    EXPECT_EQ(differences(*jeu, latin9()), "");
}

}  // namespace
