// The Windows console's key events turned into PC key codes.
//
// Keys that are no character are known by their virtual key (by their scan
// code where the console gives none); characters by what the layout typed,
// so that any keyboard types its own letters. Windows reports AltGr as
// right Alt with left Ctrl: Ctrl and Alt together type a character, never
// an Alt code. The lock keys and the extended-key flag say nothing of which
// key it is.
#include "console/clavier.h"

#include "systeme/utf8.h"

namespace console {
namespace {

using namespace touche;
namespace ec = etat_clavier;

struct touche_speciale {
    std::uint16_t virtuelle, balayage, code;
};

// Virtual keys as Windows numbers them, with the PC scan code of the key.
constexpr std::uint16_t vk_f1 = 0x70, vk_f12 = 0x7B;
constexpr std::uint16_t vk_retour_arriere = 0x08, vk_tabulation = 0x09, vk_entree = 0x0D, vk_echap = 0x1B;
constexpr touche_speciale edition[] = {
    {0x24, 0x47, debut},  {0x26, 0x48, haut},  {0x21, 0x49, page_haut}, {0x25, 0x4B, gauche},
    {0x27, 0x4D, droite}, {0x23, 0x4F, fin},   {0x28, 0x50, bas},       {0x22, 0x51, page_bas},
    {0x2D, 0x52, inser},  {0x2E, 0x53, suppr},
};

// F1..F12 by virtual key, or by scan code; 0 for any other key.
int numero_fonction(std::uint16_t vk, std::uint16_t sc) {
    if (vk >= vk_f1 && vk <= vk_f12) return vk - vk_f1 + 1;
    if (vk != 0) return 0;
    if (sc >= 0x3B && sc <= 0x44) return sc - 0x3B + 1;
    if (sc == 0x57) return 11;
    if (sc == 0x58) return 12;
    return 0;
}

// The virtual key of a key that gave none, from its scan code.
std::uint16_t virtuelle_de(std::uint16_t sc) {
    switch (sc) {
    case 0x01:
        return vk_echap;
    case 0x0E:
        return vk_retour_arriere;
    case 0x0F:
        return vk_tabulation;
    case 0x1C:
        return vk_entree;
    default:
        for (const auto& t : edition) {
            if (t.balayage == sc) return t.virtuelle;
        }
        return 0;
    }
}

}  // namespace

std::uint16_t code_de_windows(const evenement_touche& e) {
    if (!e.enfoncee) return 0;
    const std::uint32_t etat = e.etat & ~(ec::verr_num | ec::verr_maj | ec::arret_defil | ec::etendue);
    const bool shift = (etat & ec::shift) != 0;
    const bool ctrl = (etat & (ec::ctrl_gauche | ec::ctrl_droit)) != 0;
    const bool alt = (etat & (ec::alt_gauche | ec::alt_droit)) != 0;
    const bool alt_seul = alt && !ctrl;

    if (const int n = numero_fonction(e.touche_virtuelle, e.code_balayage); n != 0) {
        // Only one modifier at a time has a code, as on a terminal.
        const touche_fonction& f = fonction_n(n);
        switch (int(shift) + int(ctrl) + int(alt)) {
        case 0:
            return f.seule;
        case 1:
            return shift ? f.shift : ctrl ? f.ctrl : f.alt;
        default:
            return 0;
        }
    }

    std::uint16_t vk = e.touche_virtuelle;
    if (vk == 0 && e.caractere == 0) vk = virtuelle_de(e.code_balayage);
    switch (vk) {
    case vk_echap:
        return echap;
    case vk_entree:
        return alt_seul ? alt_entree : entree;
    case vk_retour_arriere:
        return alt_seul ? alt_retour_arriere : retour_arriere;
    case vk_tabulation:
        return alt_seul ? alt_tabulation : shift ? shift_tabulation : tabulation;
    default:
        break;
    }
    // The keypad's keys with Num Lock on type digits: they come as characters below.
    if (e.caractere == 0) {
        for (const auto& t : edition) {
            if (t.virtuelle == vk) return shift || ctrl || alt ? 0 : t.code;  // modified: no code
        }
        return 0;  // a modifier, a dead key, a key without a character
    }

    const char16_t c = e.caractere;
    if (alt_seul) {
        // Alt with a letter, a digit or a sign; with an accented letter, no code.
        return c >= 0x20 && c < 0x7F ? touche::alt(char(c)) : 0;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return 0;  // Ctrl+letter, controls
    if (c >= 0xD800 && c <= 0xDFFF) return caractere(remplacant);    // half of a character past U+FFFF
    if (c < 0x7F) return caractere(std::uint8_t(c));
    const int p = cp437_de(char32_t(c));
    return p >= 0x80 && p <= 0xFF ? caractere(std::uint8_t(p)) : caractere(remplacant);
}

void clavier_windows::lire(const evenement_touche& e, std::deque<touche_tapee>& sortie) {
    const std::uint16_t code = code_de_windows(e);
    if (code == 0) return;  // a key released comes between the two halves
    const char16_t c = e.caractere;
    const bool premiere = c >= 0xD800 && c <= 0xDBFF, seconde = c >= 0xDC00 && c <= 0xDFFF;
    const bool est_caractere = (code >> 8) == 0 && c != 0;
    if (moitie_ != 0 && !(est_caractere && seconde)) {
        sortie.push_back({touche::caractere(touche::remplacant), utf8::remplacant});
        moitie_ = 0;
    }
    if (!est_caractere) {
        sortie.push_back(code);
    } else if (premiere) {
        moitie_ = c;
    } else if (seconde && moitie_ != 0) {
        const char32_t u = 0x10000 + ((char32_t(moitie_) - 0xD800) << 10) + (char32_t(c) - 0xDC00);
        sortie.push_back(touche_de_caractere(u));
        moitie_ = 0;
    } else if (seconde) {
        sortie.push_back({touche::caractere(touche::remplacant), utf8::remplacant});
    } else {
        sortie.push_back(touche_de_caractere(char32_t(c)));
    }
}

}  // namespace console
