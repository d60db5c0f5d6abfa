// What the SVG drawings of the export share: text for XML, lengths on
// paper, numbers for a reader, printed scales, and where a find is drawn.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "export/dessin.h"
#include "export/export.h"
#include "export/interne.h"
#include "survey/survey.h"
#include "systeme/utf8.h"

// Text for an XML document: markup characters escaped, and the characters
// that XML cannot hold at all (controls, U+FFFE and U+FFFF) shown as U+FFFD.
std::string xml(std::string_view s) {
    // A file name need not be UTF-8; the journal's texts are checked already.
    if (!utf8_valide(s)) {
        std::string ascii(s);
        for (char& c : ascii)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        return xml(ascii);
    }
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (s.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < s.size() &&
            (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) {
            r += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                r += "\xEF\xBF\xBD";
            else
                r += c;
        }
    }
    return r;
}

// The first `n` characters of a UTF-8 text, with an ellipsis when cut.
std::string tronque(std::string_view s, std::size_t n) {
    if (utf8::caracteres(s) <= n) return std::string(s);
    return std::string(s.substr(0, utf8::octets_de(s, n - 1))) + "…";
}

// A length on paper, in millimetres with two decimals.
std::string mm(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", v);
    std::string s = t;
    for (char& c : s)
        if (c == ',') c = '.';  // whatever the locale, SVG wants a point
    return s;
}

// A number for a reader: French decimal comma, no useless zeros.
std::string lisible(double v) {
    std::string s = texte_millimetres(v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// Scales a printed plan is drawn at: 1:10, 1:20, 1:25, 1:50, 1:100...
double denominateur_echelle(double besoin) {
    for (double p = 10;; p *= 10)
        for (double m : {1.0, 2.0, 2.5, 5.0})
            if (m * p >= besoin) return m * p;
}

double denominateur_plein(double besoin) {
    double pas = 1;
    while (besoin / pas >= 100) pas *= 10;
    return std::max(1.0, std::ceil(besoin / pas - 1e-9) * pas);
}

// A round length for the scale bar, at most `maximum` metres.
double longueur_barre(double maximum) {
    double meilleur = 0.01;
    for (double p = 0.01; p <= 1e7; p *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * p <= maximum) meilleur = m * p;
    return meilleur;
}

double barre_d_echelle(std::string& s, double x, double y, double k, double place) {
    const double lb = longueur_barre(place / k);
    s += "<g stroke=\"black\" stroke-width=\"0.3\">\n";
    for (int i = 0; i < 4; ++i)
        s += "<rect x=\"" + mm(x + i * lb * k / 4) + "\" y=\"" + mm(y) + "\" width=\"" + mm(lb * k / 4) +
             "\" height=\"2\" fill=\"" + (i % 2 ? "white" : "black") + "\"/>\n";
    s += "</g>\n<g font-size=\"3\">\n";
    s += "<text x=\"" + mm(x) + "\" y=\"" + mm(y - 1.2) + "\" text-anchor=\"middle\">0</text>\n";
    s += "<text x=\"" + mm(x + lb * k) + "\" y=\"" + mm(y - 1.2) + "\" text-anchor=\"middle\">" +
         lisible(lb) + " m</text>\n";
    return lb * k;
}

double largeur_texte(std::string_view s, double taille, double chasse) {
    return chasse * taille * static_cast<double>(utf8::caracteres(s));
}

boite boite_de_texte(double x, double y, std::string_view s, double taille, double chasse) {
    return {x, y + ligne_de_base - taille, x + largeur_texte(s, taille, chasse), y + ligne_de_base};
}

void ouvrir_page(std::string& s, double largeur, double hauteur) {
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + mm(largeur) + "mm\" height=\"" + mm(hauteur) +
         "mm\" viewBox=\"0 0 " + mm(largeur) + " " + mm(hauteur) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

void page_sans_objet(std::string& s, const std::string& titre, const std::string& sous_titre) {
    ouvrir_page(s, 210, 297);
    s += "<text x=\"12.00\" y=\"16.00\" font-size=\"6\" font-weight=\"bold\">" + xml(titre) + "</text>\n";
    s += "<text x=\"12.00\" y=\"22.00\" font-size=\"3.5\">" + xml(sous_titre) + "</text>\n";
    s += "<rect x=\"12.00\" y=\"30.00\" width=\"186.00\" height=\"235.00\" fill=\"none\" stroke=\"#555\" "
         "stroke-width=\"0.3\"/>\n";
    s += "<text x=\"105.00\" y=\"147.50\" font-size=\"5\" fill=\"#555\" text-anchor=\"middle\">aucun "
         "objet</text>\n</svg>\n";
}

void postes_dessin::ajouter(std::string_view nom) {
    if (std::find(noms_.begin(), noms_.end(), nom) == noms_.end()) noms_.emplace_back(nom);
}

std::string postes_dessin::texte(const char* un, const char* plusieurs) const {
    std::string t = noms_.size() > 1 ? plusieurs : un;
    for (std::size_t i = 0; i < noms_.size(); ++i) t += (i ? ", " : "") + noms_[i];
    return t;
}

const char* couleur_us(std::size_t i) {
    // Distinct on paper and for most colour-blind readers.
    static constexpr const char* palette[couleurs_us] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                                         "#e69f00", "#56b4e9", "#7f3c8d", "#8c510a",
                                                         "#000000", "#b2182b"};
    return i < couleurs_us ? palette[i] : "#999999";
}

std::uint8_t table_us::indice(std::string_view us) {
    if (us.empty()) {
        sans_ = true;
        return aucune;
    }
    const std::string nom = tronque(us, 24);
    for (std::size_t i = 0; i < noms_.size(); ++i)
        if (noms_[i] == nom) return static_cast<std::uint8_t>(i);
    if (noms_.size() < couleurs_us) {
        noms_.push_back(nom);
        return static_cast<std::uint8_t>(noms_.size() - 1);
    }
    autres_ = true;
    return autres;
}

std::vector<std::pair<const char*, std::string>> table_us::legende() const {
    std::vector<std::pair<const char*, std::string>> l;
    for (std::size_t i = 0; i < noms_.size(); ++i) l.emplace_back(couleur_us(i), nom_de_l_us(noms_[i]));
    if (autres_) l.emplace_back(couleur(autres), "autres US");
    if (sans_) l.emplace_back(couleur(aucune), "sans US");
    return l;
}

std::string etiquette_du_carre(long colonne, long rang) {
    char carre[longueur_carre_max + 1];
    return etiquette_carre(alphabet_grille, colonne, rang, carre) ? std::string(carre) : std::string("?");
}

namespace {
// Rounding of the readings never moves a find this much.
constexpr double tolerance_rang = 0.05;
}  // namespace

place_dessinee dans_son_carre(const objet_lu& o) {
    place_dessinee d{o.colonne, o.rangee, o.est, o.nord, {}};
    const std::string& carre = o.champs[col_carre];
    if (carre == etiquette_du_carre(o.colonne, o.rangee + 1L)) return d;
    if (carre == etiquette_du_carre(o.colonne, o.rangee + 2L) &&
        o.nord - static_cast<double>(o.rangee) >= 1 - seuil_rang - tolerance_rang) {
        d.rangee += 1;
        d.nord = static_cast<double>(d.rangee);
        d.sur_le_bord = true;
        return d;
    }
    d.note = tronque(carre, longueur_carre_max);
    return d;
}
