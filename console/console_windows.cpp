// The console on the Windows console, through its own API.
//
// The program draws on a screen buffer of its own, made active while it
// runs and given back at every exit, so that the window shows again what it
// showed before. Cells go out with WriteConsoleOutputW as UTF-16 glyphs of
// code page 437, only the rows' spans that changed since the last frame.
//
// Blink: Windows reads attribute bit 7 as a bright background, never as
// blink. The cells that blink are toggled by the wait itself, which wakes
// twice a second while any is on screen: it works the same in every console
// host, old or new, with no second way of drawing (the virtual-terminal mode
// that would take SGR 5 is missing from older hosts, and would mix escape
// sequences into a screen drawn cell by cell).
//
// Ctrl+C, Ctrl+Break, closing the window, logging off and shutting down
// come as control events on a thread of Windows' own. The handler only
// records the event and wakes the wait, which throws interruption; main
// gives the screen back with fermer_terminal() and ends with 128 + n, n
// being the C runtime's number for the event (SIGINT 2, SIGBREAK 21), or for
// those it has none, the signal Linux sends in that case (the window gone,
// SIGHUP 1; the session ending, SIGTERM 15). For those three the handler
// then waits, as Windows ends the process once it returns.
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <string>

#include "console/affichage.h"
#include "console/clavier.h"
#include "console/console.h"
#include "console/peripherique.h"
#include "systeme/issue.h"
#include "systeme/systeme.h"
#include "systeme/utf8.h"

namespace console {
namespace {

using horloge = std::chrono::steady_clock;

// Half a period of blink: on, then off, as the PC's text mode does.
constexpr auto demi_clignotement = std::chrono::milliseconds(250);
constexpr auto coup_d_oeil = std::chrono::milliseconds(500);

// A console that can no longer be waited on is as a closed window.
constexpr int arret_fenetre = 1;

// A cell as the console holds it.
struct point {
    wchar_t car;
    WORD attr;
    friend bool operator==(const point&, const point&) = default;
};
constexpr point point_inconnu{0xFFFF, 0xFFFF};

class console_windows final : public peripherique {
public:
    bool ouvrir(std::FILE* entree, std::FILE* sortie, std::string& erreur);
    void fermer();
    bool ouvert() const { return ouvert_; }
    touche_tapee attendre_touche(const ecran& e) override { return attendre(e, -1); }
    std::uint16_t touche_pendant(const ecran& e, int millisecondes) override;
    void sonner() override;
    void presenter(const ecran& e) override { (void)dessiner(e); }

private:
    void lire_taille();
    bool dessiner(const ecran& e);
    void demander_agrandissement();
    void ecrire(int ligne, int debut, int fin);
    void envoyer();
    void lire_evenements(const ecran& e, bool& visible);
    DWORD delai_de_coup_d_oeil() const;
    // The next key, or none (code 0) once `millisecondes` passed (-1: no limit).
    touche_tapee attendre(const ecran& e, int millisecondes);

