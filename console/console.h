// The text console: an in-memory 80 x 25 PC text screen, the conio-style
// operations that draw on it, the keyboard and the line-oriented standard
// input readers. A back-end (a real terminal, or a script in tests) shows the
// screen each time the program waits for a key and delivers the keys as PC
// key codes (scan code x 256 + character code). The back-ends' side, the
// screen memory and the keys they give, is console/peripherique.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace console {

inline constexpr int largeur = 80;
inline constexpr int hauteur = 25;

// Cursor shapes, as _setcursortype takes them.
inline constexpr int curseur_cache = 0;
inline constexpr int curseur_plein = 1;
inline constexpr int curseur_normal = 2;

// PC key codes as bioskey(0) returns them.
namespace touche {
inline constexpr std::uint16_t f1 = 0x3B00, f2 = 0x3C00, f3 = 0x3D00, f4 = 0x3E00;
inline constexpr std::uint16_t f5 = 0x3F00, f6 = 0x4000, f7 = 0x4100, f8 = 0x4200;
inline constexpr std::uint16_t f9 = 0x4300, f10 = 0x4400, f11 = 0x8500, f12 = 0x8600;
inline constexpr std::uint16_t shift_f1 = 0x5400, shift_f10 = 0x5D00;  // Shift+Fn = 0x5300 + n
inline constexpr std::uint16_t ctrl_f1 = 0x5E00, ctrl_f10 = 0x6700;    // Ctrl+Fn  = 0x5D00 + n
inline constexpr std::uint16_t alt_f1 = 0x6800, alt_f10 = 0x7100;      // Alt+Fn   = 0x6700 + n
inline constexpr std::uint16_t shift_f11 = 0x8700, shift_f12 = 0x8800;
inline constexpr std::uint16_t ctrl_f11 = 0x8900, ctrl_f12 = 0x8A00;
inline constexpr std::uint16_t alt_f11 = 0x8B00, alt_f12 = 0x8C00;
inline constexpr std::uint16_t echap = 0x011B, entree = 0x1C0D, retour_arriere = 0x0E08;
inline constexpr std::uint16_t gauche = 0x4B00, droite = 0x4D00, haut = 0x4800, bas = 0x5000;
inline constexpr std::uint16_t debut = 0x4700, fin = 0x4F00, page_haut = 0x4900, page_bas = 0x5100;
inline constexpr std::uint16_t inser = 0x5200, suppr = 0x5300;
inline constexpr std::uint16_t tabulation = 0x0F09;
// A typed character: code page 437 code `c` (printable ASCII or 0x80-0xFF).
constexpr std::uint16_t caractere(std::uint8_t c) {
    return c;
}
// Alt+letter, Alt+digit and the like: the key's scan code, character 0.
std::uint16_t alt(char c);  // 0 when the key has no Alt code
// Typed in place of a character that code page 437 cannot show: it is seen
// on screen and, like any other sign, ends a number.
inline constexpr std::uint8_t remplacant = '?';
}  // namespace touche

// The program was asked to stop (SIGTERM, SIGHUP...) while it waited for a key.
struct interruption : std::exception {
    int signal;
    explicit interruption(int s) : signal(s) {}
    const char* what() const noexcept override { return "interruption"; }
};

// Shows the screen as it stands now on the back-end, before the next wait.
void presenter();
// Shows the screen and takes a key typed within `millisecondes`, 0 for
// none: for a wait the program can be asked to give up.
std::uint16_t touche_pendant(int millisecondes);

// --- conio operations -------------------------------------------------------
void window(int left, int top, int right, int bottom);
void clrscr();
void gotoxy(int x, int y);  // relative to the window; ignored when outside it
int wherex();
int wherey();
void textcolor(int c);       // attr = (attr & 0x70) | (c & 0x8F)
void textbackground(int c);  // attr = (attr & 0x8F) | ((c << 4) & 0x70)
// Formatted text (a UTF-8 format) at the cursor in the current attribute;
// wraps at the window's right edge. Returns the number of cells written.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _setcursortype(int t);
void couleur_bordure(int c);  // border colour, c & 0x0F
// The cells of the screen's rectangle (left, top)-(right, bottom), in
// whole-screen coordinates, two bytes each (character, attribute), row by
// row: copied out, and put back. 0 when the rectangle leaves the screen.
int gettext(int left, int top, int right, int bottom, void* destination);
int puttext(int left, int top, int right, int bottom, const void* source);

