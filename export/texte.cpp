// Small text helpers the export's readers and writers share.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "export/interne.h"
#include "journal/journal.h"

bool nombre_fini(std::string_view s, double& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size() && std::isfinite(v);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8_valide(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto o = static_cast<unsigned char>(s[i]);
        if (o < 0x80) {
            ++i;
            continue;
        }
        int n;
        char32_t u, minimum;
        if ((o & 0xE0) == 0xC0) {
            n = 1, u = o & 0x1F, minimum = 0x80;
        } else if ((o & 0xF0) == 0xE0) {
            n = 2, u = o & 0x0F, minimum = 0x800;
        } else if ((o & 0xF8) == 0xF0) {
            n = 3, u = o & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (int k = 1; k <= n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            u = (u << 6) | (c & 0x3F);
        }
        if (u < minimum || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string affichable(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto o = static_cast<unsigned char>(s[i]);
        if (o == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(s[i + 1]) >= 0x80) {
            r += '?';
            ++i;
        } else if (o < 0x20 || o == 0x7F) {
            r += '?';
        } else {
            r += s[i];
        }
    }
    return r;
}
