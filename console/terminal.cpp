// The console on a real terminal, through ncurses.
//
// Each wait for a key copies the PC screen into stdscr and lets ncurses send
// only what changed. Keys are read as bytes from the terminal and decoded by
// decoder_touche: terminfo's key names cannot tell Ctrl+F1 from F1 on every
// terminal, the exact bytes can.
//
// A signal handler only sets a flag and wakes the wait through a pipe; the
// wait then throws interruption and main gives the terminal back with
// fermer_terminal(), the one place that does it. Only a fatal signal writes
// to the terminal from its handler, with bytes prepared at start-up.
#include "console/console.h"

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
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <string>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace console {
namespace {

using horloge = std::chrono::steady_clock;

// How long the bytes of one key may straggle: after an ESC, the rest of a
// sequence comes within a few milliseconds, a key typed after it much later.
constexpr auto attente_sequence = std::chrono::milliseconds(30);

// DOS colour order (blue 1, red 4) to ANSI order (red 1, blue 4).
constexpr short ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every signal that ends the program by default, but for the faults below.
constexpr int signaux_arret[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGPWR,  SIGSTKFLT};
constexpr int signaux_fatals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGSYS, SIGTRAP};

// --- state shared with the signal handlers -------------------------------------
volatile sig_atomic_t signal_recu = 0;
volatile sig_atomic_t taille_changee = 0;
int tube[2] = {-1, -1};  // wakes the wait from a handler
int fd_entree = -1, fd_sortie = -1;
termios termios_origine;
bool termios_connu = false;
char restitution[512];  // what gives the terminal back, for the fatal handler
std::size_t restitution_n = 0;

struct sigaction anciens_arret[std::size(signaux_arret)];
struct sigaction anciens_fatals[std::size(signaux_fatals)];
struct sigaction ancien_winch;
std::terminate_handler ancien_terminate = nullptr;
alignas(16) char pile_signaux[64 * 1024];
stack_t ancienne_pile;

void ecrire_tout(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t k = write(fd, s, n);
        if (k < 0 && errno == EINTR) continue;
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

extern "C" void sur_arret(int sig) {
    signal_recu = sig;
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

// The stop and resize signals back to what they were, and the wake-up pipe closed.
void rendre_signaux() {
    for (std::size_t i = 0; i < std::size(signaux_arret); ++i) {
        sigaction(signaux_arret[i], &anciens_arret[i], nullptr);
    }
    sigaction(SIGWINCH, &ancien_winch, nullptr);
    close(tube[0]);
    close(tube[1]);
    tube[0] = tube[1] = -1;
}

// tputs writes through a plain function: collect into `restitution`.
int ajouter_restitution(int c) {
    if (restitution_n < sizeof restitution) restitution[restitution_n++] = char(c);
    return c;
}

const char* capacite(const char* nom) {
    char* s = tigetstr(nom);
    return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

// --- how the PC screen is shown --------------------------------------------------
enum class palette { aucune, huit, seize };

class terminal_curses final : public peripherique {
public:
    bool ouvrir(std::FILE* entree, std::FILE* sortie, std::string& erreur);
    void fermer();
    bool ouvert() const { return ecran_nc_ != nullptr; }
    std::uint16_t attendre_touche(const ecran& e) override;

private:
    void preparer_couleurs();
    void preparer_glyphes();
    int paire(int fg, int bg) const;
    int paire_bordure(int b) const;
    void poser(int ligne, int col, std::uint8_t car, std::uint8_t attr);
    void poser_blanc(int ligne, int col, int paire);
    bool dessiner(const ecran& e);
    void demander_agrandissement();
    void forme_curseur(int t);

    SCREEN* ecran_nc_ = nullptr;
    bool utf8_ = false;
    palette palette_ = palette::aucune;
    bool bordures_vives_ = false;  // pairs of their own for border colours 8-15
    wchar_t glyphe_[256] = {};     // UTF-8 locale
    chtype repli_[256] = {};       // other locales: ASCII and line drawing
    const char* ss_ = nullptr;     // cursor shape, where the terminal has it
    const char* se_ = nullptr;     // and its reset
    int forme_ = -1;               // shape last sent
    std::string tampon_;           // bytes read, not yet a key
    horloge::time_point dernier_octet_{};
};

terminal_curses le_terminal;

// 16 colours: pair 1 + fg + 16 x bg, foregrounds 8-15 as the bright colours.
// 8 colours: pair 1..56 for fg != bg, 57..63 for fg == bg (0-6); light grey on
// light grey, the 64th combination, has no pair left and shows as a blank
// grey cell, as it does when the foreground is not bright.
int terminal_curses::paire(int fg, int bg) const {
    switch (palette_) {
    case palette::seize:
        return 1 + fg + 16 * bg;
    case palette::huit: {
        const int f = fg & 7;
        if (f == bg) return f < 7 ? 57 + f : paire(0, 7);
        return 1 + bg * 7 + (f < bg ? f : f - 1);
    }
    case palette::aucune:
        break;
    }
    return 0;
}

int terminal_curses::paire_bordure(int b) const {
    if (palette_ == palette::seize && bordures_vives_) return 129 + b;
    b &= 7;
    return paire(b == 0 ? 7 : 0, b);
}

void terminal_curses::preparer_couleurs() {
    palette_ = palette::aucune;
    if (!has_colors() || start_color() == ERR) return;
    auto vive = [](int c) { return (c & 8 ? 8 : 0) + ansi[c & 7]; };
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
        palette_ = palette::seize;
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 16; ++fg) init_extended_pair(paire(fg, bg), vive(fg), ansi[bg]);
        }
        bordures_vives_ = COLOR_PAIRS > 144;
        if (bordures_vives_) {
            for (int b = 0; b < 16; ++b) init_extended_pair(129 + b, vive(b), vive(b));
        }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        palette_ = palette::huit;
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 8; ++fg) {
                if (fg != 7 || bg != 7) init_extended_pair(paire(fg, bg), ansi[fg], ansi[bg]);
            }
        }
    }
}

