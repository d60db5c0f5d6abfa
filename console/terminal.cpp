// The console on a real terminal, through its terminfo description.
//
// Each wait for a key shows the PC screen. Only the cells that changed since
// the last frame go out, and the terminal's rendition is kept from one frame
// to the next, so that echoing a typed character sends little more than the
// character. A clrscr of the whole screen, Ctrl+L, a resize and a return
// from a stop write every cell again: whatever another process wrote on the
// terminal is gone then.
//
// Keys are read as bytes from the terminal and decoded by decoder_touche:
// terminfo's key names cannot tell Ctrl+F1 from F1 on every terminal, the
// exact bytes can.
//
// A signal handler only sets a flag and wakes the wait through a pipe. At the
// wait, a stop (SIGTSTP, SIGTTIN, SIGTTOU) gives the terminal back and stops
// the process with the default action; on SIGCONT it takes the terminal again
// and shows the whole screen. Any other signal makes the wait throw
// interruption, and main gives the terminal back with fermer_terminal(), the
// one place that does it for good. Only a fatal signal writes to the terminal
// from its handler, with bytes prepared at start-up.
#include "console/affichage.h"
#include "console/console.h"
#include "console/peripherique.h"
#include "systeme/issue.h"
#include "systeme/systeme.h"
#include "systeme/utf8.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <term.h>

namespace console {
namespace {

using horloge = std::chrono::steady_clock;

// How long the bytes of one key may straggle: after an ESC, the rest of a
// sequence comes within a few milliseconds, a key typed after it much later.
constexpr auto attente_sequence = std::chrono::milliseconds(30);

// DOS colour order (blue 1, red 4) to ANSI order (red 1, blue 4).
constexpr short ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Ctrl+L: show the whole screen again. Never a key for the program.
constexpr char ctrl_l = 0x0C;

// The stop signals are the system seam's: it keeps them as requests.
constexpr int signaux_fatals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGSYS, SIGTRAP};
// The stops of job control.
constexpr int signaux_suspension[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// --- state shared with the signal handlers -------------------------------------
volatile sig_atomic_t suspension_recue = 0;  // a stop, taken at the next wait
volatile sig_atomic_t reprise = 0;           // SIGCONT: the terminal may have changed meanwhile
volatile sig_atomic_t taille_changee = 0;
int tube[2] = {-1, -1};  // wakes the wait from a handler
int fd_entree = -1, fd_sortie = -1;
termios termios_origine;
bool termios_connu = false;
char restitution[512];  // what gives the terminal back, for the fatal handler
std::size_t restitution_n = 0;

struct sigaction anciens_fatals[std::size(signaux_fatals)];
struct sigaction anciens_suspension[std::size(signaux_suspension)];
struct sigaction ancien_winch, ancien_cont;
std::terminate_handler ancien_terminate = nullptr;
alignas(16) char pile_signaux[64 * 1024];
stack_t ancienne_pile;

void ecrire_tout(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t k = write(fd, s, n);
        // A stop interrupts the write of a frame: the whole screen goes out
        // again once the program is back.
        if (k < 0 && errno == EINTR && suspension_recue == 0) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A terminal left non-blocking is full: wait until it takes
            // more, as a blocking write would, rather than lose the rest.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) >= 0 ||
                (errno == EINTR && suspension_recue == 0 && systeme::arret_demande() == 0))
                continue;
            return;
        }
        if (k <= 0) return;
        s += k;
        n -= std::size_t(k);
    }
}

void reveiller() {
    const int e = errno;
    const char c = 0;
    [[maybe_unused]] const ssize_t k = write(tube[1], &c, 1);
    errno = e;
}

extern "C" void sur_suspension(int sig) {
    suspension_recue = sig;
    reveiller();
}

extern "C" void sur_reprise(int) {
    reprise = 1;
    reveiller();
}

extern "C" void sur_taille(int) {
    taille_changee = 1;
    reveiller();
}

extern "C" void sur_faute(int sig) {
    ecrire_tout(fd_sortie, restitution, restitution_n);
    if (termios_connu) tcsetattr(fd_entree, TCSANOW, &termios_origine);
    struct sigaction defaut {};
    defaut.sa_handler = SIG_DFL;
    sigemptyset(&defaut.sa_mask);
    sigaction(sig, &defaut, nullptr);
    raise(sig);  // delivered with the default action once this handler returns
}

void installer(int sig, void (*f)(int), int drapeaux, struct sigaction* ancien) {
    struct sigaction sa {};
    sa.sa_handler = f;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = drapeaux;
    sigaction(sig, &sa, ancien);
}

// The stop, job control and resize signals back to what they were, and the
// wake-up pipe closed.
void rendre_signaux() {
    systeme::rendre_arrets();
    for (std::size_t i = 0; i < std::size(signaux_suspension); ++i) {
        sigaction(signaux_suspension[i], &anciens_suspension[i], nullptr);
    }
    sigaction(SIGCONT, &ancien_cont, nullptr);
    sigaction(SIGWINCH, &ancien_winch, nullptr);
    close(tube[0]);
    close(tube[1]);
    tube[0] = tube[1] = -1;
}

