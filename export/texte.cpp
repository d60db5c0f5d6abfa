// Small text helpers the export's readers and writers share.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "export/interne.h"
#include "journal/journal.h"
#include "systeme/utf8.h"

bool nombre_fini(std::string_view s, double& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size() && std::isfinite(v);
}

bool utf8_valide(std::string_view s) {
    return utf8::valide(s);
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