// Line drawing without UTF-8: double lines become the single ACS ones.
chtype trait(std::uint8_t c) {
    switch (c) {
    case 0xB3:
    case 0xBA:
        return ACS_VLINE;
    case 0xC4:
    case 0xCD:
        return ACS_HLINE;
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9:
        return ACS_RTEE;
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC:
        return ACS_LTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
        return ACS_BTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
        return ACS_TTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
        return ACS_PLUS;
    case 0xB7:
    case 0xB8:
    case 0xBB:
    case 0xBF:
        return ACS_URCORNER;
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xD9:
        return ACS_LRCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
        return ACS_LLCORNER;
    case 0xC9:
    case 0xD5:
    case 0xD6:
    case 0xDA:
        return ACS_ULCORNER;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
        return ACS_BLOCK;
    case 0xB0:
    case 0xB1:
    case 0xB2:
        return ACS_CKBOARD;
    case 0x18:
    case 0x1E:
        return ACS_UARROW;
    case 0x19:
    case 0x1F:
        return ACS_DARROW;
    case 0x1A:
    case 0x10:
        return ACS_RARROW;
    case 0x1B:
    case 0x11:
        return ACS_LARROW;
    case 0x04:
        return ACS_DIAMOND;
    case 0x07:
    case 0xF9:
    case 0xFA:
        return ACS_BULLET;
    case 0x9C:
        return ACS_STERLING;
    case 0xE3:
        return ACS_PI;
    case 0xF1:
        return ACS_PLMINUS;
    case 0xF2:
        return ACS_GEQUAL;
    case 0xF3:
        return ACS_LEQUAL;
    case 0xF8:
        return ACS_DEGREE;
    default:
        return 0;
    }
}

