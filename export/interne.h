// Inside the export room only: what its writers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct objet_lu;

// The name-based UUID (version 5, SHA-1) of `nom` in zelmorin's namespace.
std::string uuid_v5(std::string_view nom);
// The whole of `s` read as a finite number ("2.5", "-1e3"), whatever the locale.
bool nombre_fini(std::string_view s, double& v);
// A column of what was typed (a text cell in the journal, which may start
// like a formula), not a number nor a reading.
bool texte_de_colonne(std::size_t colonne);
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8_valide(std::string_view s);
// `s` for a message on the operator's terminal: control characters (C0, DEL
// and the UTF-8 C1 ones) shown as "?", so that no escape sequence reaches it.
std::string affichable(std::string_view s);
// `s` read as Windows-1252, in UTF-8.
std::string windows_1252_vers_utf8(std::string_view s);

// ---- What the SVG drawings share (svg.cpp)

// Text for an XML document: markup characters escaped, and the characters
// that XML cannot hold at all (controls, U+FFFE and U+FFFF) shown as U+FFFD.
std::string xml(std::string_view s);
// The characters of a UTF-8 text.
std::size_t caracteres(std::string_view s);
// The first `n` characters of a UTF-8 text, with an ellipsis when cut.
std::string tronque(std::string_view s, std::size_t n);
// A length on paper, in millimetres with two decimals.
std::string mm(double v);
// A number for a reader: French decimal comma, no useless zeros.
std::string lisible(double v);
// Scales a printed drawing is made at: 1:10, 1:20, 1:25, 1:50, 1:100...
double denominateur_echelle(double besoin);
// A round length for the scale bar, at most `maximum` metres.
double longueur_barre(double maximum);
// The scale bar at (x, y) on paper, drawn at `k` millimetres a metre and at
// most `place` millimetres long: four alternate blocks, 0 and its length
// above. Returns the bar's length in millimetres.
double barre_d_echelle(std::string& s, double x, double y, double k, double place);
// The colour of the i-th US of a drawing (in the order first met), as SVG
// writes it; past the palette, grey.
const char* couleur_us(std::size_t i);
inline constexpr std::size_t couleurs_us = 10;

// The US of a drawing's finds, in the order first met: couleurs_us of them
// named, the others together, the finds without one apart. A few bytes per
// find: each keeps its index.
class table_us {
public:
    static constexpr std::uint8_t autres = couleurs_us, aucune = couleurs_us + 1;
    std::uint8_t indice(std::string_view us);
    const char* couleur(std::uint8_t i) const { return couleur_us(i == aucune ? couleurs_us : i); }
    bool aucune_donnee() const { return noms_.empty() && !autres_; }
    // The legend: each entry's colour and text, in order.
    std::vector<std::pair<const char*, std::string>> legende() const;

private:
    std::vector<std::string> noms_;
    bool autres_ = false, sans_ = false;
};

// ---- Where the drawings put a find (svg.cpp)

// A square's label as the record file writes it ("D5"), "?" off the alphabet.
std::string etiquette_du_carre(long colonne, long rang);

// A find in the square its record names, so that a find the 10 cm rule kept
// in the row above is drawn on that square's lower edge. A label edited by
// hand that names no square near the find is kept as a note to show beside
// its number, the find drawn where it lies.
struct place_dessinee {
    long colonne, rangee;  // its label names the row rangee + 1
    double est, nord;
    std::string note;
    bool sur_le_bord = false;  // its labels go above the edge, in its square
};
place_dessinee dans_son_carre(const objet_lu& o);