// A capability string as it goes out: its padding ("$<5>", "$<2*/>") is
// dropped. Terminals that still needed it would take delays as NUL bytes,
// which tputs sends however fast the line is.
void sans_bourrage(const char* s, std::string& sortie) {
    for (; *s != '\0'; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            if (const char* fin = std::strchr(s, '>')) {
                s = fin;
                continue;
            }
        }
        sortie += *s;
    }
}

const char* capacite(const char* nom) {
    char* s = tigetstr(nom);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

bool drapeau(const char* nom) {
    return tigetflag(nom) > 0;
}

// --- how the PC screen is shown --------------------------------------------------
enum class palette { aucune, huit, seize };

// How the terminal draws a cell: terminal colour numbers (-1: the terminal's
// default) and attributes. `ligne`: the VT100 line-drawing set.
struct rendu {
    short encre = -1, fond = -1;
    bool gras = false, clignote = false, inverse = false, ligne = false;
    friend bool operator==(const rendu&, const rendu&) = default;
};

// A cell of the terminal: the code page 437 character shown, and how.
struct point {
    std::uint8_t car = ' ';
    rendu r;
    friend bool operator==(const point&, const point&) = default;
};

// What a cell holds when nothing is known of it: no cell drawn ever equals it.
constexpr point point_inconnu{0, rendu{-2, -2}};

// Two cells look the same: a blank shows only its background.
bool meme_aspect(const point& a, const point& b) {
    if (a.car == ' ' && b.car == ' ') return a.r.fond == b.r.fond && a.r.inverse == b.r.inverse;
    return a == b;
}

class terminal_tty final : public peripherique {
public:
    bool ouvrir(std::FILE* entree, std::FILE* sortie, std::string& erreur);
    void fermer();
    bool ouvert() const { return ouvert_; }
    touche_tapee attendre_touche(const ecran& e) override { return attendre(e, -1); }
    // Every key already typed is taken too, so that none is left for what
    // follows the wait: Esc when one of them was Esc.
    std::uint16_t touche_pendant(const ecran& e, int millisecondes) override {
        std::uint16_t k = attendre(e, std::max(0, millisecondes)).code;
        for (std::uint16_t suivante = k; suivante != 0; suivante = attendre(e, 0).code)
            if (suivante == touche::echap) k = suivante;
        return k;
    }
    // The next key, or none (code 0) once `millisecondes` passed (-1: no limit).
    touche_tapee attendre(const ecran& e, int millisecondes);
    void sonner() override;
    void presenter(const ecran& e) override { (void)dessiner(e); }

private:
    void suivre_signaux(const ecran& e, bool& visible);
    std::optional<touche_tapee> prendre_touches(const ecran& e, bool fin, bool garder, bool& visible);
    void lire_terminal(const ecran& e, int delai, bool& visible);
    bool trouver_terminal(std::FILE* entree, std::FILE* sortie, std::string& erreur);
    bool ecouter_signaux(std::string& erreur);
    void preparer_secours();
    void lire_capacites();
    void preparer_glyphes();
    rendu rendu_de(std::uint8_t attr) const;
    rendu rendu_bordure(int b) const;
    void lire_taille();
    void prendre();
    void rendre();
    void suspendre(int sig);
    bool dessiner(const ecran& e);
    void projeter(const ecran& e, const placement& pl);
    void tout_effacer(bool effacer_en_couleur);
    void envoyer_ligne(int l, bool effacer_en_couleur);
    void demander_agrandissement();
    void emettre(const char* capacite);
    void aller(int ligne, int col);
    void changer_rendu(const rendu& r);
    void ecrire_point(int ligne, int col, const point& p);
    void combler(int ligne, int col);
    void montrer_curseur(bool visible);
    void forme_curseur(int t);
    void envoyer();

    bool ouvert_ = false;
    bool utf8_ = false;
    jeu_de_caracteres jeu_;  // what the terminal sends that is no UTF-8
    palette palette_ = palette::aucune;
    std::string glyphe_[256];  // UTF-8 locale
    char repli_[256] = {};     // other locales: ASCII, or a line-drawing character
    bool repli_ligne_[256] = {};

    // Capabilities, where the terminal has them.
    const char *cup_ = nullptr, *cub1_ = nullptr, *sgr0_ = nullptr, *setaf_ = nullptr, *setab_ = nullptr;
    const char *bold_ = nullptr, *blink_ = nullptr, *rev_ = nullptr;
    const char *smacs_ = nullptr, *rmacs_ = nullptr, *enacs_ = nullptr;
    const char *civis_ = nullptr, *cnorm_ = nullptr, *smcup_ = nullptr, *rmcup_ = nullptr;
    const char *efface_ = nullptr, *efface_fin_ = nullptr, *ss_ = nullptr, *se_ = nullptr;
    bool deplacer_en_relief_ = true;  // msgr: the cursor may move with attributes on
    bool coin_defile_ = false;        // am without xenl: the last cell scrolls the screen
    bool bce_ = false;                // erasing fills with the current background

    trame<point> t_;   // what the terminal shows and is to show
    rendu courant_{};  // the terminal's rendition, when known
    bool rendu_connu_ = false;
    int cl_ = -1, cc_ = -1;  // the terminal's cursor, -1 when not known
    int visible_ = -1;       // cursor shown (1) or hidden (0), -1 when not known
    int forme_ = -1;         // shape last sent
    std::string sortie_;     // the frame being written
    std::string tampon_;     // bytes read, not yet a key
    horloge::time_point dernier_octet_{};
};

terminal_tty le_terminal;

void terminal_tty::lire_capacites() {
    cup_ = capacite("cup");
    cub1_ = capacite("cub1");
    sgr0_ = capacite("sgr0");
    setaf_ = capacite("setaf");
    setab_ = capacite("setab");
    bold_ = capacite("bold");
    blink_ = capacite("blink");
    rev_ = capacite("rev");
    smacs_ = capacite("smacs");
    rmacs_ = capacite("rmacs");
    enacs_ = capacite("enacs");
    civis_ = capacite("civis");
    cnorm_ = capacite("cnorm");
    smcup_ = capacite("smcup");
    rmcup_ = capacite("rmcup");
    efface_ = capacite("clear");
    efface_fin_ = capacite("el");
    ss_ = capacite("Ss");
    se_ = capacite("Se");
    deplacer_en_relief_ = drapeau("msgr");
    coin_defile_ = drapeau("am") && !drapeau("xenl");
    bce_ = drapeau("bce");
    const int couleurs = tigetnum("colors");
    palette_ = setaf_ == nullptr || setab_ == nullptr ? palette::aucune
               : couleurs >= 16                       ? palette::seize
               : couleurs >= 8                        ? palette::huit
                                                      : palette::aucune;
}

// Line drawing without UTF-8: the VT100 line-drawing character that stands
// for each code page 437 character it can show, double lines as the single
// ones.
constexpr struct {
    char vt100;
    std::string_view cp437;
} traits[] = {
    // Lines, tees and crossings.
    {'x', "\xB3\xBA"},
    {'q', "\xC4\xCD"},
    {'u', "\xB4\xB5\xB6\xB9"},
    {'t', "\xC3\xC6\xC7\xCC"},
    {'v', "\xC1\xCA\xCF\xD0"},
    {'w', "\xC2\xCB\xD1\xD2"},
    {'n', "\xC5\xCE\xD7\xD8"},
    // Corners.
    {'k', "\xB7\xB8\xBB\xBF"},
    {'j', "\xBC\xBD\xBE\xD9"},
    {'m', "\xC0\xC8\xD3\xD4"},
    {'l', "\xC9\xD5\xD6\xDA"},
    // Blocks and shades.
    {'0', "\xDB\xDC\xDD\xDE\xDF"},
    {'a', "\xB0\xB1\xB2"},
    // Arrows.
    {'-', "\x18\x1E"},
    {'.', "\x19\x1F"},
    {'+', "\x1A\x10"},
    {',', "\x1B\x11"},
    // Signs: diamond, bullets, pound, pi, plus-minus, greater and less or equal, degree.
    {'`', "\x04"},
    {'~', "\x07\xF9\xFA"},
    {'}', "\x9C"},
    {'{', "\xE3"},
    {'g', "\xF1"},
    {'z', "\xF2"},
    {'y', "\xF3"},
    {'f', "\xF8"},
};

// The VT100 character that stands for `c`, 0 when none does.
char trait(std::uint8_t c) {
    for (const auto& t : traits)
        if (t.cp437.find(static_cast<char>(c)) != std::string_view::npos) return t.vt100;
    return 0;
}

void terminal_tty::preparer_glyphes() {
    // Accented letters 0x80-0xA5 without UTF-8: their base letter.
    constexpr char sans_accent[] = "CueaaaaceeeiiiAAE??ooouuyOU?????aiounN";
    // Line drawing where the terminal has no such character (as ncurses does).
    constexpr const char* vt100 = "qxlkmjtuvwn0a-.+,`~}{gzyf";
    constexpr const char* ascii = "-|+++++++++#:^v><+of*#><'";
    // acsc: pairs of a VT100 line-drawing character and what the terminal
    // sends for it once smacs is on.
    char traduit[128] = {};
    if (const char* acsc = capacite("acsc"); acsc != nullptr && smacs_ != nullptr && rmacs_ != nullptr) {
        for (const char* p = acsc; p[0] != '\0' && p[1] != '\0'; p += 2) {
            if (static_cast<unsigned char>(p[0]) < 128) traduit[int(p[0])] = p[1];
        }
    }
    for (int c = 0; c < 256; ++c) {
        const auto o = std::uint8_t(c);
        const char32_t u = unicode_de(o);
        const bool blanc = c == 0 || c == 0xFF || c == ' ';
        glyphe_[c].clear();
        utf8::ajouter(blanc ? U' ' : (wcwidth(wchar_t(u)) == 1 ? u : U'?'), glyphe_[c]);
        repli_ligne_[c] = false;
        if (blanc) {
            repli_[c] = ' ';
        } else if (c > 0x20 && c < 0x7F) {
            repli_[c] = char(c);
        } else if (const char t = trait(o); t != 0) {
            if (traduit[int(t)] != 0) {
                repli_[c] = traduit[int(t)];
                repli_ligne_[c] = true;
            } else {
                repli_[c] = ascii[std::strchr(vt100, t) - vt100];
            }
        } else if (c >= 0x80 && c <= 0xA5) {
            repli_[c] = sans_accent[c - 0x80];
        } else {
            repli_[c] = '?';
        }
    }
}

// 16 colours: the bright foregrounds 8-15 as the terminal's colours 8-15.
// 8 colours: bold for them. No colours: bold for them, reverse video for any
// background but black.
rendu terminal_tty::rendu_de(std::uint8_t attr) const {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    rendu r;
    r.clignote = (attr & 0x80) != 0;
    switch (palette_) {
    case palette::seize:
        r.encre = short((fg & 8) + ansi[fg & 7]);
        r.fond = ansi[bg];
        break;
    case palette::huit:
        r.encre = ansi[fg & 7];
        r.fond = ansi[bg];
        r.gras = (fg & 8) != 0;
        break;
    case palette::aucune:
        r.gras = (fg & 8) != 0;
        r.inverse = bg != 0;
        break;
    }
    return r;
}

// The cells around the PC screen on a larger terminal, in the border colour.
rendu terminal_tty::rendu_bordure(int b) const {
    rendu r;
    switch (palette_) {
    case palette::seize:
        r.encre = r.fond = short((b & 8) + ansi[b & 7]);
        break;
    case palette::huit:
        r.encre = (b & 7) == 0 ? 7 : 0;
        r.fond = ansi[b & 7];
        break;
    case palette::aucune:
        break;
    }
    return r;
}

void terminal_tty::lire_taille() {
    int l = 0, c = 0;
    if (winsize ws{}; ioctl(fd_sortie, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        l = ws.ws_row;
        c = ws.ws_col;
    } else {
        l = tigetnum("lines");
        c = tigetnum("cols");
        if (l <= 0 || c <= 0) l = 24, c = 80;
    }
    t_.dimensionner(l, c, point_inconnu);
}

void terminal_tty::emettre(const char* s) {
    if (s == nullptr) return;
    sans_bourrage(s, sortie_);
}

// A key the line cannot take: the terminal's bell, at once.
void terminal_tty::sonner() {
    if (!ouvert_) return;
    const char* bel = capacite("bel");
    emettre(bel != nullptr ? bel : "\a");
    envoyer();
}

void terminal_tty::envoyer() {
    ecrire_tout(fd_sortie, sortie_.data(), sortie_.size());
    sortie_.clear();
}

void terminal_tty::aller(int ligne, int col) {
    if (ligne == cl_ && col == cc_) return;
    if (!deplacer_en_relief_ && (courant_.gras || courant_.clignote || courant_.inverse)) {
        changer_rendu(rendu{});
    }
    if (ligne == cl_ && col == cc_ - 1 && cub1_ != nullptr) {
        emettre(cub1_);  // a typed character taken back
    } else {
        emettre(tiparm(cup_, ligne, col));
    }
    cl_ = ligne;
    cc_ = col;
}

// Only what differs goes out; an attribute turned off needs sgr0 and all the
// rest again.
void terminal_tty::changer_rendu(const rendu& r) {
    if (rendu_connu_ && r == courant_) return;
    const rendu& c = courant_;
    if (!rendu_connu_ || (c.gras && !r.gras) || (c.clignote && !r.clignote) || (c.inverse && !r.inverse) ||
        (c.encre >= 0 && r.encre < 0) || (c.fond >= 0 && r.fond < 0)) {
        if (!rendu_connu_ || c.ligne) emettre(rmacs_);
        emettre(sgr0_);
        courant_ = rendu{};
        rendu_connu_ = true;
    }
    if (r.gras && !c.gras) emettre(bold_);
    if (r.clignote && !c.clignote) emettre(blink_);
    if (r.inverse && !c.inverse) emettre(rev_);
    if (r.encre >= 0 && r.encre != c.encre) emettre(tiparm(setaf_, r.encre));
    if (r.fond >= 0 && r.fond != c.fond) emettre(tiparm(setab_, r.fond));
    if (r.ligne != c.ligne) emettre(r.ligne ? smacs_ : rmacs_);
    courant_ = r;
}

// The cursor a few cells left of `col` on its row: writing those cells
// again, as they already are, is shorter than moving the cursor.
void terminal_tty::combler(int ligne, int col) {
    if (ligne != cl_ || cc_ < 0 || cc_ >= col || !rendu_connu_) return;
    const std::size_t debut = std::size_t(ligne) * std::size_t(t_.colonnes);
    const std::size_t deplacement = std::strlen(tiparm(cup_, ligne, col));
    std::size_t octets = 0;
    for (int c = cc_; c < col; ++c) {
        const point& q = t_.cible[debut + std::size_t(c)];
        const bool tel_quel = q.r == courant_ || (q.car == ' ' && meme_aspect(q, point{' ', courant_}));
        if (!tel_quel) return;
        octets += utf8_ ? glyphe_[q.car].size() : 1;
        if (octets >= deplacement) return;
    }
    for (int c = cc_; c < col; ++c) {
        const point& q = t_.cible[debut + std::size_t(c)];
        sortie_ += utf8_ ? glyphe_[q.car] : std::string(1, repli_[q.car]);
        t_.affiche[debut + std::size_t(c)] = q;
    }
    cc_ = col;
}

void terminal_tty::ecrire_point(int ligne, int col, const point& p) {
    aller(ligne, col);
    changer_rendu(p.r);
    if (utf8_) {
        sortie_ += glyphe_[p.car];
    } else {
        sortie_ += repli_[p.car];
    }
    t_.affiche[std::size_t(ligne) * std::size_t(t_.colonnes) + std::size_t(col)] = p;
    if (col + 1 < t_.colonnes) {
        cc_ = col + 1;
    } else {
        cl_ = cc_ = -1;  // at the right margin, terminals disagree on where it stands
    }
}

void terminal_tty::montrer_curseur(bool visible) {
    if (visible_ == int(visible)) return;
    emettre(visible ? cnorm_ : civis_);
    visible_ = visible;
}

void terminal_tty::forme_curseur(int t) {
    const int forme = t == curseur_normal ? 4 : 2;  // steady underline, steady block
    if (ss_ == nullptr || forme == forme_) return;
    forme_ = forme;
    emettre(tiparm(ss_, forme));
}

void terminal_tty::demander_agrandissement() {
    const std::string message = demande_agrandissement(t_.colonnes, t_.lignes, utf8_);
    changer_rendu(rendu_de(0x07));
    if (efface_ != nullptr) {
        emettre(efface_);
    } else {
        for (int l = 0; l < t_.lignes; ++l) {
            aller(l, 0);
            sortie_.append(std::size_t(t_.colonnes - (l == t_.lignes - 1 && coin_defile_)), ' ');
            cl_ = cc_ = -1;
        }
    }
    cl_ = cc_ = -1;
    const int n = cases_utf8(message);
    if (n <= t_.colonnes) {
        aller(t_.lignes / 2, std::max(0, (t_.colonnes - n) / 2));
        sortie_ += message;
    }
    cl_ = cc_ = -1;
    montrer_curseur(false);
    envoyer();
    std::fill(t_.affiche.begin(), t_.affiche.end(), point_inconnu);
    t_.complet = true;
}

// The frame as the terminal should show `e`. A blank shows only its
// background: it takes the rendition of the cell on its left, so that runs
// of text and blanks need no change of colour, and a new foreground over
// blanks sends nothing.
void terminal_tty::projeter(const ecran& e, const placement& pl) {
    const point bord{' ', rendu_bordure(e.bordure)};
    std::uint8_t gauche = 0x07;
    t_.projeter(e, pl, bord, [&](const cellule& k, int, int c) {
        if (c == 0) gauche = 0x07;
        std::uint8_t attr = k.attr;
        bool blanc = k.car == ' ' || k.car == 0 || k.car == 0xFF;
        // Without colours, text in its own background colour would
        // show in reverse video: it is hidden, as colours hide it.
        if (palette_ == palette::aucune && (attr & 0x0F) == ((attr >> 4) & 0x07)) blanc = true;
        if (blanc) {
            attr = (gauche & 0x70) == (attr & 0x70) ? gauche : std::uint8_t((attr & 0x70) | 0x07);
        }
        gauche = attr;
        point p;
        p.car = blanc ? ' ' : k.car;
        p.r = rendu_de(attr);
        p.r.ligne = !utf8_ && repli_ligne_[p.car];
        return p;
    });
}

// Nothing of what the terminal shows can be trusted: all of it is erased,
// in the colour of the top left cell when erasing fills with colour.
void terminal_tty::tout_effacer(bool effacer_en_couleur) {
    t_.complet = false;
    rendu_connu_ = false;
    rendu fond{};
    if (effacer_en_couleur && efface_ != nullptr) fond = rendu{t_.cible[0].r.encre, t_.cible[0].r.fond};
    changer_rendu(fond);
    emettre(efface_);
    cl_ = cc_ = -1;
    std::fill(t_.affiche.begin(), t_.affiche.end(),
              efface_ != nullptr && fond.fond >= 0 ? point{' ', fond} : point_inconnu);
}

// The cells of row `l` that differ from what the terminal shows; its blanks
// at the end erased rather than written when `effacer_en_couleur`.
void terminal_tty::envoyer_ligne(int l, bool effacer_en_couleur) {
    const std::size_t debut = std::size_t(l) * std::size_t(t_.colonnes);
    // From `blancs` on, the row ends in blanks of one background.
    int blancs = t_.colonnes;
    if (effacer_en_couleur) {
        const rendu& dernier = t_.cible[debut + std::size_t(t_.colonnes - 1)].r;
        while (blancs > 0 && t_.cible[debut + std::size_t(blancs - 1)].car == ' ' &&
               t_.cible[debut + std::size_t(blancs - 1)].r.fond == dernier.fond) {
            --blancs;
        }
    }
    for (int c = 0; c < t_.colonnes; ++c) {
        const point& p = t_.cible[debut + std::size_t(c)];
        if (meme_aspect(t_.affiche[debut + std::size_t(c)], p)) continue;
        if (c >= blancs && t_.colonnes - c > 3) {
            aller(l, c);
            changer_rendu(p.r);
            emettre(efface_fin_);
            for (int i = c; i < t_.colonnes; ++i)
                t_.affiche[debut + std::size_t(i)] = t_.cible[debut + std::size_t(i)];
            return;
        }
        if (l == t_.lignes - 1 && c == t_.colonnes - 1 && coin_defile_) continue;
        combler(l, c);
        ecrire_point(l, c, p);
    }
}

// Shows `e`; false when the terminal is too small to show it.
bool terminal_tty::dessiner(const ecran& e) {
    if (taille_changee) {
        taille_changee = 0;
        lire_taille();
    }
    t_.suivre(e);
    const placement pl = placer(t_.lignes, t_.colonnes);
    if (!pl.visible) {
        demander_agrandissement();
        return false;
    }
    projeter(e, pl);
    // Blanks in the current background can be erased rather than written
    // where erasing fills with that colour (bce) and no reverse video is used.
    const bool effacer_en_couleur = efface_fin_ != nullptr && bce_ && palette_ != palette::aucune;
    if (t_.complet) tout_effacer(effacer_en_couleur);
    for (int l = 0; l < t_.lignes; ++l) envoyer_ligne(l, effacer_en_couleur);
    montrer_curseur(e.curseur != curseur_cache);
    const int cx = std::clamp(std::min(e.x, e.droite), 1, largeur);
    const int cy = std::clamp(e.y, 1, hauteur);
    aller(pl.haut + cy - 1, pl.gauche + cx - 1);
    if (e.curseur != curseur_cache) forme_curseur(e.curseur);
    envoyer();
    return true;
}

// Puts the terminal in the program's modes: each byte as it is typed, no
// echo, no signal keys, all 8 bits; the alternate screen where there is one.
void terminal_tty::prendre() {
    if (termios_connu) {
        termios t = termios_origine;
        t.c_iflag &= tcflag_t(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
        t.c_lflag &= tcflag_t(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
        t.c_cflag = (t.c_cflag & tcflag_t(~CSIZE)) | CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd_entree, TCSANOW, &t);
    }
    emettre(smcup_);
    emettre(enacs_);
    rendu_connu_ = false;
    cl_ = cc_ = -1;
    visible_ = -1;
    forme_ = -1;
    t_.complet = true;
    envoyer();
}

// Gives the terminal back as it was: normal rendition and cursor, the main
// screen (or, without one, the cursor on the last row), the settings found.
void terminal_tty::rendre() {
    if (rendu_connu_ && courant_.ligne) emettre(rmacs_);
    emettre(sgr0_);
    if (forme_ >= 0) emettre(se_);
    emettre(cnorm_);
    if (rmcup_ != nullptr) {
        emettre(rmcup_);
    } else if (t_.lignes > 0) {
        emettre(tiparm(cup_, t_.lignes - 1, 0));
    }
    envoyer();
    rendu_connu_ = false;
    cl_ = cc_ = -1;
    if (termios_connu) tcsetattr(fd_entree, TCSADRAIN, &termios_origine);
}

// A stop from outside: the terminal given back, the stop itself, and the
// terminal taken again once continued in the foreground.
void terminal_tty::suspendre(int sig) {
    // SIGTTOU held back while the terminal changes hands: a process in the
    // background may still set it, and is stopped once done.
    sigset_t ttou, avant;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &avant);
    rendre();
    // Stops with the default action of `s`; true when continued after a
    // stop (a group no shell could continue is not stopped at all).
    auto arreter = [&ttou](int s) {
        struct sigaction defaut {
        }, nous;
        defaut.sa_handler = SIG_DFL;
        sigemptyset(&defaut.sa_mask);
        sigaction(s, &defaut, &nous);
        reprise = 0;
        raise(s);
        sigprocmask(SIG_UNBLOCK, &ttou, nullptr);  // a SIGTTOU stops here
        sigprocmask(SIG_BLOCK, &ttou, nullptr);
        sigaction(s, &nous, nullptr);
        return reprise != 0;
    };
    arreter(sig);
    // Continued in the background (bg): the screen waits for the foreground.
    for (;;) {
        const pid_t devant = tcgetpgrp(fd_entree);
        if (devant < 0 || devant == getpgrp() || !arreter(SIGTTOU)) break;
    }
    reprise = 0;
    // The shell's settings now are the ones to give back next time.
    termios_connu = tcgetattr(fd_entree, &termios_origine) == 0;
    prendre();
    sigprocmask(SIG_SETMASK, &avant, nullptr);
}

bool octets_en_attente() {
    pollfd p{fd_entree, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// A stop asked ends the wait; a suspension, a resumption or a new size
// shows the screen again, and says whether the window holds it.
void terminal_tty::suivre_signaux(const ecran& e, bool& visible) {
    for (;;) {
        if (const int s = systeme::arret_demande()) {
            systeme::oublier_arret();
            throw interruption(s);
        }
        const int s = suspension_recue;
        if (s == 0) break;
        suspension_recue = 0;
        suspendre(s);
        visible = dessiner(e);
    }
    if (reprise) {
        // Stopped by SIGSTOP: the shell may have set the terminal its own way.
        reprise = 0;
        prendre();
        visible = dessiner(e);
    }
    if (taille_changee) visible = dessiner(e);
}

// The whole keys at the start of what was read, each taken, Ctrl+L showing
// the whole screen again: the first one typed while the screen is visible
// when `garder`, the others dropped. `fin`: no more bytes are coming soon.
std::optional<touche_tapee> terminal_tty::prendre_touches(const ecran& e, bool fin, bool garder,
                                                          bool& visible) {
    while (!tampon_.empty()) {
        if (tampon_[0] == ctrl_l) {
            tampon_.erase(0, 1);
            t_.complet = true;
            visible = dessiner(e);
            continue;
        }
        const touche_lue t = decoder_touche(tampon_, fin, jeu_);
        if (t.quoi == touche_lue::etat::incomplet) break;
        tampon_.erase(0, t.longueur);
        if (t.quoi == touche_lue::etat::touche && visible && garder) return touche_tapee{t.code, t.caractere};
    }
    return std::nullopt;
}

// Waits at most `delai` milliseconds (-1: no limit) for the terminal's
// bytes or a stop request, and reads what came. Keys typed while the
// window is too small are dropped as they come.
void terminal_tty::lire_terminal(const ecran& e, int delai, bool& visible) {
    // The stop requests wake the wait through the seam's own descriptor.
    pollfd fds[3] = {
        {fd_entree, POLLIN, 0}, {tube[0], POLLIN, 0}, {static_cast<int>(systeme::reveil_arret()), POLLIN, 0}};
    if (poll(fds, 3, delai) < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        throw interruption(SIGHUP);
    }
    if (fds[1].revents & POLLIN) {
        char vidange[64];
        while (read(tube[0], vidange, sizeof vidange) > 0) {
        }
    }
    if (fds[0].revents & POLLIN) {
        char octets[256];
        const ssize_t k = read(fd_entree, octets, sizeof octets);
        if (k > 0) {
            tampon_.append(octets, std::size_t(k));
            dernier_octet_ = horloge::now();
            if (!visible) (void)prendre_touches(e, false, false, visible);
        } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
            throw interruption(SIGHUP);  // the terminal is gone
        }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        throw interruption(SIGHUP);
    }
}

// Whole milliseconds from now to `t`, 0 once it is past.
int millisecondes_jusqu_a(horloge::time_point t) {
    return int(
        std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(t - horloge::now()).count()));
}

touche_tapee terminal_tty::attendre(const ecran& e, int millisecondes) {
    bool visible = dessiner(e);
    const auto limite = horloge::now() + std::chrono::milliseconds(std::max(0, millisecondes));
    for (;;) {
        suivre_signaux(e, visible);
        // A key's bytes are complete once none came for a while and none
        // are waiting to be read: a read can cut a sequence in two.
        const bool plus_rien = horloge::now() - dernier_octet_ >= attente_sequence && !octets_en_attente();
        if (const auto t = prendre_touches(e, plus_rien, true, visible)) return *t;
        int delai = tampon_.empty() ? -1 : millisecondes_jusqu_a(dernier_octet_ + attente_sequence);
        if (millisecondes >= 0) {
            if (horloge::now() >= limite) return {};
            const int reste = millisecondes_jusqu_a(limite);
            delai = delai < 0 ? reste : std::min(delai, reste);
        }
        lire_terminal(e, delai, visible);
    }
}

[[noreturn]] void sur_terminate() {
    const std::terminate_handler suivant = ancien_terminate;
    fermer_terminal();
    if (suivant != nullptr) suivant();
    std::abort();
}

// The terminal at `entree` and `sortie`, known to terminfo and able to
// place the cursor; false with why not in `erreur`.
bool terminal_tty::trouver_terminal(std::FILE* entree, std::FILE* sortie, std::string& erreur) {
    fd_entree = fileno(entree);
    fd_sortie = fileno(sortie);
    if (!isatty(fd_entree)) {
        erreur = "l'entrée n'est pas un terminal";
        return false;
    }
    if (!isatty(fd_sortie)) {
        erreur = "la sortie n'est pas un terminal";
        return false;
    }
    int resultat = 0;
    if (setupterm(nullptr, fd_sortie, &resultat) != 0 || capacite("cup") == nullptr) {
        // Unknown, or a terminal that cannot place the cursor: no screen.
        if (cur_term != nullptr) del_curterm(cur_term);
        cur_term = nullptr;
        const char* nom = std::getenv("TERM");
        erreur = std::string("terminal inconnu ou non pris en charge (TERM=") +
                 (nom != nullptr && *nom != '\0' ? nom : "non défini") + ")";
        return false;
    }
    return true;
}

// The wake-up pipe, the stop requests and the suspension signals; false
// with why not in `erreur`, terminfo let go.
bool terminal_tty::ecouter_signaux(std::string& erreur) {
    if (pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0) {
        erreur = std::string("impossible de créer un tube : ") + raison_systeme(systeme::derniere_erreur());
        del_curterm(cur_term);
        cur_term = nullptr;
        return false;
    }
    suspension_recue = 0;
    reprise = 0;
    taille_changee = 0;
    systeme::oublier_arret();
    if (const int err = systeme::ecouter_arrets(); err != 0) {
        erreur = std::string("impossible d'écouter les signaux d'arrêt : ") + raison_systeme(err);
        close(tube[0]);
        close(tube[1]);
        tube[0] = tube[1] = -1;
        del_curterm(cur_term);
        cur_term = nullptr;
        return false;
    }
    // Without SA_RESTART: a read refused to a process in the background
    // returns at once, and the wait takes the stop.
    for (std::size_t i = 0; i < std::size(signaux_suspension); ++i) {
        installer(signaux_suspension[i], sur_suspension, 0, &anciens_suspension[i]);
    }
    installer(SIGCONT, sur_reprise, SA_RESTART, &ancien_cont);
    installer(SIGWINCH, sur_taille, SA_RESTART, &ancien_winch);
    return true;
}

// A fault or an uncaught exception still gives the terminal back: the bytes
// that do it are made now, and the handlers that send them installed.
void terminal_tty::preparer_secours() {
    // CAN first: it ends any escape sequence a fault cut in the middle.
    std::string rendu_final = "\x18";
    for (const char* nom : {"rmacs", "sgr0", "Se", "cnorm", "rmcup"}) {
        if (const char* s = capacite(nom)) sans_bourrage(s, rendu_final);
    }
    restitution_n = std::min(rendu_final.size(), sizeof restitution);
    std::memcpy(restitution, rendu_final.data(), restitution_n);
    stack_t pile{};
    pile.ss_sp = pile_signaux;
    pile.ss_size = sizeof pile_signaux;
    sigaltstack(&pile, &ancienne_pile);  // a stack overflow still gets its handler
    for (std::size_t i = 0; i < std::size(signaux_fatals); ++i) {
        installer(signaux_fatals[i], sur_faute, SA_ONSTACK, &anciens_fatals[i]);
    }
    ancien_terminate = std::set_terminate(sur_terminate);
}

bool terminal_tty::ouvrir(std::FILE* entree, std::FILE* sortie, std::string& erreur) {
    if (ouvert()) {
        erreur = "le terminal est déjà ouvert";
        return false;
    }
    if (!trouver_terminal(entree, sortie, erreur)) return false;
    // The locale prendre_locale took, or the C locale.
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    jeu_ = jeu_du_locale();
    termios_connu = tcgetattr(fd_entree, &termios_origine) == 0;
    if (!ecouter_signaux(erreur)) return false;

    lire_capacites();
    preparer_glyphes();
    t_.lignes = t_.colonnes = 0;
    lire_taille();
    tampon_.clear();
    sortie_.clear();
    prendre();

    preparer_secours();
    ouvert_ = true;
    brancher(this);
    return true;
}

void terminal_tty::fermer() {
    if (!ouvert()) return;
    brancher(nullptr);
    std::set_terminate(ancien_terminate);
    ancien_terminate = nullptr;
    // Without a main screen to go back to, the terminal is left showing the
    // program's last screen (after quitting, the blank one it cleared).
    if (rmcup_ == nullptr && suspension_recue == 0 && t_.colonnes >= largeur && t_.lignes >= hauteur) {
        dessiner(ecran_actuel());
    }
    rendre();
    tcflush(fd_entree, TCIFLUSH);  // keys typed after the last one were meant for zelmorin
    del_curterm(cur_term);
    cur_term = nullptr;
    ouvert_ = false;
    for (std::size_t i = 0; i < std::size(signaux_fatals); ++i) {
        sigaction(signaux_fatals[i], &anciens_fatals[i], nullptr);
    }
    sigaltstack(&ancienne_pile, nullptr);
    rendre_signaux();
    systeme::oublier_arret();
    suspension_recue = 0;
}

}  // namespace

std::string prendre_locale() {
    // Characters only: numbers are read and written in the C locale.
    if (std::setlocale(LC_CTYPE, "") != nullptr) return {};
    // The variable that names it, in the order the C library reads them.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* nom = std::getenv(variable);
        if (nom == nullptr || *nom == '\0') continue;
        return std::string("la locale « ") + nom + " » (" + variable +
               ") n'est pas installée sur ce système : ce qui est tapé en UTF-8 est gardé tel quel, "
               "mais l'écran montre les lettres sans leurs accents.";
    }
    return {};
}