void terminal_curses::preparer_glyphes() {
    // Accented letters 0x80-0xA5 without UTF-8: their base letter.
    constexpr char sans_accent[] = "CueaaaaceeeiiiAAE??ooouuyOU?????aiounN";
    for (int c = 0; c < 256; ++c) {
        const auto o = std::uint8_t(c);
        const char32_t u = unicode_de(o);
        const bool blanc = c == 0 || c == 0xFF || c == ' ';
        glyphe_[c] = blanc ? L' ' : (wcwidth(wchar_t(u)) == 1 ? wchar_t(u) : L'?');
        if (blanc) {
            repli_[c] = ' ';
        } else if (c > 0x20 && c < 0x7F) {
            repli_[c] = chtype(c);
        } else if (const chtype t = trait(o); t != 0) {
            repli_[c] = t;
        } else if (c >= 0x80 && c <= 0xA5) {
            repli_[c] = chtype(sans_accent[c - 0x80]);
        } else {
            repli_[c] = '?';
        }
    }
}

void terminal_curses::poser(int ligne, int col, std::uint8_t car, std::uint8_t attr) {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    attr_t a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    if (palette_ == palette::huit && (fg & 7) == 7 && bg == 7) car = ' ';  // no pair of its own
    if (palette_ != palette::seize && (fg & 8)) a |= A_BOLD;
    if (palette_ == palette::aucune && bg != 0) a |= A_REVERSE;
    const int p = paire(fg, bg);
    if (utf8_) {
        const wchar_t w[2] = {glyphe_[car], L'\0'};
        cchar_t cc;
        setcchar(&cc, w, a, short(p), nullptr);
        mvadd_wch(ligne, col, &cc);
    } else {
        mvaddch(ligne, col, repli_[car] | a | COLOR_PAIR(p));
    }
}

void terminal_curses::poser_blanc(int ligne, int col, int p) {
    cchar_t cc;
    const wchar_t w[2] = {L' ', L'\0'};
    setcchar(&cc, w, A_NORMAL, short(p), nullptr);
    mvadd_wch(ligne, col, &cc);
}

void terminal_curses::forme_curseur(int t) {
    const int forme = t == curseur_normal ? 4 : 2;  // steady underline, steady block
    if (ss_ == nullptr || forme == forme_) return;
    forme_ = forme;
    const char* s = tiparm(ss_, forme);
    if (s != nullptr) ecrire_tout(fd_sortie, s, std::strlen(s));
}

void terminal_curses::demander_agrandissement() {
    wchar_t message[128];
    std::swprintf(message, std::size(message),
                  utf8_ ? L"Agrandissez la fen\u00eatre \u00e0 80 \u00d7 25 (actuellement %d \u00d7 %d)"
                        : L"Agrandissez la fenetre a 80 x 25 (actuellement %d x %d)",
                  COLS, LINES);
    if (int(std::wcslen(message)) > COLS) {
        std::swprintf(message, std::size(message),
                      utf8_ ? L"Agrandir : 80 \u00d7 25" : L"Agrandir : 80 x 25");
    }
    const int p = paire(7, 0);
    for (int l = 0; l < LINES; ++l) {
        for (int c = 0; c < COLS; ++c) poser_blanc(l, c, p);
    }
    const int n = int(std::wcslen(message));
    attr_set(A_NORMAL, short(p), nullptr);
    mvaddnwstr(LINES / 2, std::max(0, (COLS - n) / 2), message, COLS);
    curs_set(0);
    refresh();
}