    bool ouvert_ = false;
    HANDLE entree_ = INVALID_HANDLE_VALUE, sortie_ = INVALID_HANDLE_VALUE;
    HANDLE ecran_ = INVALID_HANDLE_VALUE;  // our own screen buffer
    DWORD mode_entree_ = 0;
    bool mode_connu_ = false;
    SHORT gauche_ = 0, haut_ = 0;  // the window's top left cell in the buffer
    trame<point> t_;
    int curseur_ = -1;          // cursor shape last set, -1 when not known
    bool clignotants_ = false;  // the frame shown has cells that blink
    std::deque<touche_tapee> a_venir_;
    clavier_windows clavier_;  // pairs the halves of a character past U+FFFF
};

console_windows la_console;

// Buffer and window both `c` x `l`. The window first, at the buffer's top
// left: a buffer cannot be made smaller than its window.
void ajuster(HANDLE ecran, SHORT c, SHORT l) {
    const SMALL_RECT fenetre{0, 0, SHORT(c - 1), SHORT(l - 1)};
    SetConsoleWindowInfo(ecran, TRUE, &fenetre);
    SetConsoleScreenBufferSize(ecran, COORD{c, l});
    SetConsoleWindowInfo(ecran, TRUE, &fenetre);
}

void console_windows::lire_taille() {
    CONSOLE_SCREEN_BUFFER_INFO i;
    if (!GetConsoleScreenBufferInfo(ecran_, &i)) return;
    const SHORT c = SHORT(i.srWindow.Right - i.srWindow.Left + 1);
    const SHORT l = SHORT(i.srWindow.Bottom - i.srWindow.Top + 1);
    // A buffer just the window's size: no scroll bars, no scrolled-off rows.
    if (i.dwSize.X != c || i.dwSize.Y != l) {
        ajuster(ecran_, c, l);
        GetConsoleScreenBufferInfo(ecran_, &i);
    }
    gauche_ = i.srWindow.Left;
    haut_ = i.srWindow.Top;
    t_.dimensionner(i.srWindow.Bottom - i.srWindow.Top + 1, i.srWindow.Right - i.srWindow.Left + 1,
                    point_inconnu);
}

// Cells [debut, fin) of row `ligne`, from the frame to show.
void console_windows::ecrire(int ligne, int debut, int fin) {
    CHAR_INFO cases[512];
    for (int c = debut; c < fin;) {
        const int n = std::min(fin - c, int(std::size(cases)));
        for (int k = 0; k < n; ++k) {
            const point& p = t_.cible[t_.indice(ligne, c + k)];
            cases[k].Char.UnicodeChar = p.car;
            cases[k].Attributes = p.attr;
            t_.affiche[t_.indice(ligne, c + k)] = p;
        }
        SMALL_RECT zone{SHORT(gauche_ + c), SHORT(haut_ + ligne), SHORT(gauche_ + c + n - 1),
                        SHORT(haut_ + ligne)};
        WriteConsoleOutputW(ecran_, cases, COORD{SHORT(n), 1}, COORD{0, 0}, &zone);
        c += n;
    }
}

void console_windows::demander_agrandissement() {
    const std::string message = demande_agrandissement(t_.colonnes, t_.lignes, true);
    t_.cible.assign(t_.affiche.size(), point{L' ', 0x07});
    const int n = cases_utf8(message);
    if (n <= t_.colonnes && t_.lignes > 0) {
        std::size_t i = 0;
        for (int c = std::max(0, (t_.colonnes - n) / 2); i < message.size() && c < t_.colonnes; ++c) {
            t_.cible[t_.indice(t_.lignes / 2, c)].car = wchar_t(utf8::suivant(message, i));
        }
    }
    envoyer();
    if (curseur_ != curseur_cache) {
        CONSOLE_CURSOR_INFO ci{1, FALSE};
        SetConsoleCursorInfo(ecran_, &ci);
        curseur_ = curseur_cache;
    }
    clignotants_ = false;
}

// What differs between the frame and the window, or all of it.
void console_windows::envoyer() {
    for (int l = 0; l < t_.lignes; ++l) {
        if (t_.complet) {
            ecrire(l, 0, t_.colonnes);
        } else if (const auto [a, b] = t_.ecart(l, std::equal_to<point>{}); a < b) {
            ecrire(l, a, b);
        }
    }
    t_.complet = false;
}

// Shows `e`; false when the window is too small to show it.
bool console_windows::dessiner(const ecran& e) {
    lire_taille();
    t_.suivre(e);
    const placement pl = placer(t_.lignes, t_.colonnes);
    if (!pl.visible) {
        demander_agrandissement();
        return false;
    }
    const bool allume = (horloge::now().time_since_epoch() / demi_clignotement) % 2 == 0;
    clignotants_ = false;
    const point bord{L' ', WORD((e.bordure & 0x0F) << 4)};
    t_.projeter(e, pl, bord, [&](const cellule& k, int, int) {
        const bool blanc = k.car == ' ' || k.car == 0 || k.car == 0xFF;
        WORD attr = k.attr & 0x7F;
        bool cache = false;
        if ((k.attr & 0x80) != 0 && !blanc) {
            clignotants_ = true;
            cache = !allume;
        }
        if (cache) attr = WORD((attr & 0x70) | ((attr >> 4) & 0x07));
        return point{blanc || cache ? L' ' : wchar_t(unicode_de(k.car)), attr};
    });
    envoyer();

    const int cx = std::clamp(std::min(e.x, e.droite), 1, largeur);
    const int cy = std::clamp(e.y, 1, hauteur);
    SetConsoleCursorPosition(ecran_,
                             COORD{SHORT(gauche_ + pl.gauche + cx - 1), SHORT(haut_ + pl.haut + cy - 1)});
    if (e.curseur != curseur_) {
        CONSOLE_CURSOR_INFO ci{e.curseur == curseur_plein ? 100u : 15u, e.curseur != curseur_cache};
        SetConsoleCursorInfo(ecran_, &ci);
        curseur_ = e.curseur;
    }
    return true;
}

// The events waiting, taken: keys queued as PC codes (none while the
// window is too small), a resize or Ctrl+L shown at once.
void console_windows::lire_evenements(const ecran& e, bool& visible) {
    INPUT_RECORD r[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(entree_, r, DWORD(std::size(r)), &n)) throw interruption(arret_fenetre);
    for (DWORD i = 0; i < n; ++i) {
        if (r[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
            t_.complet = true;
            visible = dessiner(e);
            continue;
        }
        if (r[i].EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& k = r[i].Event.KeyEvent;
        const bool ctrl = (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
        const bool alt = (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
        if (k.bKeyDown && k.uChar.UnicodeChar == 0x0C && ctrl && !alt) {
            t_.complet = true;  // Ctrl+L: the whole screen again
            visible = dessiner(e);
            continue;
        }
        const evenement_touche ev{k.bKeyDown != FALSE, k.wVirtualKeyCode, k.wVirtualScanCode,
                                  char16_t(k.uChar.UnicodeChar), std::uint32_t(k.dwControlKeyState)};
        if (!visible) continue;
        for (WORD j = 0; j < std::max<WORD>(k.wRepeatCount, 1); ++j) clavier_.lire(ev, a_venir_);
    }
}

// How long a wait looks away: to the blinking cells' next half, else a
// glance now and then, since a host that resizes the window without
// resizing the buffer sends no event.
DWORD console_windows::delai_de_coup_d_oeil() const {
    if (!clignotants_) return DWORD(coup_d_oeil.count());
    const auto t = horloge::now().time_since_epoch();
    const auto reste = demi_clignotement - t % demi_clignotement;
    return DWORD(std::chrono::ceil<std::chrono::milliseconds>(reste).count()) + 1;
}

touche_tapee console_windows::attendre(const ecran& e, int millisecondes) {
    bool visible = dessiner(e);
    const auto limite = horloge::now() + std::chrono::milliseconds(std::max(0, millisecondes));
    for (;;) {
        if (const int s = systeme::arret_demande()) throw interruption(s);
        if (!a_venir_.empty() && visible) {
            const touche_tapee k = a_venir_.front();
            a_venir_.pop_front();
            return k;
        }
        DWORD delai = delai_de_coup_d_oeil();
        // Past the limit, the events already there are still read.
        bool passe = false;
        if (millisecondes >= 0) {
            const auto reste = limite - horloge::now();
            passe = reste <= horloge::duration::zero();
            delai = passe
                        ? 0
                        : std::min(delai, DWORD(std::chrono::ceil<std::chrono::milliseconds>(reste).count()));
        }
        // The stop requests' event, set by the seam's control handler.
        const std::intptr_t arret = systeme::reveil_arret();
        const HANDLE attendus[2] = {entree_, reinterpret_cast<HANDLE>(arret)};
        const DWORD r = WaitForMultipleObjects(arret != -1 ? 2 : 1, attendus, FALSE, delai);
        if (r == WAIT_OBJECT_0) {
            lire_evenements(e, visible);
        } else if (r == WAIT_OBJECT_0 + 1) {
            ResetEvent(attendus[1]);
        } else if (r == WAIT_TIMEOUT) {
            if (passe) return {};
            visible = dessiner(e);  // the blinking cells' next half, or a new size
        } else {
            throw interruption(arret_fenetre);
        }
    }
}

std::uint16_t console_windows::touche_pendant(const ecran& e, int millisecondes) {
    std::uint16_t k = attendre(e, millisecondes).code;
    // Then every key already typed: none is left for what follows the wait.
    for (std::uint16_t suivante = k; suivante != 0; suivante = attendre(e, 0).code)
        if (suivante == touche::echap) k = suivante;
    return k;
}

// A key the line cannot take: the console's bell.
void console_windows::sonner() {
    if (!ouvert_) return;
    DWORD n = 0;
    WriteConsoleW(ecran_, L"\a", 1, &n, nullptr);
}

std::terminate_handler ancien_terminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER ancien_filtre = nullptr;

[[noreturn]] void sur_terminate() {
    const std::terminate_handler suivant = ancien_terminate;
    fermer_terminal();
    if (suivant != nullptr) suivant();
    std::abort();
}

// A fault: the window shows its own screen again before the process ends.
LONG WINAPI sur_faute(EXCEPTION_POINTERS* x) {
    fermer_terminal();
    return ancien_filtre != nullptr ? ancien_filtre(x) : EXCEPTION_CONTINUE_SEARCH;
}

bool console_windows::ouvrir(std::FILE* entree, std::FILE* sortie, std::string& erreur) {
    if (ouvert()) {
        erreur = "la console est déjà ouverte";
        return false;
    }
    entree_ = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(entree)));
    sortie_ = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(sortie)));
    DWORD mode = 0;
    if (entree_ == INVALID_HANDLE_VALUE || !GetConsoleMode(entree_, &mode_entree_)) {
        erreur = "l'entrée n'est pas une console";
        return false;
    }
    if (sortie_ == INVALID_HANDLE_VALUE || !GetConsoleMode(sortie_, &mode)) {
        erreur = "la sortie n'est pas une console";
        return false;
    }
    mode_connu_ = true;
    CONSOLE_SCREEN_BUFFER_INFO avant;
    if (!GetConsoleScreenBufferInfo(sortie_, &avant))
        avant.srWindow = SMALL_RECT{0, 0, largeur - 1, hauteur - 1};
    ecran_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (ecran_ == INVALID_HANDLE_VALUE) {
        erreur = std::string("impossible de créer l'écran de la console : ") +
                 raison_systeme(systeme::derniere_erreur());
        return false;
    }
    // The window as large as the one it replaces.
    const SHORT c = SHORT(avant.srWindow.Right - avant.srWindow.Left + 1);
    const SHORT l = SHORT(avant.srWindow.Bottom - avant.srWindow.Top + 1);
    ajuster(ecran_, c, l);
    // Cells are written in place; only the bell goes through as text.
    SetConsoleMode(ecran_, ENABLE_PROCESSED_OUTPUT);
    SetConsoleActiveScreenBuffer(ecran_);
    // Keys and resizes only; Ctrl+C as a control event; no mouse, and no
    // Quick Edit, whose selection would hold the program.
    SetConsoleMode(entree_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    FlushConsoleInputBuffer(entree_);
    // Ctrl+C, Ctrl+Break, a closed window: kept as stop requests, so that
    // the console is given back before the program ends.
    systeme::oublier_arret();
    (void)systeme::ecouter_arrets();

    t_ = trame<point>{};
    curseur_ = -1;
    a_venir_.clear();
    ancien_terminate = std::set_terminate(sur_terminate);
    ancien_filtre = SetUnhandledExceptionFilter(sur_faute);
    ouvert_ = true;
    brancher(this);
    return true;
}

void console_windows::fermer() {
    if (!ouvert()) return;
    ouvert_ = false;
    brancher(nullptr);
    std::set_terminate(ancien_terminate);
    ancien_terminate = nullptr;
    SetUnhandledExceptionFilter(ancien_filtre);
    SetConsoleActiveScreenBuffer(sortie_);
    CloseHandle(ecran_);
    ecran_ = INVALID_HANDLE_VALUE;
    if (mode_connu_) SetConsoleMode(entree_, mode_entree_);
    FlushConsoleInputBuffer(entree_);  // keys typed after the last one were meant for zelmorin
    // From here on, a control event ends the program as Windows ends it.
    systeme::rendre_arrets();
}

}  // namespace

std::string prendre_locale() {
    return {};
}

bool ouvrir_terminal(std::FILE* entree, std::FILE* sortie, std::string& erreur) {
    return la_console.ouvrir(entree, sortie, erreur);
}

void fermer_terminal() {
    la_console.fermer();
}

bool verifier_terminal(std::string& erreur) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        erreur = "la sortie n'est pas une console Windows";
        return false;
    }
    return true;
}

bool arret_demande() {
    return systeme::arret_demande() != 0;
}

}  // namespace console
