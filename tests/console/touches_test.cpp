/*
 * Feeds byte strings to the key decoder and checks how it sorts them (a key, something to discard,
 * or a beginning that needs more bytes), how many bytes it takes and which PC code it gives. Most
 * tests are tables whose rows pass one by one through a shared checker; the two that also compare
 * the typed character have their own loops. The flag fin tells the decoder that no more bytes will
 * come, so the same bytes can appear twice with different answers. The last test has no expected
 * answers: it generates strings and checks only that the decoder makes progress and stays within
 * its input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/peripherique.h"
#include "tests/locale_latin9.h"

namespace {

using console::decoder_touche;
using console::touche_lue;
using etat = touche_lue::etat;
namespace t = console::touche;

// The longueur counts the bytes the decoder must take from the front, not the size of the input:
// "ab" expects 1. The code defaults to 0 for results that carry no key.
struct attendu {
    etat quoi;
    std::size_t longueur;
    std::uint16_t code = 0;
};
// The name can stand beside the namespace console::touche because that one is reached only through
// the alias t. The length covers the whole sequence: ESC [ 1 5 ~ is five bytes, hence touche(5,
// t::f5).
constexpr attendu touche(std::size_t n, std::uint16_t code) {
    return {etat::touche, n, code};
}
// Bytes that give no key must still be taken whole. For Ctrl+Left, ESC [ 1 ; 5 D, a length of 1
// instead of 6 would leave "[1;5D" to be read as typed characters.
constexpr attendu ignoree(std::size_t n) {
    return {etat::ignoree, n};
}
// The 0 is only a filler: an incomplete result is never checked for its length.
constexpr attendu incomplet{etat::incomplet, 0};

// One table row. fin comes last with a default, so a row states it only when the input is over.
struct cas {
    std::string_view nom;
    // A view built from a plain literal stops at the first NUL, so a row containing one must give
    // its length explicitly.
    std::string_view octets;
    attendu resultat;
    bool fin = false;
};

// Makes bytes readable in failure messages: C3 followed by x becomes \xC3x. Looping on unsigned
// char matters where char is signed, since C3 would otherwise be negative and print sign-extended.
std::string montrer(std::string_view s) {
    std::string r;
    for (unsigned char c : s) {
        char b[8];
        std::snprintf(b, sizeof b, (c < 0x20 || c >= 0x7F) ? "\\x%02X" : "%c", c);
        r += b;
    }
    return r;
}

void verifier(const cas& c) {
    // The rows of a table all fail at the same source lines; this trace is what tells which row it
    // was.
    SCOPED_TRACE(std::string(c.nom) + ": \"" + montrer(c.octets) + "\"" + (c.fin ? " fin" : ""));
    const touche_lue r = decoder_touche(c.octets, c.fin);
    EXPECT_EQ(int(r.quoi), int(c.resultat.quoi));
    // An incomplete answer takes nothing, so its other fields are not compared. If the row
    // expected something else, the check just above has already failed.
    if (r.quoi == etat::incomplet) return;
    EXPECT_EQ(r.longueur, c.resultat.longueur);
    // The code is compared for keys only; for an ignored sequence it goes unchecked here.
    if (r.quoi == etat::touche) {
        EXPECT_EQ(r.code, c.resultat.code) << std::hex << r.code;
    }
}

// Trailing bytes after each sequence belong to the next key: the length must
// stop at the sequence's end.
TEST(DecoderTouche, TouchesDeFonctionDeChaqueTerminal) {
    // Terminals spell the same key differently: F1 is ESC O P, ESC [ [ A or ESC [ 1 1 ~. In rxvt
    // the last byte carries the modifier: ^ for Ctrl, $ for Shift, @ for both, which has no PC
    // code. In "linux broken" the length 3 leaves the CR to be read as Enter, whereas the unknown
    // letter Z is part of its sequence and is taken with it.
    const cas cases[] = {
        {"xterm F1", "\x1bOP", touche(3, t::f1)},
        {"xterm F4", "\x1bOSx", touche(3, t::f4)},
        {"xterm F5", "\x1b[15~", touche(5, t::f5)},
        {"xterm F6", "\x1b[17~", touche(5, t::f6)},
        {"xterm F10", "\x1b[21~a", touche(5, t::f10)},
        {"xterm F11", "\x1b[23~", touche(5, t::f11)},
        {"xterm F12", "\x1b[24~", touche(5, t::f12)},
        {"linux F1", "\x1b[[A", touche(4, t::f1)},
        {"linux F5", "\x1b[[E\x1b", touche(4, t::f5)},
        {"linux Shift+F3", "\x1b[25~", touche(5, 0x5600)},
        {"linux Shift+F5", "\x1b[28~", touche(5, 0x5800)},
        {"linux Shift+F10", "\x1b[34~", touche(5, t::shift_f10)},
        {"rxvt F1", "\x1b[11~", touche(5, t::f1)},
        {"rxvt F4", "\x1b[14~", touche(5, t::f4)},
        {"rxvt Ctrl+F1", "\x1b[11^", touche(5, t::ctrl_f1)},
        {"rxvt Ctrl+F10", "\x1b[21^", touche(5, t::ctrl_f10)},
        {"rxvt Ctrl+Shift+F1", "\x1b[11@", ignoree(5)},
        {"rxvt Shift+F11", "\x1b[23$", touche(5, t::shift_f11)},
        {"rxvt Shift+F12", "\x1b[24$x", touche(5, t::shift_f12)},
        {"linux F1 split", "\x1b[[", incomplet},
        {"linux F1 split, no more", "\x1b[[", ignoree(3), true},
        {"linux broken", "\x1b[[\r", ignoree(3)},
        {"linux unknown", "\x1b[[Z", ignoree(4)},
    };
    for (const cas& c : cases) verifier(c);
}

TEST(DecoderTouche, ModificateursXterm) {
    // The number after the semicolon is 1 plus Shift (1), Alt (2) and Ctrl (4): 5 is Ctrl alone, 6
    // is Ctrl+Shift. One modifier on a function key gives a code; two or more are ignored, as are
    // modified arrows and Delete.
    const cas cases[] = {
        {"Shift+F1", "\x1b[1;2P", touche(6, t::shift_f1)},
        {"Ctrl+F1", "\x1b[1;5P", touche(6, t::ctrl_f1)},
        {"Alt+F1", "\x1b[1;3P", touche(6, t::alt_f1)},
        {"Alt+F4", "\x1b[1;3S", touche(6, 0x6B00)},
        {"Shift+F10", "\x1b[21;2~", touche(7, t::shift_f10)},
        {"Ctrl+F10", "\x1b[21;5~", touche(7, t::ctrl_f10)},
        {"Alt+F10", "\x1b[21;3~", touche(7, t::alt_f10)},
        {"Ctrl+Shift+F10", "\x1b[21;6~", ignoree(7)},
        {"Alt+Shift+F10", "\x1b[21;4~", ignoree(7)},
        {"Ctrl+Alt+F10", "\x1b[21;7~", ignoree(7)},
        {"Ctrl+Alt+Shift+F1", "\x1b[1;8P", ignoree(6)},
        {"Shift+F5", "\x1b[15;2~", touche(7, 0x5800)},
        {"Shift+F11", "\x1b[23;2~", touche(7, t::shift_f11)},
        {"Ctrl+F11", "\x1b[23;5~", touche(7, t::ctrl_f11)},
        {"Alt+F12", "\x1b[24;3~", touche(7, t::alt_f12)},
        {"Ctrl+F12", "\x1b[24;5~", touche(7, t::ctrl_f12)},
        {"konsole Ctrl+F1", "\x1bO5P", touche(4, t::ctrl_f1)},
        {"konsole Alt+F1", "\x1bO3P", touche(4, t::alt_f1)},
        {"konsole Shift+F1", "\x1bO2P", touche(4, t::shift_f1)},
        {"SS3 with 1;m", "\x1bO1;5Q", touche(6, 0x5F00)},
        // A modifier on a key that already carries one has no PC code.
        {"Ctrl on linux Shift+F10", "\x1b[34;5~", ignoree(7)},
        {"Shift on linux Shift+F10", "\x1b[34;2~", ignoree(7)},
        {"F-key with n other than 1", "\x1b[2;5P", ignoree(6)},
        {"Ctrl+Left", "\x1b[1;5D", ignoree(6)},
        {"Shift+Up", "\x1b[1;2A", ignoree(6)},
        {"Ctrl+Delete", "\x1b[3;5~", ignoree(6)},
        {"modified, split", "\x1b[21;2", incomplet},
        {"empty modifier", "\x1b[1;P", ignoree(5)},
        {"CSI ~ with letters", "\x1bO21~", ignoree(5)},
    };
    for (const cas& c : cases) verifier(c);
}

TEST(DecoderTouche, EchapEtSequencesInconnues) {
    // 2 + 40 = 42 bytes with no final byte. The row expects all of them ignored although fin is
    // false: the decoder must not wait forever for an end. The string is a named local because the
    // row only holds a view of it.
    const std::string sans_fin = "\x1b[" + std::string(40, '1');
    // ESC is both a key and the start of sequences, and fin settles which. At the end of input ESC
    // [ becomes Alt+[, but ESC [ 2 1 ; 2 is dropped whole rather than typed out. A doubled ESC is
    // Alt when a function key's sequence follows; before a plain x only the first ESC is taken, as
    // Esc, and the next call reads Alt+x.
    const cas cases[] = {
        {"Esc alone, more may come", "\x1b", incomplet},
        {"Esc alone", "\x1b", touche(1, t::echap), true},
        {"CSI split", "\x1b[", incomplet},
        {"SS3 split", "\x1bO", incomplet},
        {"CSI split, no more: Alt+[", "\x1b[", touche(2, 0x1A00), true},
        {"SS3 split, no more: Alt+O", "\x1bO", touche(2, 0x1800), true},
        {"parameters split, no more", "\x1b[21;2", ignoree(6), true},
        {"unknown CSI", "\x1b[200~x", ignoree(6)},
        {"unknown SS3", "\x1bOx", ignoree(3)},
        {"CSI with intermediate", "\x1b[2 qA", ignoree(5)},
        {"focus report", "\x1b[I", ignoree(3)},
        {"broken by a control byte", "\x1b[12\r", ignoree(4)},
        {"endless parameters", sans_fin, ignoree(42)},
        {"Esc Esc, more may come", "\x1b\x1b", incomplet},
        {"Esc Esc", "\x1b\x1b", touche(1, t::echap), true},
        {"Esc then Alt+x", "\x1b\x1bx", touche(1, t::echap)},
        {"rxvt Alt+F1", "\x1b\x1b[11~", touche(6, t::alt_f1)},
        {"rxvt Alt+F12", "\x1b\x1b[24~", touche(6, t::alt_f12)},
        {"Esc Esc xterm F1", "\x1b\x1bOP", touche(4, t::alt_f1)},
        {"rxvt Alt+Shift+F10", "\x1b\x1b[34~", ignoree(6)},
        {"rxvt Alt+Ctrl+F1", "\x1b\x1b[11^", ignoree(6)},
        {"rxvt Alt+Left", "\x1b\x1b[D", ignoree(4)},
        {"rxvt Alt+F1 split", "\x1b\x1b[11", incomplet},
        {"rxvt Alt+F1 split, no more", "\x1b\x1b[11", ignoree(5), true},
        {"Esc Esc Alt+[", "\x1b\x1b[", ignoree(3), true},
    };
    for (const cas& c : cases) verifier(c);
}

// Alt+key arrives as ESC and the key's byte; the PC code is the key's scan
// code with character 0, whatever Shift did to the character.
TEST(DecoderTouche, AltEtUneTouche) {
    // Some literals are split because a hex escape swallows every hex digit after it: "\x1ba"
    // would be one oversized escape, while q or m end it by themselves. Alt+Space is the exception
    // among the codes, keeping its character: 0x39 then 0x20.
    const cas cases[] = {
        {"Alt+A",
         "\x1b"
         "a",
         touche(2, 0x1E00)},
        {"Alt+Shift+A",
         "\x1b"
         "A",
         touche(2, 0x1E00)},
        {"Alt+Q", "\x1bqz", touche(2, 0x1000)},
        {"Alt+M", "\x1bm", touche(2, 0x3200)},
        {"Alt+Z", "\x1bZ", touche(2, 0x2C00)},
        {"Alt+1",
         "\x1b"
         "1",
         touche(2, 0x7800)},
        {"Alt+0",
         "\x1b"
         "0",
         touche(2, 0x8100)},
        {"Alt+Shift+1", "\x1b!", touche(2, 0x7800)},
        {"Alt+=", "\x1b=", touche(2, 0x8300)},
        {"Alt+/", "\x1b/", touche(2, 0x3500)},
        {"Alt+Space", "\x1b ", touche(2, 0x3920)},
        {"Alt+Enter", "\x1b\r", touche(2, 0x1C00)},
        {"Alt+Backspace", "\x1b\x7f", touche(2, 0x0E00)},
        {"Alt+Tab", "\x1b\t", touche(2, 0xA500)},
        {"Alt+[ then more", "\x1b[", incomplet},
        {"Alt+e acute: no PC code", "\x1b\xC3\xA9x", ignoree(3)},
        {"Alt+e acute, split", "\x1b\xC3", incomplet},
        {"Alt+Ctrl+C: no PC code", "\x1b\x03", ignoree(2)},
    };
    for (const cas& c : cases) verifier(c);
}

TEST(DecoderTouche, ToucheDEditionEtDeplacement) {
    // CR and LF give the same key, as do DEL and BS, and arrows are accepted after ESC [ and ESC O
    // alike. Control bytes with no key, such as Ctrl+C, still take one byte so that reading goes
    // on.
    const cas cases[] = {
        {"Enter CR", "\r", touche(1, t::entree)},
        {"Enter LF", "\n", touche(1, t::entree)},
        {"keypad Enter", "\x1bOM", touche(3, t::entree)},
        {"Backspace DEL", "\x7f", touche(1, t::retour_arriere)},
        {"Backspace BS", "\b", touche(1, t::retour_arriere)},
        {"Left", "\x1b[D", touche(3, t::gauche)},
        {"Left, keypad mode", "\x1bOD", touche(3, t::gauche)},
        {"Right", "\x1b[C", touche(3, t::droite)},
        {"Up", "\x1bOA", touche(3, t::haut)},
        {"Down", "\x1b[B", touche(3, t::bas)},
        {"Home xterm", "\x1b[H", touche(3, t::debut)},
        {"Home keypad mode", "\x1bOH", touche(3, t::debut)},
        {"Home linux", "\x1b[1~", touche(4, t::debut)},
        {"Home rxvt", "\x1b[7~", touche(4, t::debut)},
        {"End xterm", "\x1b[F", touche(3, t::fin)},
        {"End linux", "\x1b[4~", touche(4, t::fin)},
        {"End rxvt", "\x1b[8~", touche(4, t::fin)},
        {"Insert", "\x1b[2~", touche(4, t::inser)},
        {"Delete", "\x1b[3~", touche(4, t::suppr)},
        {"Page up", "\x1b[5~", touche(4, t::page_haut)},
        {"Page down", "\x1b[6~", touche(4, t::page_bas)},
        {"Tab", "\t", touche(1, t::tabulation)},
        {"Shift+Tab", "\x1b[Z", touche(3, 0x0F00)},
        {"NUL", std::string_view("\0", 1), ignoree(1)},
        {"Ctrl+C", "\x03", ignoree(1)},
        {"Ctrl+Z", "\x1a", ignoree(1)},
        {"space", " ", touche(1, ' ')},
        {"letter", "ab", touche(1, 'a')},
        {"tilde", "~", touche(1, '~')},
    };
    for (const cas& c : cases) verifier(c);
}

TEST(DecoderTouche, CaracteresAccentues) {
    // Valid UTF-8 is converted to code page 437, or to remplacant when it has no usable place
    // there. Malformed input takes only the part that could still have begun a character: E2 82 x
    // takes 2, but E0 82 A9 takes 1, since 82 cannot follow E0.
    const cas cases[] = {
        {"e acute", "\xC3\xA9", touche(2, 0x82)},
        {"a grave", "\xC3\xA0x", touche(2, 0x85)},
        {"c cedilla", "\xC3\xA7", touche(2, 0x87)},
        {"E acute", "\xC3\x89", touche(2, 0x90)},
        {"peseta", "\xE2\x82\xA7", touche(3, 0x9E)},
        {"box drawing", "\xE2\x95\x90", touche(3, 0xCD)},
        {"no-break space", "\xC2\xA0", touche(2, 0xFF)},
        {"smiley: a control code in code page 437", "\xE2\x98\xBB", touche(3, t::remplacant)},
        {"euro: not in code page 437", "\xE2\x82\xAC", touche(3, t::remplacant)},
        {"emoji", "\xF0\x9F\x98\x80", touche(4, t::remplacant)},
        {"oe ligature", "\xC5\x93", touche(2, t::remplacant)},
        {"C1 control as UTF-8", "\xC2\x9B", ignoree(2)},
        {"split, more may come", "\xE2\x82", incomplet},
        {"split, no more", "\xE2\x82", touche(2, t::remplacant), true},
        {"lone continuation byte", "\xA9", touche(1, t::remplacant)},
        {"bad continuation", "\xC3x", touche(1, t::remplacant)},
        {"bad third byte", "\xE2\x82x", touche(2, t::remplacant)},
        {"overlong two bytes", "\xC1\xA9", touche(1, t::remplacant)},
        {"overlong three bytes", "\xE0\x82\xA9", touche(1, t::remplacant)},
        {"surrogate", "\xED\xA0\x80", touche(1, t::remplacant)},
        {"past U+10FFFF", "\xF4\x90\x80\x80", touche(1, t::remplacant)},
        {"invalid lead", "\xFF", touche(1, t::remplacant)},
    };
    for (const cas& c : cases) verifier(c);
}

// The character each key types, kept as typed whatever code page 437 has;
// bytes that are no UTF-8 (overlong forms, surrogates) are no character.
TEST(DecoderTouche, LeCaractereTapeEstGardeTelQuel) {
    // Here tape is 0 for a key that types no character, such as F1. Ê has no place in code page
    // 437, yet must come through unchanged in caractere.
    const struct {
        const char* octets;
        char32_t tape;
    } cas[] = {
        {"a", U'a'},
        {"\xC5\x93", U'œ'},
        {"\xE2\x82\xAC", U'€'},
        {"\xC3\x8A", U'Ê'},
        {"\xF0\x9F\x98\x80", U'\U0001F600'},
        {"\xC0\xAF", U'\uFFFD'},
        {"\xE0\x80\xAF", U'\uFFFD'},
        {"\xED\xA0\x80", U'\uFFFD'},
        {"\xED\xBF\xBF", U'\uFFFD'},
        {"\x1bOP", 0},
    };
    for (const auto& c : cas) {
        const touche_lue r = decoder_touche(c.octets, true);
        EXPECT_EQ(r.quoi, etat::touche) << montrer(c.octets);
        EXPECT_EQ(r.caractere, c.tape) << montrer(c.octets);
    }
}

// Bytes that form UTF-8 are UTF-8 in any locale: a terminal over ssh speaks
// it under a C locale. Other bytes are the terminal's charset's, one a
// character; only what fits neither is the stand-in, never dropped.
TEST(DecoderTouche, LUtf8PuisLeJeuDuTerminalPuisLeRemplacant) {
    // These must outlive the table, whose rows hold references to them.
    const console::jeu_de_caracteres c{}, l9 = latin9();
    const struct {
        const char* nom;
        std::string_view octets;
        const console::jeu_de_caracteres& jeu;
        bool fin;
        attendu resultat;
        char32_t tape;
    } cas[] = {
        {"UTF-8 e acute, C locale", "\xC3\xA9", c, false, touche(2, 0x82), U'é'},
        {"UTF-8 oe, C locale", "\xC5\x93", c, false, touche(2, t::remplacant), U'œ'},
        {"UTF-8 euro, C locale", "\xE2\x82\xAC", c, false, touche(3, t::remplacant), U'€'},
        {"UTF-8 e acute, Latin-9 locale", "\xC3\xA9", l9, false, touche(2, 0x82), U'é'},
        {"UTF-8 euro, Latin-9 locale", "\xE2\x82\xAC", l9, true, touche(3, t::remplacant), U'€'},
        {"Latin-9 e acute", "\xE9", l9, true, touche(1, 0x82), U'é'},
        {"Latin-9 e acute, more may come", "\xE9", l9, false, incomplet, 0},
        {"Latin-9 e acute then a letter", "\xE9x", l9, false, touche(1, 0x82), U'é'},
        {"Latin-9 e acute then euro", "\xE9\xA4", l9, true, touche(1, 0x82), U'é'},
        {"Latin-9 oe", "\xBD", l9, true, touche(1, t::remplacant), U'œ'},
        {"Latin-9 euro", "\xA4", l9, true, touche(1, t::remplacant), U'€'},
        {"Latin-9 pound", "\xA3", l9, true, touche(1, 0x9C), U'£'},
        {"Latin-9 copyright: not in code page 437", "\xA9", l9, true, touche(1, t::remplacant), U'©'},
        {"Latin-9 C1 control", "\x9B", l9, true, ignoree(1), 0},
        {"Alt+Latin-9 e acute: no PC code", "\x1b\xE9x", l9, false, ignoree(2), 0},
        {"no UTF-8, C locale", "\xE9", c, true, touche(1, t::remplacant), U'\uFFFD'},
        {"bad continuation, C locale", "\xC3x", c, false, touche(1, t::remplacant), U'\uFFFD'},
        {"lone byte of oe, C locale", "\x93", c, false, touche(1, t::remplacant), U'\uFFFD'},
    };
    // E9 is é in Latin-9 but also opens a three-byte UTF-8 character, so alone it is incomplete
    // until fin is set. Followed by x it is settled at once, and E9 A4 at the end of input takes 1
    // byte, leaving A4 for the euro.
    for (const auto& k : cas) {
        SCOPED_TRACE(std::string(k.nom) + ": \"" + montrer(k.octets) + "\"" + (k.fin ? " fin" : ""));
        const touche_lue r = decoder_touche(k.octets, k.fin, k.jeu);
        EXPECT_EQ(int(r.quoi), int(k.resultat.quoi));
        if (r.quoi == etat::incomplet) continue;
        EXPECT_EQ(r.longueur, k.resultat.longueur);
        // Unlike in verifier, this also runs for ignored results, whose code must then be 0.
        EXPECT_EQ(r.code, k.resultat.code) << std::hex << r.code;
        EXPECT_EQ(r.caractere, k.tape) << std::hex << std::uint32_t(r.caractere);
    }
}

// Whatever the bytes, the decoder moves on: a touche or ignoree result eats
// at least one byte and never more than it was given.
TEST(DecoderTouche, ToujoursAuMoinsUnOctetConsomme) {
    const console::jeu_de_caracteres jeux[] = {{}, latin9()};
    // A fixed seed gives the same strings on every run, so a failure can be reproduced.
    std::uint32_t graine = 12345;
    for (int essai = 0; essai < 20000; ++essai) {
        std::string o;
        // Lengths run from 1 to 9, so no string is empty; the first seed gives 12345 % 9 = 6,
        // hence 7 bytes.
        const int n = 1 + int(graine % 9);
        for (int i = 0; i < n; ++i) {
            graine = graine * 1103515245u + 12345u;
            // Pieces of real sequences and UTF-8 characters, so that random strings often form
            // whole, cut or broken ones; evenly drawn bytes would seldom start with ESC.
            const unsigned char alphabet[] = {0x1B, '[',  'O',  '1',  ';', '5', '~',
                                              'P',  0xC3, 0xA9, 0xE2, 'a', '$', '^'};
            // The low bits of such a generator repeat quickly, so the index comes from bit 16
            // upwards.
            o += char(alphabet[(graine >> 16) % sizeof alphabet]);
        }
        for (const console::jeu_de_caracteres& jeu : jeux)
            for (bool fin : {false, true}) {
                const touche_lue r = decoder_touche(o, fin, jeu);
                if (r.quoi == etat::incomplet) {
                    // Once fin is set, waiting would leave the bytes stuck, so each string must
                    // give a key or be ignored.
                    EXPECT_FALSE(fin && o.size() > 0) << montrer(o);
                    continue;
                }
                // A length of 0 would make a caller decode the same bytes again without end; one
                // beyond the size would discard bytes it does not have.
                ASSERT_GE(r.longueur, 1u) << montrer(o);
                ASSERT_LE(r.longueur, o.size()) << montrer(o);
            }
    }
}

}  // namespace