// Shows `e`; false when the terminal is too small to show it.
bool terminal_curses::dessiner(const ecran& e) {
    if (taille_changee) {
        taille_changee = 0;
        winsize ws{};
        if (ioctl(fd_sortie, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            resizeterm(ws.ws_row, ws.ws_col);
        }
        clearok(curscr, TRUE);  // whatever the terminal did with its old contents
    }
    if (COLS < largeur || LINES < hauteur) {
        demander_agrandissement();
        return false;
    }
    const int oy = (LINES - hauteur) / 2, ox = (COLS - largeur) / 2;
    if (COLS > largeur || LINES > hauteur) {
        const int pb = paire_bordure(e.bordure);
        for (int l = 0; l < LINES; ++l) {
            for (int c = 0; c < COLS; ++c) {
                if (l < oy || l >= oy + hauteur || c < ox || c >= ox + largeur) poser_blanc(l, c, pb);
            }
        }
    }
    for (int l = 0; l < hauteur; ++l) {
        // A blank shows only its background: it takes the rendition of the
        // cell on its left, so that runs of text and blanks need no change
        // of colour, and a new foreground over blanks sends nothing.
        std::uint8_t gauche = 0x07;
        for (int c = 0; c < largeur; ++c) {
            const cellule& k = e.cases[l][c];
            std::uint8_t attr = k.attr;
            if (k.car == ' ' || k.car == 0 || k.car == 0xFF) {
                attr = (gauche & 0x70) == (attr & 0x70) ? gauche : std::uint8_t((attr & 0x70) | 0x07);
            }
            poser(oy + l, ox + c, k.car, attr);
            gauche = attr;
        }
    }
    if (e.curseur == curseur_cache) {
        curs_set(0);
    } else {
        curs_set(1);
    }
    const int cx = std::clamp(std::min(e.x, e.droite), 1, largeur);
    const int cy = std::clamp(e.y, 1, hauteur);
    move(oy + cy - 1, ox + cx - 1);
    refresh();
    if (e.curseur != curseur_cache) forme_curseur(e.curseur);
    return true;
}

bool octets_en_attente() {
    pollfd p{fd_entree, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

std::uint16_t terminal_curses::attendre_touche(const ecran& e) {
    bool visible = dessiner(e);
    for (;;) {
        if (const int s = signal_recu) {
            signal_recu = 0;
            throw interruption(s);
        }
        if (taille_changee) visible = dessiner(e);

        // Keys typed while the window is too small are dropped as they come.
        // A key's bytes are complete once none came for a while and none
        // are waiting to be read: a read can cut a sequence in two.
        const bool plus_rien = horloge::now() - dernier_octet_ >= attente_sequence && !octets_en_attente();
        while (!tampon_.empty()) {
            const touche_lue t = decoder_touche(tampon_, utf8_, plus_rien);
            if (t.quoi == touche_lue::etat::incomplet) break;
            tampon_.erase(0, t.longueur);
            if (t.quoi == touche_lue::etat::touche && visible) return t.code;
        }

        int delai = -1;
        if (!tampon_.empty()) {
            const auto reste = dernier_octet_ + attente_sequence - horloge::now();
            delai = int(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(reste).count()));
        }
        pollfd fds[2] = {{fd_entree, POLLIN, 0}, {tube[0], POLLIN, 0}};
        if (poll(fds, 2, delai) < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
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
                if (!visible) {
                    while (!tampon_.empty()) {
                        const touche_lue t = decoder_touche(tampon_, utf8_, false);
                        if (t.quoi == touche_lue::etat::incomplet) break;
                        tampon_.erase(0, t.longueur);
                    }
                }
            } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
                throw interruption(SIGHUP);  // the terminal is gone
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            throw interruption(SIGHUP);
        }
    }
}

[[noreturn]] void sur_terminate() {
    const std::terminate_handler suivant = ancien_terminate;
    fermer_terminal();
    if (suivant != nullptr) suivant();
    std::abort();
}

bool terminal_curses::ouvrir(std::FILE* entree, std::FILE* sortie, std::string& erreur) {
    if (ouvert()) {
        erreur = "le terminal est déjà ouvert";
        return false;
    }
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
    // Characters only: numbers are read and written in the C locale.
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    termios_connu = tcgetattr(fd_entree, &termios_origine) == 0;
    if (pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0) {
        erreur = std::string("impossible de créer un tube : ") + std::strerror(errno);
        return false;
    }
    // Ours before newterm, so that ncurses keeps its own handlers out.
    signal_recu = 0;
    taille_changee = 0;
    for (std::size_t i = 0; i < std::size(signaux_arret); ++i) {
        installer(signaux_arret[i], sur_arret, SA_RESTART, &anciens_arret[i]);
    }
    installer(SIGWINCH, sur_taille, SA_RESTART, &ancien_winch);

    use_tioctl(TRUE);  // the window's size, not LINES and COLUMNS from the environment
    ecran_nc_ = newterm(nullptr, sortie, entree);
    if (ecran_nc_ != nullptr && capacite("cup") == nullptr) {
        // A terminal that cannot place the cursor cannot show a screen.
        endwin();
        delscreen(ecran_nc_);
        ecran_nc_ = nullptr;
        if (termios_connu) tcsetattr(fd_entree, TCSADRAIN, &termios_origine);
    }
    if (ecran_nc_ == nullptr) {
        const char* nom = std::getenv("TERM");
        erreur = std::string("terminal inconnu ou non pris en charge (TERM=") +
                 (nom != nullptr && *nom != '\0' ? nom : "non défini") + ")";
        rendre_signaux();
        return false;
    }
    raw();
    noecho();
    nonl();
    if (termios t; tcgetattr(fd_entree, &t) == 0) {
        // All 8 bits of every byte: UTF-8 and Latin-1 letters come whole.
        t.c_iflag &= tcflag_t(~ISTRIP);
        t.c_cflag = (t.c_cflag & tcflag_t(~CSIZE)) | CS8;
        tcsetattr(fd_entree, TCSANOW, &t);
        def_prog_mode();
    }
    keypad(stdscr, FALSE);  // the bytes go to decoder_touche
    intrflush(stdscr, FALSE);
    typeahead(-1);  // always finish a screen, even with keys waiting
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    preparer_couleurs();
    preparer_glyphes();
    ss_ = capacite("Ss");
    se_ = capacite("Se");
    forme_ = -1;
    tampon_.clear();

    // CAN first: it ends any escape sequence a fault cut in the middle.
    restitution[0] = '\x18';
    restitution_n = 1;
    for (const char* nom : {"sgr0", "Se", "cnorm", "rmcup"}) {
        if (const char* s = capacite(nom)) tputs(s, 1, ajouter_restitution);
    }
    stack_t pile{};
    pile.ss_sp = pile_signaux;
    pile.ss_size = sizeof pile_signaux;
    sigaltstack(&pile, &ancienne_pile);  // a stack overflow still gets its handler
    for (std::size_t i = 0; i < std::size(signaux_fatals); ++i) {
        installer(signaux_fatals[i], sur_faute, SA_ONSTACK, &anciens_fatals[i]);
    }
    ancien_terminate = std::set_terminate(sur_terminate);
    brancher(this);
    return true;
}

void terminal_curses::fermer() {
    if (!ouvert()) return;
    brancher(nullptr);
    std::set_terminate(ancien_terminate);
    ancien_terminate = nullptr;
    endwin();  // main screen, normal cursor, default rendition
    if (se_ != nullptr && forme_ >= 0) ecrire_tout(fd_sortie, se_, std::strlen(se_));
    tcflush(fd_entree, TCIFLUSH);  // keys typed after the last one were meant for zelmorin
    if (termios_connu) tcsetattr(fd_entree, TCSADRAIN, &termios_origine);
    delscreen(ecran_nc_);
    ecran_nc_ = nullptr;
    for (std::size_t i = 0; i < std::size(signaux_fatals); ++i) {
        sigaction(signaux_fatals[i], &anciens_fatals[i], nullptr);
    }
    sigaltstack(&ancienne_pile, nullptr);
    rendre_signaux();
    signal_recu = 0;
}

}  // namespace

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
    if (nom == nullptr || *nom == '\0' || setupterm(nom, STDOUT_FILENO, &err) != OK) {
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
    return signal_recu != 0;
}

}  // namespace console
