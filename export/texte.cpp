// Small text helpers the export's readers and writers share.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "export/export.h"
#include "export/interne.h"
#include "journal/csv.h"
#include "systeme/utf8.h"

// The whole text must be one number: "12 m" fails because parsing stops before its end. from_chars
// also reads "inf" and "nan", hence the isfinite test. On failure v may already be overwritten, as
// "12x" leaves 12 in it, so use it only after true.
bool nombre_fini(std::string_view s, double& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size() && std::isfinite(v);
}

bool texte_de_colonne(std::size_t i) {
    return i == col_designation || i == col_lettre_origine || i == col_us || i == col_decapage ||
           i == col_fouilleur || i == col_etat || i == col_motif || i == col_par;
}

bool utf8_valide(std::string_view s) {
    return utf8::valide(s);
}

namespace {

// The bytes of a control character at s[i]: 1 for C0 or DEL, 2 for a C1
// one in UTF-8, 0 for none.
std::size_t controle(std::string_view s, std::size_t i) {
    const auto o = static_cast<unsigned char>(s[i]);
    if (o < 0x20 || o == 0x7F) return 1;
    // C2 85 is a control, but C2 A0, the no-break space, is not. A C2 that ends the text counts as
    // none.
    if (o == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) < 0xA0)
        return 2;
    return 0;
}

}  // namespace

std::string affichable(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = controle(s, i); n != 0) {
            // One mark replaces the whole control, even a two-byte one. Line feeds and tabs are C0
            // controls, so they become marks too.
            r += '?';
            i += n;
        } else {
            r += s[i++];
        }
    }
    return r;
}

bool remplacer_controles(std::string& s) {
    // Look before copying: a text without controls is left untouched and gives false.
    std::size_t i = 0;
    while (i < s.size() && controle(s, i) == 0) ++i;
    if (i == s.size()) return false;
    std::string r(s, 0, i);
    while (i < s.size()) {
        if (const std::size_t n = controle(s, i); n != 0) {
            utf8::ajouter(utf8::remplacant, r);
            i += n;
        } else {
            r += s[i++];
        }
    }
    s = std::move(r);
    return true;
}

namespace {

// A space a line may break at: not the one French puts before ":", ";",
// "!", "?" and "»" or after "«", which would leave them alone on a line.
bool coupure_possible(std::string_view ligne, std::size_t i) {
    if (ligne[i] != ' ' || i == 0 || ligne.substr(0, i).ends_with("\u00AB")) return false;
    // In a run of spaces only the last can qualify, and a trailing space never does.
    const std::string_view suite = ligne.substr(i + 1);
    return !suite.empty() && suite.find_first_of(":;!?") != 0 && !suite.starts_with("\u00BB") &&
           suite[0] != ' ';
}

}  // namespace

std::string replier(std::string_view message, std::size_t largeur) {
    std::string r;
    while (!message.empty()) {
        const std::size_t fin = std::min(message.find('\n'), message.size());
        std::string_view ligne = message.substr(0, fin);
        for (;;) {
            // The byte where the column past the width starts, if any.
            if (utf8::caracteres(ligne) <= largeur) break;
            const std::size_t coupe = utf8::octets_de(ligne, largeur);
            std::size_t espace = std::string_view::npos;
            // The search runs backwards from the first byte past the width, so a word that just
            // fits stays whole: "abcde fgh" at width 5 breaks at byte 5. Byte 0 is excluded.
            for (std::size_t i = coupe + 1; i-- > 1;)
                if (coupure_possible(ligne, i)) {
                    espace = i;
                    break;
                }
            // Nothing breaks within the width, so the first later space is taken: a long word
            // overflows rather than being cut.
            for (std::size_t i = coupe + 1; espace == std::string_view::npos && i < ligne.size(); ++i)
                if (coupure_possible(ligne, i)) espace = i;
            if (espace == std::string_view::npos) break;
            r.append(ligne.substr(0, ligne.find_last_not_of(' ', espace) + 1));
            r += '\n';
            // A break is at byte 1 or later and a non-space follows it, so the line shrinks on
            // each pass and the loop ends.
            ligne.remove_prefix(ligne.find_first_not_of(' ', espace) == std::string_view::npos
                                    ? ligne.size()
                                    : ligne.find_first_not_of(' ', espace));
        }
        r.append(ligne);
        if (fin < message.size()) r += '\n';
        message.remove_prefix(std::min(fin + 1, message.size()));
    }
    return r;
}

// Pieces may be cut anywhere, even inside a character, because ligne_ keeps the unfinished line
// between calls.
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
    // Counts a last line without a newline; an empty one adds nothing.
    classer();
    return compte_;
}

void classeur_codage::classer() {
    const bool ascii = std::all_of(ligne_.begin(), ligne_.end(), [](char c) { return (c & 0x80) == 0; });
    // Pure ASCII reads the same in both encodings, so it counts for neither.
    if (!ascii) ++(utf8_valide(ligne_) ? compte_.utf8 : compte_.windows_1252);
    ligne_.clear();
}
