// UTF-8, the one decoder for every text that comes from outside: keys a
// terminal sends, the journal's lines, the export's files and options. A
// second, more lenient copy would let through what this one refuses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// What stands for a sequence that is no character.
inline constexpr char32_t remplacant = U'\uFFFD';

struct sequence {
    enum class etat { caractere, invalide, incomplete };
    etat quoi;
    char32_t u;            // the character, or remplacant
    std::size_t longueur;  // bytes taken; incomplete: all of them, none taken yet
};

// The first sequence of `s` (not empty). Strict: an overlong form, a
// surrogate, a code past U+10FFFF, a byte that starts nothing or a sequence
// cut short is invalide and takes the bytes up to the one that broke it (at
// least one). incomplete: `s` ends inside a sequence that may still be right.
constexpr sequence decoder(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {sequence::etat::caractere, b0, 1};
    std::size_t n;
    char32_t u;
    unsigned char bas = 0x80, haut = 0xBF;  // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, u = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, u = b0 & 0x0F;
        if (b0 == 0xE0) bas = 0xA0;   // overlong
        if (b0 == 0xED) haut = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, u = b0 & 0x07;
        if (b0 == 0xF0) bas = 0x90;   // overlong
        if (b0 == 0xF4) haut = 0x8F;  // past U+10FFFF
    } else {
        return {sequence::etat::invalide, remplacant, 1};
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (i >= s.size()) return {sequence::etat::incomplete, remplacant, s.size()};
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < (i == 1 ? bas : 0x80) || b > (i == 1 ? haut : 0xBF))
            return {sequence::etat::invalide, remplacant, i};
        u = (u << 6) | (b & 0x3F);
    }
    return {sequence::etat::caractere, u, n};
}

// Decodes the character at s[pos] and moves pos past it: remplacant for
// what is no character, a sequence cut by the end of `s` included.
constexpr char32_t suivant(std::string_view s, std::size_t& pos) {
    const sequence q = decoder(s.substr(pos));
    pos += q.longueur;
    return q.u;
}

// Every byte of `s` belongs to a character.
constexpr bool valide(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const sequence q = decoder(s.substr(i));
        if (q.quoi != sequence::etat::caractere) return false;
        i += q.longueur;
    }
    return true;
}

// The characters of `s`, as suivant reads them: what is no character
// counts as the one remplacant that stands for it.
constexpr std::size_t caracteres(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) i += decoder(s.substr(i)).longueur;
    return n;
}

// The bytes of the first `n` characters of `s`: all of them when it has no
// more.
constexpr std::size_t octets_de(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (; i < s.size() && n > 0; --n) i += decoder(s.substr(i)).longueur;
    return i;
}

// The longest start of `s` of at most `octets` bytes that cuts no character.
constexpr std::string_view debut_entier(std::string_view s, std::size_t octets) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t fin = i + decoder(s.substr(i)).longueur;
        if (fin > octets) break;
        i = fin;
    }
    return s.substr(0, i);
}

// Appends the UTF-8 bytes of `u` (a character) to `s`.
inline void ajouter(char32_t u, std::string& s) {
    if (u < 0x80) {
        s += char(u);
    } else if (u < 0x800) {
        s += char(0xC0 | (u >> 6));
        s += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += char(0xE0 | (u >> 12));
        s += char(0x80 | ((u >> 6) & 0x3F));
        s += char(0x80 | (u & 0x3F));
    } else {
        s += char(0xF0 | (u >> 18));
        s += char(0x80 | ((u >> 12) & 0x3F));
        s += char(0x80 | ((u >> 6) & 0x3F));
        s += char(0x80 | (u & 0x3F));
    }
}

// `s` read as Windows-1252 (what a spreadsheet saves in a French locale
// when it keeps its own encoding), in UTF-8.
inline std::string de_windows_1252(std::string_view s) {
    // 0x80 to 0x9F; the five the code page leaves unassigned are kept as the
    // C1 controls Windows itself maps them to.
    static constexpr char16_t c1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string r;
    r.reserve(s.size() + s.size() / 4);
    for (char c : s) {
        const auto o = static_cast<unsigned char>(c);
        ajouter(o >= 0x80 && o < 0xA0 ? c1[o - 0x80] : o, r);
    }
    return r;
}

}  // namespace utf8
