// Inside the export room only: what the plan and the section share, from
// the page's scale to where a label goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct objet_lu;

// ---- What the SVG drawings share (svg.cpp)

// Text for an XML document: markup characters escaped, and the characters
// that XML cannot hold at all (controls, U+FFFE and U+FFFF) shown as U+FFFD.
std::string xml(std::string_view s);
// The first `n` characters of a UTF-8 text, with an ellipsis when cut.
std::string tronque(std::string_view s, std::size_t n);
// A length on paper, in millimetres with two decimals.
std::string mm(double v);
// A number for a reader: French decimal comma, no useless zeros.
std::string lisible(double v);
// Scales a printed drawing is made at: 1:10, 1:20, 1:25, 1:50, 1:100...
double denominateur_echelle(double besoin);
// The scale that fills the page: the denominator rounded up to a whole
// number, and to two digits past 100.
double denominateur_plein(double besoin);
// A round length for the scale bar, at most `maximum` metres.
double longueur_barre(double maximum);
// The scale bar at (x, y) on paper, drawn at `k` millimetres a metre and at
// most `place` millimetres long: four alternate blocks, 0 and its length
// above. Returns the bar's length in millimetres.
double barre_d_echelle(std::string& s, double x, double y, double k, double place);
// The SVG document's opening: a page `largeur` by `hauteur` millimetres,
// its unit the millimetre, on white.
void ouvrir_page(std::string& s, double largeur, double hauteur);
// The page of a drawing with no find: its frame, its heading and a line
// saying so, on an A4 page in portrait.
void page_sans_objet(std::string& s, const std::string& titre, const std::string& sous_titre);
// The stations of a drawing's finds, each once, in the order met.
class postes_dessin {
public:
    explicit postes_dessin(std::string_view premier) : noms_{std::string(premier)} {}
    void ajouter(std::string_view nom);
    // Their names after `un` for one station, `plusieurs` for more: "Poste : p1", "Postes : p1, p2".
    std::string texte(const char* un, const char* plusieurs) const;

private:
    std::vector<std::string> noms_;
};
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

// ---- The plan's steps, apart

struct boite {
    double x0, y0, x1, y1;  // millimetres of paper, y down
};

// The room a text takes on the page, as the drawings estimate it for a
// sans-serif face (DejaVu Sans: digits 0.64 em, bold 0.70; French words
// about 0.6 em a letter): its width from its size and its characters, its
// box from its baseline, which sits this far above the box's lower edge.
inline constexpr double chasse_numero = 0.7, chasse_designation = 0.6;
inline constexpr double ligne_de_base = 0.4;
double largeur_texte(std::string_view s, double taille, double chasse);
// The box of a text whose start is at (x, y) on its baseline.
boite boite_de_texte(double x, double y, std::string_view s, double taille, double chasse);

// Where the squares fall on the page: the extent of the squares that hold
// finds (columns cmin..cmax, rows rmin..rmax from floor(nord)) drawn at the
// scale that fills an A4 page, portrait or landscape (denominateur_plein),
// or at 1:echelle when given and the drawing fits at it.
struct mise_en_page {
    double largeur, hauteur;  // the page, in millimetres
    double denominateur;      // the scale is 1:denominateur
    bool echelle_tenue;       // the scale asked for, if any, holds the drawing on the page
    double k;                 // millimetres of paper per metre
    double x0, y0;            // the page point of the extent's upper-left corner
    long cmin, cmax, rmin, rmax;
    double px(double est) const { return x0 + (est - static_cast<double>(cmin)) * k; }
    double py(double nord) const { return y0 + (static_cast<double>(rmax + 1) - nord) * k; }
};
mise_en_page mettre_en_page(long cmin, long cmax, long rmin, long rmax, double echelle = 0);

// Free and taken parts of the page, in cells of a quarter millimetre, so that
// every test and every mark costs the same however crowded the page.
class occupation {
public:
    occupation(double largeur, double hauteur);
    bool libre(const boite& b) const;  // false too for a box off the page
    void prendre(const boite& b);

private:
    long cellule_x(double v) const;
    long cellule_y(double v) const;
    long nx_, ny_;
    std::vector<unsigned char> pris_;
};

// Where a find's label goes: beside its dot at (x, y), or further off with
// a leader line from the dot, on the first free place; false when none is
// free (the find then goes in its square's list). Takes what it gives.
struct place_etiquette {
    boite b;
    bool trait;  // draw a leader line from the dot to the label
};
struct contraintes_etiquette {
    bool au_dessus = false;   // only above the dot: a find on its square's lower edge keeps its labels in it
    bool sans_trait = false;  // only beside the dot
    double rayon = 0;         // of what is drawn around the dot, when more than the dot
    bool a_droite = false;    // only right of it: on the section, a find on its square's left edge
    bool a_hauteur = false;   // beside the dot only at its height: on the section, where depth is read
    const boite* dans = nullptr;  // a label beside the dot stays within: the plan's square of the find
    bool loin = false;            // then rings further out: the section leaves no number out lightly
};
bool placer_etiquette(occupation& pris, double x, double y, double largeur, double hauteur,
                      place_etiquette& p, contraintes_etiquette c = {});
