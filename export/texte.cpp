// Small text helpers the export's readers and writers share.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "export/export.h"
#include "export/interne.h"
#include "journal/csv.h"
#include "systeme/utf8.h"

bool nombre_fini(std::string_view s, double& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size() && std::isfinite(v);
}

bool texte_de_colonne(std::size_t i) {
    return i == col_designation || i == col_lettre_origine || i == col_us || i == col_decapage ||
           i == col_fouilleur;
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

std::string windows_1252_vers_utf8(std::string_view s) {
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
        utf8::ajouter(o >= 0x80 && o < 0xA0 ? c1[o - 0x80] : o, r);
    }
    return r;
}

void classeur_codage::ajouter(std::string_view morceau) {
    for (;;) {
        const std::size_t nl = morceau.find('\n');
        ligne_.append(morceau.substr(0, nl));
        if (nl == std::string_view::npos) break;
        classer();
        morceau.remove_prefix(nl + 1);
    }
    // A line longer than any the recorder writes is damage: told by its start.
    if (ligne_.size() > 2 * longueur_ligne_max) classer();
}

codage_lignes classeur_codage::fin() {
    classer();
    return compte_;
}

void classeur_codage::classer() {
    const bool ascii = std::all_of(ligne_.begin(), ligne_.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii) ++(utf8_valide(ligne_) ? compte_.utf8 : compte_.windows_1252);
    ligne_.clear();
}
