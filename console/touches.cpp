// The bytes a terminal sends for a key, turned into PC key codes.
//
// Terminals disagree on the function keys: xterm, VTE, tmux and konsole send
// SS3 and CSI sequences with an xterm modifier parameter, the Linux console
// its own "ESC [ [ A" forms and its Shift+F1..F10 as F11..F20, rxvt finals
// '^' (Ctrl), '@' (Ctrl+Shift) and '$' (Shift). All of them are listed below
// as data; a sequence that is none of them is consumed to its final byte and
// dropped, so that it is never read as Esc followed by letters.
#include "console/clavier.h"
#include "console/console.h"
#include "console/peripherique.h"
#include "systeme/utf8.h"

#include <array>
#include <charconv>
#include <climits>
#include <cwchar>

namespace console {
namespace {

using namespace touche;

struct sequence_connue {
    std::string_view octets;  // after the ESC
    std::uint16_t code;
};

// Unmodified keys. "[23~" and "[24~" are F11 and F12 on xterm but Shift+F1
// and Shift+F2 on the Linux console; they are taken as F11 and F12 (neither
// is a command).
constexpr sequence_connue sequences[] = {
    // F1-F4: xterm, VTE, tmux, konsole, GNU screen
    {"OP", f1},
    {"OQ", f2},
    {"OR", f3},
    {"OS", f4},
    // F1-F5: Linux console
    {"[[A", f1},
    {"[[B", f2},
    {"[[C", f3},
    {"[[D", f4},
    {"[[E", f5},
    // F1-F12: rxvt, VT220 and xterm for F5-F12
    {"[11~", f1},
    {"[12~", f2},
    {"[13~", f3},
    {"[14~", f4},
    {"[15~", f5},
    {"[17~", f6},
    {"[18~", f7},
    {"[19~", f8},
    {"[20~", f9},
    {"[21~", f10},
    {"[23~", f11},
    {"[24~", f12},
    // Shift+F3..F10 on the Linux console and rxvt (Shift+F1/F2 are F11/F12 above)
    {"[25~", 0x5600},
    {"[26~", 0x5700},
    {"[28~", 0x5800},
    {"[29~", 0x5900},
    {"[31~", 0x5A00},
    {"[32~", 0x5B00},
    {"[33~", 0x5C00},
    {"[34~", shift_f10},
    // rxvt: Ctrl+F1..F12 ("[23^" is also its Ctrl+Shift+F1: taken as Ctrl+F11)
    {"[11^", ctrl_f1},
    {"[12^", 0x5F00},
    {"[13^", 0x6000},
    {"[14^", 0x6100},
    {"[15^", 0x6200},
    {"[17^", 0x6300},
    {"[18^", 0x6400},
    {"[19^", 0x6500},
    {"[20^", 0x6600},
    {"[21^", ctrl_f10},
    {"[23^", ctrl_f11},
    {"[24^", ctrl_f12},
    // rxvt: Shift+F11, Shift+F12
    {"[23$", shift_f11},
    {"[24$", shift_f12},
    // Cursor and editing keys, in normal and application cursor mode
    {"[A", haut},
    {"[B", bas},
    {"[C", droite},
    {"[D", gauche},
    {"OA", haut},
    {"OB", bas},
    {"OC", droite},
    {"OD", gauche},
    {"[H", debut},
    {"[F", fin},
    {"OH", debut},
    {"OF", fin},
    {"[1~", debut},
    {"[4~", fin},
    {"[7~", debut},
    {"[8~", fin},
    {"[2~", inser},
    {"[3~", suppr},
    {"[5~", page_haut},
    {"[6~", page_bas},
    {"OM", entree},  // keypad Enter in application keypad mode
    {"[Z", shift_tabulation},
};

constexpr touche_lue incomplet{touche_lue::etat::incomplet, 0, 0, 0};
constexpr touche_lue ignoree(std::size_t n) {
    return {touche_lue::etat::ignoree, n, 0, 0};
}
constexpr touche_lue lue(std::size_t n, std::uint16_t code, char32_t caractere = 0) {
    return {touche_lue::etat::touche, n, code, caractere};
}

int chercher(std::string_view apres_esc) {
    for (const auto& s : sequences) {
        if (s.octets == apres_esc) return s.code;
    }
    return -1;
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). Only one
// modifier at a time has a PC code.
int avec_modificateur(std::uint16_t base, int m) {
    const touche_fonction* f = fonction(base);
    if (m == 1) return base;
    if (f == nullptr) return -1;
    switch (m) {
    case 2:
        return f->shift;
    case 3:
        return f->alt;
    case 5:
        return f->ctrl;
    default:
        return -1;
    }
}

// A modified key: "[1;mP", "[n;m~", konsole "OmP" and "O1;mP", with its
// parameters and final byte; `longueur` bytes in all.
touche_lue touche_modifiee(bool csi, std::string_view parametres, unsigned char final, std::size_t longueur) {
    int n = 1, m = 0;
    std::string_view reste = parametres;
    if (const auto pv = reste.find(';'); pv != std::string_view::npos) {
        const auto r = std::from_chars(reste.data(), reste.data() + pv, n);
        if (r.ec != std::errc{} || r.ptr != reste.data() + pv) return ignoree(longueur);
        reste.remove_prefix(pv + 1);
    } else if (csi) {
        return ignoree(longueur);
    }
    const auto r = std::from_chars(reste.data(), reste.data() + reste.size(), m);
    if (r.ec != std::errc{} || r.ptr != reste.data() + reste.size()) return ignoree(longueur);

    std::string base;
    if (final == '~') {
        if (!csi) return ignoree(longueur);
        // Appended in steps: g++ 12 sees a false overlap in "[" + ... + "~".
        base = '[';
        base += std::to_string(n);
        base += '~';
    } else {
        if (n != 1) return ignoree(longueur);
        base = {csi ? '[' : 'O', char(final)};
    }
    int code = chercher(base);
    if (code < 0 && csi && final != '~')
        code = chercher(std::string{'O', char(final)});  // "[1;5P": F1 is "OP"
    if (code < 0) return ignoree(longueur);
    const int modifiee = avec_modificateur(std::uint16_t(code), m);
    return modifiee < 0 ? ignoree(longueur) : lue(longueur, std::uint16_t(modifiee));
}

// A key sent as "ESC [ ..." or "ESC O ...", `o` starting at the ESC.
touche_lue sequence(std::string_view o, bool fin) {
    // Longer than any key: a stray stream of parameter bytes.
    constexpr std::size_t plus_longue = 32;
    const bool csi = o[1] == '[';
    std::size_t i = 2;
    if (csi && i < o.size() && o[i] == '[') {
        // Linux console "ESC [ [ A": one more byte, whatever it is
        if (i + 1 >= o.size()) return fin ? ignoree(o.size()) : incomplet;
        const auto c = static_cast<unsigned char>(o[i + 1]);
        if (c < 0x40 || c > 0x7E) return ignoree(3);
        const int code = chercher(o.substr(1, 3));
        return code < 0 ? ignoree(4) : lue(4, std::uint16_t(code));
    }
    const std::size_t debut_parametres = i;
    while (i < o.size() && o[i] >= 0x30 && o[i] <= 0x3F) ++i;
    const std::size_t fin_parametres = i;
    // rxvt ends Shift+F11/F12 with '$', an intermediate byte elsewhere.
    if (i < o.size() && o[i] == '$') {
        const int code = chercher(o.substr(1, i));
        if (code >= 0) return lue(i + 1, std::uint16_t(code));
    }
    while (i < o.size() && o[i] >= 0x20 && o[i] <= 0x2F) ++i;
    if (i >= o.size()) {
        if (fin || o.size() >= plus_longue) return ignoree(o.size());
        return incomplet;
    }
    const auto final = static_cast<unsigned char>(o[i]);
    if (final < 0x40 || final > 0x7E) return ignoree(i);  // broken off: drop what came
    const std::size_t longueur = i + 1;
    if (fin_parametres != i) return ignoree(longueur);  // intermediates: no key of ours

    const std::string_view parametres = o.substr(debut_parametres, fin_parametres - debut_parametres);
    if (const int code = chercher(o.substr(1, i)); code >= 0) {
        return lue(longueur, std::uint16_t(code));
    }
    return touche_modifiee(csi, parametres, final, longueur);
}

// Alt with a key that is no character: the terminal sends ESC then the key's byte.
int alt_controle(char c) {
    switch (c) {
    case '\r':
    case '\n':
        return alt_entree;
    case 0x7F:
    case 0x08:
        return alt_retour_arriere;
    case '\t':
        return alt_tabulation;
    default:
        return -1;
    }
}

touche_lue echappement(std::string_view o, bool fin, const jeu_de_caracteres& jeu) {
    if (o.size() == 1) return fin ? lue(1, echap) : incomplet;
    if (o.size() == 2 && fin && (o[1] == '[' || o[1] == 'O')) {
        // Nothing follows: Alt+[ or Alt+O, not the start of a sequence.
        return lue(2, alt(o[1]));
    }
    if (o[1] == '[' || o[1] == 'O') return sequence(o, fin);
    if (o[1] == '\x1b' && o.size() >= 3 && (o[2] == '[' || o[2] == 'O')) {
        // rxvt's Alt+key: ESC before the key's own sequence
        const touche_lue interne = sequence(o.substr(1), fin);
        if (interne.quoi == touche_lue::etat::incomplet) return incomplet;
        const std::size_t longueur = interne.longueur + 1;
        if (interne.quoi == touche_lue::etat::touche) {
            if (const touche_fonction* f = fonction(interne.code)) return lue(longueur, f->alt);
        }
        return ignoree(longueur);
    }
    if (o[1] == '\x1b') {
        // Esc, then either another Esc or the start of an Alt+key
        if (o.size() == 2 && !fin) return incomplet;
        return lue(1, echap);
    }
    const auto b = static_cast<unsigned char>(o[1]);
    if (b >= 0x20 && b < 0x7F) {
        if (const std::uint16_t code = alt(o[1]); code != 0) return lue(2, code);
        return ignoree(2);
    }
    if (const int code = alt_controle(o[1]); code >= 0) return lue(2, std::uint16_t(code));
    if (b >= 0x80) {
        // Alt with an accented letter has no PC code: drop the whole character.
        const touche_lue apres = decoder_touche(o.substr(1), fin, jeu);
        if (apres.quoi == touche_lue::etat::incomplet) return incomplet;
        return ignoree(1 + apres.longueur);
    }
    return ignoree(2);
}

// A character from 0x80 up, kept as typed; its code is the code page 437
// character, or the stand-in when code page 437 has none, so that it is seen
// and never vanishes from between two digits.
touche_lue caractere_haut(char32_t u, std::size_t longueur) {
    if (u >= 0x80 && u < 0xA0) return ignoree(longueur);  // C1 controls
    const touche_tapee k = touche_de_caractere(u);
    return lue(longueur, k.code, k.caractere);
}

// Bytes that are no character: typed as the stand-in, never dropped.
constexpr touche_lue illisible(std::size_t n) {
    return lue(n, caractere(remplacant), utf8::remplacant);
}

// UTF-8 first; a byte that starts no whole sequence is one character of
// `jeu`, when it has one there.
touche_lue octets_hauts(std::string_view o, bool fin, const jeu_de_caracteres& jeu) {
    const utf8::sequence q = utf8::decoder(o);
    if (q.quoi == utf8::sequence::etat::caractere) return caractere_haut(q.u, q.longueur);
    if (q.quoi == utf8::sequence::etat::incomplete && !fin) return incomplet;
    if (const char32_t u = jeu.haut[static_cast<unsigned char>(o[0]) - 0x80]; u != 0)
        return caractere_haut(u, 1);
    return illisible(q.longueur);
}

}  // namespace

jeu_de_caracteres jeu_du_locale() {
    jeu_de_caracteres jeu;
    if (MB_CUR_MAX != 1) return jeu;  // UTF-8, or a charset of several bytes a character
    for (int b = 0x80; b <= UCHAR_MAX; ++b) {
        const char c = static_cast<char>(b);
        wchar_t w = 0;
        std::mbstate_t etat{};
        if (std::mbrtowc(&w, &c, 1, &etat) != 1) continue;
        const auto u = static_cast<char32_t>(w);
        // Past ASCII and a character: some C libraries give each byte of a
        // C locale a surrogate of its own.
        if (u >= 0x80 && u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF)) jeu.haut[b - 0x80] = u;
    }
    return jeu;
}

touche_lue decoder_touche(std::string_view octets, bool fin, const jeu_de_caracteres& jeu) {
    if (octets.empty()) return incomplet;
    const auto b = static_cast<unsigned char>(octets[0]);
    if (b == 0x1B) return echappement(octets, fin, jeu);
    if (b == '\r' || b == '\n') return lue(1, entree);
    if (b == 0x7F || b == 0x08) return lue(1, retour_arriere);
    if (b == '\t') return lue(1, tabulation);
    if (b < 0x20) return ignoree(1);
    if (b < 0x7F) return lue(1, caractere(b), b);
    return octets_hauts(octets, fin, jeu);
}

}  // namespace console