bool ouvrir_terminal(std::FILE* entree, std::FILE* sortie, std::string& erreur) {
    return le_terminal.ouvrir(entree, sortie, erreur);
}

void fermer_terminal() {
    le_terminal.fermer();
}

}  // namespace console

// --- start-up check and pending stop ------------------------------------------
namespace console {

bool verifier_terminal(std::string& erreur) {
    const char* nom = std::getenv("TERM");
    const std::string affiche = nom != nullptr && *nom != '\0' ? nom : "non défini";
    int err = 0;
    if (nom == nullptr || *nom == '\0' || setupterm(nom, STDOUT_FILENO, &err) != 0) {
        erreur = "terminal inconnu (TERM=" + affiche + ")";
        return false;
    }
    // The screen needs the cursor placed anywhere, and some way to show the
    // highlight cues: colours, or at least reverse, blink or bold.
    const auto a = [](const char* cap) {
        const char* s = tigetstr(cap);
        return s != nullptr && s != reinterpret_cast<char*>(-1);
    };
    const bool place = a("cup");
    const bool couleurs = tigetnum("colors") >= 8 && (a("setaf") || a("setf"));
    const bool attributs = a("rev") || a("smso") || a("blink") || a("bold");
    del_curterm(cur_term);
    if (!place || !(couleurs || attributs)) {
        erreur = "terminal inutilisable (TERM=" + affiche +
                 ") : " + (!place ? "il ne sait pas placer le curseur" : "il n'a ni couleurs ni attributs");
        return false;
    }
    return true;
}

bool arret_demande() {
    return systeme::arret_demande() != 0;
}

}  // namespace console
