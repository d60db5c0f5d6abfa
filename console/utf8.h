// Inside the console layer only: reading UTF-8 source text.
#pragma once

#include <string>

namespace console {

// Decodes one UTF-8 sequence from [p, fin) and moves p past it; U+FFFD when
// it is malformed.
inline char32_t utf8_suivant(const char*& p, const char* fin) {
    auto o = static_cast<unsigned char>(*p++);
    if (o < 0x80) return o;
    int n = o >= 0xF0 ? 3 : o >= 0xE0 ? 2 : o >= 0xC0 ? 1 : -1;
    if (n < 0 || o > 0xF4) return U'\uFFFD';
    char32_t u = o & (0x3F >> n);
    for (int i = 0; i < n; ++i) {
        if (p == fin || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) return U'\uFFFD';
        u = (u << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    }
    return u;
}

// Appends the UTF-8 bytes of `u` to `s`.
inline void utf8_ajouter(char32_t u, std::string& s) {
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

}  // namespace console
