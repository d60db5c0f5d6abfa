// The console model: PC text memory, the conio operations on it, the
// keyboard and the line-buffered standard input.
#include "console/console.h"
#include "console/peripherique.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "systeme/systeme.h"
#include "systeme/utf8.h"

namespace console {
namespace {

ecran e;
peripherique* dev = nullptr;

// getch hands out an extended key in two calls: 0, then the scan code.
int scan_en_attente = -1;

// The typed line standard input reads from, with its line end: each
// character in code page 437 (the stand-in when it has none) for the
// readers of numbers and words, and as typed for the text reader.
unsigned char ligne[saisie_max + 1];
char32_t ligne_tapee[saisie_max + 1];
int lg = 0;
int pos = 0;
// A key was refused on the last typed line: it was full.
bool pleine = false;

// Esc ends a typed line as abandoned (only where the caller asked for it),
// and the last line typed was so ended.
bool echap_abandonne = false;
bool abandon = false;

bool est_blanc(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool est_chiffre(int c) {
    return c >= '0' && c <= '9';
}

// A character that can be typed into a line: printable ASCII or a code page
// 437 letter or sign from 0x80 up. Control codes never reach the screen.
bool saisissable(std::uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c >= 0x80;
}

void defiler() {
    for (int r = e.haut; r < e.bas; ++r)
        for (int c = e.gauche; c <= e.droite; ++c) e.cases[r - 1][c - 1] = e.cases[r][c - 1];
    for (int c = e.gauche; c <= e.droite; ++c) e.cases[e.bas - 1][c - 1] = {' ', e.attr};
}

void ligne_suivante() {
    if (e.y < e.bas)
        ++e.y;
    else
        defiler();
}

// Puts one character at the cursor and moves on. The wrap to the next row is
// taken only when another character comes, so that a full row does not scroll.
void poser(std::uint8_t c, bool garder_attr) {
    if (e.x > e.droite) {
        e.x = e.gauche;
        ligne_suivante();
    }
    cellule& k = e.cases[e.y - 1][e.x - 1];
    k.car = c;
    if (!garder_attr) k.attr = e.attr;
    ++e.x;
}

// Writes UTF-8 text at the cursor. `garder_attr`: each cell keeps its
// attribute (standard output); otherwise the current attribute (conio).
int ecrire(const char* texte, std::size_t n, bool garder_attr) {
    const std::string_view t(texte, n);
    int cases = 0;
    for (std::size_t i = 0; i < t.size();) {
        const char32_t u = utf8::suivant(t, i);
        switch (u) {
        case U'\n':
            if (garder_attr) e.x = e.gauche;  // the stream's line end is CR LF
            ligne_suivante();
            continue;
        case U'\r':
            e.x = e.gauche;
            continue;
        case U'\a':
            continue;
        case U'\b':
            if (e.x > e.gauche) --e.x;
            continue;
        default:
            break;
        }
        std::uint8_t c[3];
        const int k = cases_de_caractere(u, c);
        for (int j = 0; j < k; ++j) poser(c[j], garder_attr);
        cases += k;
    }
    return cases;
}

int ecrire_format(bool garder_attr, const char* format, std::va_list args) {
    char tampon[512];
    int n = std::vsnprintf(tampon, sizeof tampon, format, args);
    if (n < 0) return 0;
    std::size_t taille = static_cast<std::size_t>(n) < sizeof tampon ? n : sizeof tampon - 1;
    return ecrire(tampon, taille, garder_attr);
}

touche_tapee lire_touche() {
    if (dev == nullptr) throw fin_des_touches{};
    return dev->attendre_touche(e);
}

}  // namespace

void presenter() {
    if (dev != nullptr) dev->presenter(e);
}

std::uint16_t peripherique::touche_pendant(const ecran& ecran_montre, int millisecondes) {
    presenter(ecran_montre);
    systeme::patienter(millisecondes);
    return 0;
}

std::uint16_t touche_pendant(int millisecondes) {
    return dev != nullptr ? dev->touche_pendant(e, millisecondes) : 0;
}

namespace {

// Typed text stops at this column (and always at the window's right edge).
int colonne_limite = largeur;

// Cells a typed line may still take on the cursor's row.
int place_sur_la_ligne() {
    const int bord = e.droite < colonne_limite ? e.droite : colonne_limite;
    return e.x > bord ? 0 : bord - e.x + 1;
}

// Backspace on screen: back one cell, blank it, stay there.
void effacer_derniere(bool garder_attr) {
    --e.x;
    cellule& k = e.cases[e.y - 1][e.x - 1];
    k.car = ' ';
    if (!garder_attr) k.attr = e.attr;
}

// The answer proposed for the next typed line (proposer_reponse).
std::u32string proposee;

// The typed characters `tapes` (their cells in `largeurs`, `prises` in all)
// on the row from column x0 over `place` cells: all of them while they leave
// a cell for the cursor, else "…" and as much of their end as fits so. The
// cursor stands after the last one.
void montrer_fin(int x0, const char32_t* tapes, const int* largeurs, int n, int prises, int place,
                 bool garder_attr) {
    std::uint8_t marque[3];
    int cases_marque = cases_de_caractere(U'\u2026', marque);
    if (place < cases_marque + 2) cases_marque = 0;  // no room for it beside a character
    int debut = 0;
    if (prises > place - 1) {
        for (int reste = prises; debut < n && reste > place - 1 - cases_marque;) reste -= largeurs[debut++];
    } else {
        cases_marque = 0;
    }
    e.x = x0;
    for (int i = 0; i < cases_marque; ++i) poser(marque[i], garder_attr);
    for (int i = debut; i < n; ++i) {
        std::uint8_t montre[3];
        const int cases = cases_de_caractere(tapes[i] == U'\t' ? U' ' : tapes[i], montre);
        for (int j = 0; j < cases; ++j) poser(montre[j], garder_attr);
    }
    const int curseur = e.x;
    while (e.x < x0 + place) poser(' ', garder_attr);
    e.x = curseur;
}

// A line being typed: its characters, the cells each took, and how it is
// shown from column x0 over `place` cells.
struct ligne_en_saisie {
    unsigned char* dst;
    char32_t* tapes;
    int max;
    bool garder_attr;
    bool defiler;
    int x0 = e.x;
    int place = place_sur_la_ligne();
    int largeurs[saisie_max] = {};
    int prises = 0;
    int n = 0;

