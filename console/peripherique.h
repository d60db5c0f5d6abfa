// The back-ends' side of the console: the screen memory a back-end shows,
// the keys it gives, and the key decoder of the terminal back-end; and a
// scripted back-end, with views of the screen as text, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace console {

// One cell of PC text memory: a code page 437 character and an attribute
// (foreground bits 0-3, background bits 4-6, blink bit 7).
struct cellule {
    std::uint8_t car = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const cellule&, const cellule&) = default;
};

// The whole visible state of the console. Coordinates are 1-based screen
// positions (column, row).
struct ecran {
    cellule cases[hauteur][largeur];
    int gauche = 1, haut = 1, droite = largeur, bas = hauteur;  // active window
    int x = 1, y = 1;          // cursor; x may be droite + 1 right after the last column
    std::uint8_t attr = 0x07;  // current attribute
    int curseur = curseur_normal;
    std::uint8_t bordure = 0;  // border (overscan) colour, 0-15
    // Bumped by each clrscr of the whole screen: a back-end then shows the
    // screen anew, whatever else appeared on its terminal meanwhile.
    unsigned effacements = 0;

    const cellule& at(int col, int ligne) const { return cases[ligne - 1][col - 1]; }
};

// A key as a back-end delivers it: its PC code and, for a typed character,
// the character itself, which a typed line keeps as typed (the code then
// holds the code page 437 character, or the stand-in when there is none).
// A character key without `caractere` is the glyph of its code.
struct touche_tapee {
    std::uint16_t code = 0;
    char32_t caractere = 0;
    touche_tapee() = default;
    touche_tapee(std::uint16_t c, char32_t u = 0) : code(c), caractere(u) {}  // a bare code is a key
};

// The key that types `u`: its code page 437 code, or the stand-in.
touche_tapee touche_de_caractere(char32_t u);

// Where the keys come from and where the screen goes.
class peripherique {
public:
    virtual ~peripherique() = default;
    // Shows `e`, then waits for the next key and returns it.
    virtual touche_tapee attendre_touche(const ecran& e) = 0;
    // Rings the bell: a key could not be taken.
    virtual void sonner() {}
    // Shows `e` now, without waiting for a key: what the program is about to
    // do may take a while, and the operator should not wait for it to see.
    virtual void presenter(const ecran& e) { (void)e; }
    // Shows `e` and waits at most `millisecondes` for a key: its PC code,
    // or 0 when none came; the keys typed by then are all taken, and Esc is
    // given when one of them was Esc. A back-end that cannot look at its
    // keys meanwhile shows, waits, and gives none.
    virtual std::uint16_t touche_pendant(const ecran& e, int millisecondes);
};

// Routes the console to `p` (nullptr: no back-end; waiting for a key then
// throws fin_des_touches).
void brancher(peripherique* p);

// Back to a fresh console: blank light grey on black, full window, normal
// cursor, empty keyboard and input buffers. The back-end stays.
void reinitialiser();

const ecran& ecran_actuel();

char32_t unicode_de(std::uint8_t c);  // glyph of a code page 437 character
int cp437_de(char32_t u);             // code page 437 code of a glyph, -1 when none

// --- views for tests and diagnostics ------------------------------------------
// Row `ligne`, columns c1..c2, as UTF-8 text.
std::string texte(const ecran& e, int ligne, int c1 = 1, int c2 = largeur);
// Attributes of row `ligne`, columns c1..c2, two hex digits a cell.
std::string attributs(const ecran& e, int ligne, int c1 = 1, int c2 = largeur);

// --- scripted back-end for tests ------------------------------------------------
// Ran out of scripted keys.
struct fin_des_touches : std::exception {
    const char* what() const noexcept override { return "fin des touches"; }
};

class script : public peripherique {
public:
    script& touches(std::initializer_list<std::uint16_t> codes);
    // UTF-8 text typed key by key; '\r' or '\n' is Enter, '\b' Backspace, '\t' Tab,
    // '\x1b' Esc; each character typed as itself (its code the stand-in when code
    // page 437 has no such letter or sign), and bytes that are no UTF-8 as the
    // stand-in, U+FFFD, as a terminal types them.
    script& taper(std::string_view texte);
    touche_tapee attendre_touche(const ecran& e) override;
    void sonner() override { ++sonneries; }
    void presenter(const ecran& e) override { presentes.push_back(e); }
    // Takes the keys of pendant_attente, one a call, then none.
    std::uint16_t touche_pendant(const ecran& e, int millisecondes) override;
    std::deque<std::uint16_t> pendant_attente;  // keys typed while the program waits

    std::deque<touche_tapee> a_venir;  // keys still to come
    std::vector<ecran> vues;           // the screen at each wait, in order
    int sonneries = 0;                 // times the bell rang
    std::vector<ecran> presentes;      // the screen each time it was shown between waits
};

// --- key decoding for terminal back-ends ---------------------------------------
// A charset of one byte a character (ISO-8859-15...): the character each
// byte from 0x80 stands for, 0 where none does. Empty in a UTF-8 or C locale.
struct jeu_de_caracteres {
    char32_t haut[128] = {};
};
// The charset of the current locale's characters (LC_CTYPE), when it is
// one byte a character; empty otherwise.
jeu_de_caracteres jeu_du_locale();

// The first key in the bytes a terminal sent. Bytes from 0x80 are UTF-8
// wherever they form it, whatever the locale: a terminal over ssh or in a
// bare system speaks UTF-8 under a C locale. Other bytes are the
// characters of `jeu`, the terminal's own charset, and the stand-in where
// it has none. `fin`: no further byte is coming soon, so an Esc on its own
// is the Esc key, and a UTF-8 sequence cut short is what it is.
struct touche_lue {
    enum class etat { incomplet, touche, ignoree };
    etat quoi;             // incomplet: wait for more bytes (nothing consumed)
    std::size_t longueur;  // bytes consumed
    std::uint16_t code;    // PC key code when quoi == touche
    char32_t caractere;    // the character typed, 0 for a key that is none
};
touche_lue decoder_touche(std::string_view octets, bool fin, const jeu_de_caracteres& jeu = {});

}  // namespace console
