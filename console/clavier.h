// Inside the console layer only: the PC key codes every back-end gives, by
// key, and the Windows console's key events turned into them.
#pragma once

#include <cstdint>
#include <deque>

#include "console/console.h"
#include "console/peripherique.h"

namespace console {

// F1..F12 and the PC codes of their Shift, Ctrl and Alt variants.
struct touche_fonction {
    std::uint16_t seule, shift, ctrl, alt;
};
// F`n`, n from 1 to 12.
const touche_fonction& fonction_n(int n);
// The function key whose unmodified code is `code`; nullptr for any other key.
const touche_fonction* fonction(std::uint16_t code);

// Keys that are no character, with Alt or Shift.
namespace touche {
inline constexpr std::uint16_t alt_entree = 0x1C00, alt_retour_arriere = 0x0E00;
inline constexpr std::uint16_t alt_tabulation = 0xA500, shift_tabulation = 0x0F00;
}  // namespace touche

// One key event of the Windows console, as KEY_EVENT_RECORD has it.
struct evenement_touche {
    bool enfoncee;
    std::uint16_t touche_virtuelle;  // wVirtualKeyCode
    std::uint16_t code_balayage;     // wVirtualScanCode
    char16_t caractere;              // uChar.UnicodeChar, 0 when none
    std::uint32_t etat;              // dwControlKeyState
};

// dwControlKeyState's bits, as Windows defines them.
namespace etat_clavier {
inline constexpr std::uint32_t alt_droit = 0x0001, alt_gauche = 0x0002;
inline constexpr std::uint32_t ctrl_droit = 0x0004, ctrl_gauche = 0x0008;
inline constexpr std::uint32_t shift = 0x0010, verr_num = 0x0020, arret_defil = 0x0040;
inline constexpr std::uint32_t verr_maj = 0x0080, etendue = 0x0100;
}  // namespace etat_clavier

// The PC code of the key an event reports, the same code the terminal
// back-end gives for that key; 0 when the event is no key of ours (a key
// released, a modifier or a dead key alone, a combination without a code).
std::uint16_t code_de_windows(const evenement_touche& e);

// The keys of the console's events, in their order, with the characters
// they type: a character past U+FFFF comes as two events, its two halves,
// and is one key once both came. A half without its other half is no
// character: it types the stand-in, U+FFFD, as bytes that are no UTF-8 do.
class clavier_windows {
public:
    // Appends to `sortie` the keys event `e` gives: none, one or two.
    void lire(const evenement_touche& e, std::deque<touche_tapee>& sortie);

private:
    char16_t moitie_ = 0;  // a first half, waiting for the second
};

}  // namespace console