    // Takes back the last character.
    void reprendre() {
        --n;
        prises -= largeurs[n];
        if (defiler)
            montrer_fin(x0, tapes, largeurs, n, prises, place, garder_attr);
        else
            for (int i = 0; i < largeurs[n]; ++i) effacer_derniere(garder_attr);
    }
    // A Tab is a blank, as the readers take it: one cell, shown blank. False
    // when the line has no room for the character.
    bool prendre(const touche_tapee& k) {
        const auto c = static_cast<std::uint8_t>(k.code & 0xFF);
        const bool tab = c == '\t';
        const char32_t u = tab ? U' ' : k.caractere != 0 ? k.caractere : unicode_de(c);
        std::uint8_t montre[3];
        const int cases = cases_de_caractere(u, montre);
        if (n >= max || n >= static_cast<int>(saisie_max) || (!defiler && prises + cases > place))
            return false;
        dst[n] = c;
        if (tapes != nullptr) tapes[n] = tab ? U'\t' : u;
        largeurs[n++] = cases;
        prises += cases;
        if (defiler)
            montrer_fin(x0, tapes, largeurs, n, prises, place, garder_attr);
        else
            for (int i = 0; i < cases; ++i) poser(montre[i], garder_attr);
        return true;
    }
};

// Typed characters into dst (code page 437) and, when given, `tapes` (as
// typed), at most `max`, echoed at the cursor, up to Enter; Backspace or
// Left arrow takes back the last one. A character the screen shows in more
// than one cell (oe for œ) takes them all. A character that does not fit
// rings the bell. With `defiler` (and `tapes`) the line is not held to its
// row: montrer_fin shows its end. The line starts as the answer proposed, if
// any, which a character typed first replaces. Returns the count; `abandon`
// says whether Esc ended the line, which then counts as empty.
int editer(unsigned char* dst, char32_t* tapes, int max, bool garder_attr, bool defiler = false) {
    ligne_en_saisie l{dst, tapes, max, garder_attr, defiler};
    abandon = false;
    pleine = false;
    for (const char32_t u : std::exchange(proposee, {}))
        if (!l.prendre(touche_de_caractere(u))) break;
    bool remplacer = l.n > 0;  // the answer proposed, not yet edited
    for (;;) {
        const touche_tapee k = lire_touche();
        auto c = static_cast<std::uint8_t>(k.code & 0xFF);
        if (c == '\r') return l.n;
        if (c == 0x1B && echap_abandonne) {
            abandon = true;
            return 0;
        }
        if (c == 8 || k.code == touche::gauche) {
            remplacer = false;
            if (l.n > 0) l.reprendre();
            continue;
        }
        if (!saisissable(c) && c != '\t') continue;
        if (remplacer) {
            while (l.n > 0) l.reprendre();
            remplacer = false;
        }
        if (!l.prendre(k)) {
            pleine = true;
            if (dev != nullptr) dev->sonner();  // the line is full: the key is refused aloud
        }
    }
}

// Reads one typed line of at most `max` characters into `ligne`, echoed at
// the cursor. The line never runs past the end of the cursor's row (with
// `defiler` it slides within it), and Enter does not move the cursor.
void saisir_ligne(int max = largeur, bool defiler = false) {
    pos = 0;
    lg = editer(ligne, ligne_tapee, max, true, defiler);
    ligne[lg++] = '\n';
}

int regarder() {
    if (pos >= lg) saisir_ligne();
    return ligne[pos];
}

// Lines that hold only blanks are no answer: the next line is typed again
// from where the first one began, so that they never use up the row.
void sauter_blancs() {
    const bool ligne_neuve = pos >= lg;
    const int x0 = e.x;
    const int y0 = e.y;
    while (est_blanc(regarder())) {
        if (abandon) return;  // no answer will come on this line
        if (++pos >= lg && ligne_neuve) {
            e.x = x0;
            e.y = y0;
        }
    }
}

}  // namespace

void brancher(peripherique* p) {
    dev = p;
}

void reinitialiser() {
    e = ecran{};
    scan_en_attente = -1;
    lg = pos = 0;
    pleine = false;
    colonne_limite = largeur;
    echap_abandonne = abandon = false;
    proposee.clear();
}

void proposer_reponse(std::string_view valeur) {
    proposee.clear();
    for (std::size_t i = 0; i < valeur.size();) proposee += utf8::suivant(valeur, i);
}

void limiter_saisie(int derniere_colonne) {
    colonne_limite = derniere_colonne < 1 ? 1 : derniere_colonne > largeur ? largeur : derniere_colonne;
}

const ecran& ecran_actuel() {
    return e;
}

void window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > largeur || bottom > hauteur || left > right || top > bottom) return;
    e.gauche = left;
    e.haut = top;
    e.droite = right;
    e.bas = bottom;
    e.x = left;
    e.y = top;
}

