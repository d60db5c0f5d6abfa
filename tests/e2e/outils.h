// What the end-to-end tests share: the terminal types they run under, with
// the bytes each really sends, and the checks on a terminal given back.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "tests/e2e/terminal_virtuel.h"

namespace e2e {

struct terminal_type {
    const char* term;
    const char* f1;
    const char* shift_f10;
    bool ecran_alterne;  // terminfo has smcup / rmcup: the main screen comes back
};

// tmux and GNU screen pass the outer terminal's modified keys through
// unchanged; the Linux console sends its F20 for Shift+F10.
inline constexpr terminal_type terminaux[] = {
    {"xterm-256color", "\x1bOP", "\x1b[21;2~", true},  {"tmux-256color", "\x1bOP", "\x1b[21;2~", true},
    {"screen-256color", "\x1bOP", "\x1b[21;2~", true}, {"screen", "\x1bOP", "\x1b[21;2~", true},
    {"linux", "\x1b[[A", "\x1b[34~", false},
};

inline void PrintTo(const terminal_type& t, std::ostream* os) {
    *os << t.term;
}

// A test name from a TERM value.
inline std::string nom_de_test(std::string n) {
    for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

// Written on the main screen before the program starts.
inline constexpr const char* marqueur = "MARQUEUR DE L'ECRAN PRINCIPAL";

// After the program: main screen back with what it showed before, cursor
// visible in the terminal's own shape.
inline void verifier_terminal_rendu(const terminal_virtuel& t, bool ecran_alterne) {
    EXPECT_TRUE(t.curseur_visible());
    EXPECT_EQ(t.forme_curseur(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_FALSE(t.ecran_alterne());
    if (ecran_alterne) {
        EXPECT_NE(t.ligne(1).find(marqueur), std::string::npos) << t.tout();
    }
}

inline VTermKey fonction(int n) {
    return VTermKey(VTERM_KEY_FUNCTION(n));
}

// DOS colour to the index a 16-colour terminal reports.
inline int ansi(int c) {
    constexpr int ordre[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (c & 8) + ordre[c & 7];
}

}  // namespace e2e