// --- keyboard -----------------------------------------------------------------
unsigned bioskey(int cmd);  // cmd 0: wait for a key, scan code x 256 + character
int getch();                // character code; an extended key gives 0, then its scan code
// buf[0] is the capacity: at most buf[0] - 1 characters are typed, echoed.
// Returns &buf[2], NUL-terminated; buf[1] holds the length.
char* cgets(char* buf);

// Typed lines (standard input and cgets) stop at this screen column, so that
// they never run into what is drawn to their right; the window's right edge
// always stops them too.
void limiter_saisie(int derniere_colonne);
// The next typed line (standard input or cgets) starts as `valeur` (UTF-8),
// shown at the cursor as if typed: Enter keeps it, Backspace takes back its
// characters, and a character typed before any Backspace replaces it whole.
void proposer_reponse(std::string_view valeur);

// --- standard input and output on the console ---------------------------------
// Text at the cursor (UTF-8 format); each character keeps its cell's attribute.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// scanf("%lf"): skips blanks and line ends, then an optional sign, digits, an
// optional "." part and exponent. A comma followed by a digit is read as the
// decimal point, as a point would be ("2,5" is 2.5, ",5" is 0.5); "2," is 2
// followed by something else. Returns false and leaves `v` as it was when
// no number can be read.
bool lire_nombre(double& v);
// Whether what is left of the typed line is only blanks.
bool reste_blanc();
// scanf("%Ns"): skips blanks and line ends, then takes at most n characters up
// to the next blank. `dst` holds n + 1 bytes. Returns false when nothing was read.
bool lire_mot(char* dst, std::size_t n);
// The whole answer: the rest of the typed line (the next line typed when
// none is pending), at most n characters, in UTF-8 exactly as typed, without
// its leading and trailing blanks; a Tab is the blank it showed. An empty
// line is an empty answer. Returns false when nothing was read.
bool lire_texte(std::string& texte, std::size_t n);
// lire_texte on a line that may hold more than its row, up to n characters
// (at most saisie_max): past the row's width the text slides left, the row
// showing its end after "…" and keeping a cell for the cursor.
bool lire_texte_defilant(std::string& texte, std::size_t n);
// The most characters a typed line holds.
inline constexpr std::size_t saisie_max = 256;
// A key was refused on the last typed line because the line was full (the
// bell rang for it).
bool ligne_pleine();
// While on, Esc ends a typed line (standard input or cgets) as abandoned: it
// counts as empty, no reader finds an answer in it, and ligne_abandonnee()
// is true until the next line is typed. Off, Esc is ignored while typing.
void abandon_par_echap(bool actif);
bool ligne_abandonnee();
// The next character of the typed line ('\n' at its end).
int lire_caractere();
// Drops what is left of the typed line.
void vider_entree();

// --- code page 437 ------------------------------------------------------------
// Text read from the console (code page 437, NUL-terminated) in UTF-8.
std::string en_utf8(const char* cp437);
// What the screen shows of `u`: its code page 437 character, else a close
// text (E for Ê, oe for œ, EUR for €), else '?'. Returns the cells, 1 to 3.
int cases_de_caractere(char32_t u, std::uint8_t (&cases)[3]);
// The cells UTF-8 `texte` takes on the screen.
int cases_de_texte(std::string_view texte);

// --- terminal back-end ----------------------------------------------------------
// On Windows the terminal is the console window: the same calls take it over
// through the console API, and its control events (Ctrl+C, Ctrl+Break, the
// window closed, the session ending) stop the wait as signals do.
// Takes the characters of the user's locale (LC_ALL, LC_CTYPE or LANG) for
// the terminal, before it is opened. When that locale is not on this system,
// the C locale's stay, and the French words that say so are returned; empty
// otherwise, and always on Windows, whose console speaks Unicode.
std::string prendre_locale();
// Takes over the terminal on `entree`/`sortie` and routes the console to it,
// in the locale taken. Returns false with a French message in `erreur` when
// it cannot.
bool ouvrir_terminal(std::FILE* entree, std::FILE* sortie, std::string& erreur);
// Gives the terminal back as it was. Safe to call more than once.
void fermer_terminal();

// Whether the terminal named by TERM can show the screen, before anything
// else is done: false with a French message in `erreur` when it is unknown
// or unusable. Touches neither the terminal nor the signals.
bool verifier_terminal(std::string& erreur);
// A stop signal is waiting to end the program (long work polls it).
bool arret_demande();

}  // namespace console