void clrscr() {
    for (int r = e.haut; r <= e.bas; ++r)
        for (int c = e.gauche; c <= e.droite; ++c) e.cases[r - 1][c - 1] = {' ', e.attr};
    e.x = e.gauche;
    e.y = e.haut;
    if (e.gauche == 1 && e.haut == 1 && e.droite == largeur && e.bas == hauteur) ++e.effacements;
}

int gettext(int left, int top, int right, int bottom, void* destination) {
    if (left < 1 || top < 1 || right > largeur || bottom > hauteur || left > right || top > bottom) return 0;
    auto* d = static_cast<std::uint8_t*>(destination);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            *d++ = e.cases[r - 1][c - 1].car;
            *d++ = e.cases[r - 1][c - 1].attr;
        }
    return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
    if (left < 1 || top < 1 || right > largeur || bottom > hauteur || left > right || top > bottom) return 0;
    const auto* s = static_cast<const std::uint8_t*>(source);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c, s += 2) e.cases[r - 1][c - 1] = {s[0], s[1]};
    return 1;
}

void gotoxy(int x, int y) {
    int col = e.gauche + x - 1;
    int row = e.haut + y - 1;
    if (x < 1 || y < 1 || col > e.droite || row > e.bas) return;
    e.x = col;
    e.y = row;
}

int wherex() {
    return (e.x > e.droite ? e.droite : e.x) - e.gauche + 1;
}
int wherey() {
    return e.y - e.haut + 1;
}

void textcolor(int c) {
    e.attr = static_cast<std::uint8_t>((e.attr & 0x70) | (c & 0x8F));
}

void textbackground(int c) {
    e.attr = static_cast<std::uint8_t>((e.attr & 0x8F) | ((c * 16) & 0x70));
}

int cprintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int n = ecrire_format(false, format, args);
    va_end(args);
    return n;
}

void _setcursortype(int t) {
    if (t >= curseur_cache && t <= curseur_normal) e.curseur = t;
}

void couleur_bordure(int c) {
    e.bordure = static_cast<std::uint8_t>(c & 0x0F);
}

unsigned bioskey(int cmd) {
    if (cmd != 0) return 0;
    scan_en_attente = -1;
    return lire_touche().code;
}

int getch() {
    if (scan_en_attente >= 0) {
        int s = scan_en_attente;
        scan_en_attente = -1;
        return s;
    }
    const std::uint16_t k = lire_touche().code;
    if ((k & 0xFF) == 0) {
        scan_en_attente = k >> 8;
        return 0;
    }
    return k & 0xFF;
}

