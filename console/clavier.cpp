// The PC keyboard's codes, as its BIOS gives them.
#include "console/clavier.h"

#include <array>
#include <string_view>

namespace console {
namespace {

using namespace touche;

constexpr std::array<touche_fonction, 12> fonctions = [] {
    std::array<touche_fonction, 12> t{};
    for (int n = 1; n <= 10; ++n) {
        t[n - 1] = {std::uint16_t((0x3A + n) << 8), std::uint16_t((0x53 + n) << 8),
                    std::uint16_t((0x5D + n) << 8), std::uint16_t((0x67 + n) << 8)};
    }
    t[10] = {f11, shift_f11, ctrl_f11, alt_f11};
    t[11] = {f12, shift_f12, ctrl_f12, alt_f12};
    return t;
}();

// Scan codes of the PC keyboard: each row of keys by the characters they
// type unshifted, from the scan code of its first key. Alt with the top row
// gives codes of its own.
struct rangee_pc {
    std::string_view touches;
    std::uint8_t premier;
};
constexpr rangee_pc rangees[] = {
    {"qwertyuiop[]", 0x10},
    {"asdfghjkl;'`", 0x1E},
    {"\\zxcvbnm,./", 0x2B},
    {"1234567890-=", 0x78},
};

// The unshifted character of the key that types `c` shifted.
constexpr char sans_majuscule(char c) {
    constexpr std::string_view haut = "!@#$%^&*()_+{}:\"~|<>?";
    constexpr std::string_view bas = "1234567890-=[];'`\\,./";
    if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
    const auto i = haut.find(c);
    return i == std::string_view::npos ? c : bas[i];
}

}  // namespace

const touche_fonction& fonction_n(int n) {
    return fonctions[std::size_t(n - 1)];
}

const touche_fonction* fonction(std::uint16_t code) {
    for (const auto& f : fonctions) {
        if (f.seule == code) return &f;
    }
    return nullptr;
}

std::uint16_t touche::alt(char c) {
    if (c == ' ') return 0x3920;  // Alt+Space keeps its character
    const char base = sans_majuscule(c);
    for (const rangee_pc& r : rangees) {
        if (const auto i = r.touches.find(base); i != std::string_view::npos) {
            return std::uint16_t((r.premier + i) << 8);
        }
    }
    return 0;
}

}  // namespace console