char* cgets(char* buf) {
    auto capacite = static_cast<unsigned char>(buf[0]);
    const int n =
        editer(reinterpret_cast<unsigned char*>(buf + 2), nullptr, capacite > 0 ? capacite - 1 : 0, false);
    buf[2 + n] = '\0';
    buf[1] = static_cast<char>(n);
    return buf + 2;
}

int printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int n = ecrire_format(true, format, args);
    va_end(args);
    return n;
}

bool lire_nombre(double& v) {
    sauter_blancs();
    if (abandon) return false;
    // The longest prefix of [sign] digits [. digits] [exponent] in the line.
    const int debut = pos;
    int i = pos;
    if (ligne[i] == '+' || ligne[i] == '-') ++i;
    int chiffres = 0;
    while (est_chiffre(ligne[i])) ++i, ++chiffres;
    // The French decimal comma, before a digit as the point may be: ",5" is
    // 0.5 as ".5" is; "2," is 2 followed by something else.
    const int virgule = ligne[i] == ',' && est_chiffre(ligne[i + 1]) ? i : -1;
    if (ligne[i] == '.' || virgule >= 0) {
        ++i;
        while (est_chiffre(ligne[i])) ++i, ++chiffres;
    }
    if (chiffres == 0) {
        pos = i;
        return false;
    }
    if (ligne[i] == 'e' || ligne[i] == 'E') {
        int j = i + 1;
        if (ligne[j] == '+' || ligne[j] == '-') ++j;
        if (est_chiffre(ligne[j])) {
            while (est_chiffre(ligne[j])) ++j;
            i = j;
        }
    }
    char texte[saisie_max + 1];
    std::memcpy(texte, ligne + debut, static_cast<std::size_t>(i - debut));
    texte[i - debut] = '\0';
    if (virgule >= 0) texte[virgule - debut] = '.';
    pos = i;
    // LC_NUMERIC stays "C": the decimal point is always '.'.
    v = std::strtod(texte, nullptr);
    return true;
}

bool reste_blanc() {
    for (int i = pos; i < lg; ++i)
        if (!est_blanc(ligne[i])) return false;
    return true;
}

bool lire_mot(char* dst, std::size_t n) {
    sauter_blancs();
    std::size_t k = 0;
    if (!abandon)
        while (k < n && !est_blanc(ligne[pos])) dst[k++] = static_cast<char>(ligne[pos++]);
    dst[k] = '\0';
    return k > 0;
}

namespace {

bool lire_reponse(std::string& texte, std::size_t n, bool defiler) {
    texte.clear();
    if (pos >= lg) {
        if (defiler)
            saisir_ligne(static_cast<int>(n < saisie_max ? n : saisie_max), true);
        else
            saisir_ligne();
    }
    if (abandon) return false;
    while (pos < lg && (ligne[pos] == ' ' || ligne[pos] == '\t')) ++pos;
    std::size_t k = 0;
    std::size_t sans_blancs = 0;  // the text's size without its trailing blanks
    for (; k < n && ligne[pos] != '\n'; ++k, ++pos) {
        const char32_t u = ligne_tapee[pos];
        utf8::ajouter(u == U'\t' ? U' ' : u, texte);  // a Tab showed as a blank
        if (u != U' ' && u != U'\t') sans_blancs = texte.size();
    }
    texte.resize(sans_blancs);
    return !texte.empty();
}

}  // namespace

bool lire_texte(std::string& texte, std::size_t n) {
    return lire_reponse(texte, n, false);
}

bool lire_texte_defilant(std::string& texte, std::size_t n) {
    return lire_reponse(texte, n, true);
}

bool ligne_pleine() {
    return pleine;
}

void abandon_par_echap(bool actif) {
    echap_abandonne = actif;
}

bool ligne_abandonnee() {
    return abandon;
}

int lire_caractere() {
    int c = regarder();
    ++pos;
    return c;
}

void vider_entree() {
    pos = lg;
}

std::string texte(const ecran& ec, int ligne_no, int c1, int c2) {
    std::string s;
    for (int c = c1; c <= c2; ++c) utf8::ajouter(unicode_de(ec.at(c, ligne_no).car), s);
    return s;
}

std::string en_utf8(const char* cp437) {
    std::string s;
    for (const char* p = cp437; *p != '\0'; ++p) utf8::ajouter(unicode_de(static_cast<std::uint8_t>(*p)), s);
    return s;
}

std::string attributs(const ecran& ec, int ligne_no, int c1, int c2) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int c = c1; c <= c2; ++c) {
        std::uint8_t a = ec.at(c, ligne_no).attr;
        s += hex[a >> 4];
        s += hex[a & 0x0F];
    }
    return s;
}

}  // namespace console
