// The plan of the finds: an A4 page in millimetres, the grid's nord axis up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/export.h"
#include "export/interne.h"
#include "survey/survey.h"

namespace {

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

std::size_t caracteres(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `n` characters of a UTF-8 text, with an ellipsis when cut.
std::string tronque(std::string_view s, std::size_t n) {
    if (caracteres(s) <= n) return std::string(s);
    std::size_t i = 0, vus = 0;
    while (i < s.size() && vus < n - 1) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++vus;
    }
    return std::string(s.substr(0, i)) + "…";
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
    std::string s = texte_mm(v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

std::string etiquette_carre(std::int64_t colonne, std::int64_t rang) {
    std::string s = colonne >= 0 && colonne < 26 ? std::string(1, alphabet_grille[colonne]) : "?";
    return s + std::to_string(rang + 1);
}

struct boite {
    double x0, y0, x1, y1;
};

// What is already drawn, so that labels do not cover each other: boxes
// hashed by 5 mm cells of the page.
class occupation {
public:
    bool libre(const boite& b) const {
        for (std::int64_t i = cellule(b.x0); i <= cellule(b.x1); ++i)
            for (std::int64_t j = cellule(b.y0); j <= cellule(b.y1); ++j) {
                auto it = cellules_.find(cle(i, j));
                if (it == cellules_.end()) continue;
                for (std::size_t k : it->second) {
                    const boite& o = boites_[k];
                    if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) return false;
                }
            }
        return true;
    }
    void ajoute(const boite& b) {
        boites_.push_back(b);
        for (std::int64_t i = cellule(b.x0); i <= cellule(b.x1); ++i)
            for (std::int64_t j = cellule(b.y0); j <= cellule(b.y1); ++j)
                cellules_[cle(i, j)].push_back(boites_.size() - 1);
    }

private:
    static std::int64_t cellule(double v) { return static_cast<std::int64_t>(std::floor(v / 5.0)); }
    static std::int64_t cle(std::int64_t i, std::int64_t j) { return i * 1000003 + j; }
    std::vector<boite> boites_;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> cellules_;
};

// Scales a printed plan is drawn at: 1:10, 1:20, 1:25, 1:50, 1:100...
double denominateur_echelle(double besoin) {
    for (double p = 10;; p *= 10)
        for (double m : {1.0, 2.0, 2.5, 5.0})
            if (m * p >= besoin) return m * p;
}

// A round length for the scale bar, at most `maximum` metres.
double longueur_barre(double maximum) {
    double meilleur = 0.01;
    for (double p = 0.01; p <= 1e7; p *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * p <= maximum) meilleur = m * p;
    return meilleur;
}

constexpr double marge = 12, haut_entete = 28, haut_pied = 34;
constexpr double taille_numero = 3.2, taille_designation = 2.5, rayon_point = 0.9;
// Past this many finds on one page the designations would only be noise.
constexpr std::size_t objets_max_designations = 2000;
constexpr std::int64_t grille_max = 200;

}  // namespace

std::string ecrire_svg(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                       std::string_view titre) {
    // The squares that hold finds, by column and row from A1 (0, 0).
    std::set<std::pair<std::int64_t, std::int64_t>> carres;
    for (const objet_lu& o : objets)
        carres.insert(
            {static_cast<std::int64_t>(std::floor(o.est)), static_cast<std::int64_t>(std::floor(o.nord))});
    std::int64_t cmin = INT64_MAX, cmax = INT64_MIN, rmin = INT64_MAX, rmax = INT64_MIN;
    for (auto [col, rang] : carres) {
        cmin = std::min(cmin, col), cmax = std::max(cmax, col);
        rmin = std::min(rmin, rang), rmax = std::max(rmax, rang);
    }
    const double largeur_m = static_cast<double>(cmax - cmin + 1),
                 hauteur_m = static_cast<double>(rmax - rmin + 1);

    // Portrait or landscape, whichever shows the squares larger.
    auto echelle_pour = [&](double lp, double hp) {
        double w = lp - 2 * marge, h = hp - haut_entete - haut_pied;
        return denominateur_echelle(std::max(largeur_m * 1000 / w, hauteur_m * 1000 / h));
    };
    double denom_portrait = echelle_pour(210, 297), denom_paysage = echelle_pour(297, 210);
    const bool paysage = denom_paysage < denom_portrait;
    const double lp = paysage ? 297 : 210, hp = paysage ? 210 : 297;
    const double denom = paysage ? denom_paysage : denom_portrait;
    const double k = 1000 / denom;  // millimetres of paper per metre
    const double x0 = (lp - largeur_m * k) / 2;
    const double y0 = haut_entete + (hp - haut_entete - haut_pied - hauteur_m * k) / 2;
    auto px = [&](double est) { return x0 + (est - static_cast<double>(cmin)) * k; };
    auto py = [&](double nord) { return y0 + (static_cast<double>(rmax + 1) - nord) * k; };

    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + mm(lp) + "mm\" height=\"" + mm(hp) +
         "mm\" viewBox=\"0 0 " + mm(lp) + " " + mm(hp) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";

    // Heading: what, from where, when.
    std::string premier, dernier;
    for (const objet_lu& o : objets) {
        const std::string& horodatage = o.champs[col_horodatage];
        std::size_t n = std::min<std::size_t>(10, horodatage.size());
        while (n > 0 && n < horodatage.size() && (static_cast<unsigned char>(horodatage[n]) & 0xC0) == 0x80)
            --n;  // between two characters
        std::string jour = horodatage.substr(0, n);
        if (premier.empty() || jour < premier) premier = jour;
        if (dernier.empty() || jour > dernier) dernier = jour;
    }
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(marge + 4) + "\" font-size=\"6\" font-weight=\"bold\">" +
         "Plan des objets — " + xml(titre) + "</text>\n";
    std::string sous_titre = "Poste : " + std::string(station) + " · " + std::to_string(objets.size()) +
                             (objets.size() > 1 ? " objets" : " objet") + " dans " +
                             std::to_string(carres.size()) + (carres.size() > 1 ? " carrés" : " carré");
    if (!premier.empty())
        sous_titre += premier == dernier ? " · " + premier : " · du " + premier + " au " + dernier;
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(marge + 10) + "\" font-size=\"3.5\">" + xml(sous_titre) +
         "</text>\n";

    // A faint grid over the squares' extent relates the squares that hold
    // finds to one another, unless it would be too fine to see.
    if (cmax - cmin < grille_max && rmax - rmin < grille_max) {
        s += "<g stroke=\"#bbb\" stroke-width=\"0.15\" stroke-dasharray=\"1 1\">\n";
        for (std::int64_t col = cmin; col <= cmax + 1; ++col)
            s += "<line x1=\"" + mm(px(static_cast<double>(col))) + "\" y1=\"" +
                 mm(py(static_cast<double>(rmax + 1))) + "\" x2=\"" + mm(px(static_cast<double>(col))) +
                 "\" y2=\"" + mm(py(static_cast<double>(rmin))) + "\"/>\n";
        for (std::int64_t rang = rmin; rang <= rmax + 1; ++rang)
            s += "<line x1=\"" + mm(px(static_cast<double>(cmin))) + "\" y1=\"" +
                 mm(py(static_cast<double>(rang))) + "\" x2=\"" + mm(px(static_cast<double>(cmax + 1))) +
                 "\" y2=\"" + mm(py(static_cast<double>(rang))) + "\"/>\n";
        s += "</g>\n";
    }

    occupation pris;
    // The squares, drawn to scale, their labels in the upper-left corner.
    const double taille_carre = std::clamp(k * 0.12, 2.5, 6.0);
    s += "<g stroke=\"#555\" stroke-width=\"0.3\" fill=\"#f3efe2\">\n";
    for (auto [col, rang] : carres)
        s += "<rect x=\"" + mm(px(static_cast<double>(col))) + "\" y=\"" +
             mm(py(static_cast<double>(rang + 1))) + "\" width=\"" + mm(k) + "\" height=\"" + mm(k) +
             "\"/>\n";
    s += "</g>\n<g font-size=\"" + mm(taille_carre) + "\" font-weight=\"bold\" fill=\"#777\">\n";
    for (auto [col, rang] : carres) {
        std::string e = etiquette_carre(col, rang);
        double x = px(static_cast<double>(col)) + 0.8,
               y = py(static_cast<double>(rang + 1)) + 0.8 + taille_carre;
        pris.ajoute(
            {x, y - taille_carre, x + 0.62 * taille_carre * static_cast<double>(caracteres(e)), y + 0.3});
        s += "<text x=\"" + mm(x) + "\" y=\"" + mm(y) + "\">" + xml(e) + "</text>\n";
    }
    s += "</g>\n";

    // The finds: the dots first, so that no label covers one.
    std::vector<std::pair<double, double>> points;
    points.reserve(objets.size());
    s += "<g fill=\"#c0392b\">\n";
    for (const objet_lu& o : objets) {
        double x = px(o.est), y = py(o.nord);
        points.push_back({x, y});
        pris.ajoute({x - rayon_point, y - rayon_point, x + rayon_point, y + rayon_point});
        s += "<circle cx=\"" + mm(x) + "\" cy=\"" + mm(y) + "\" r=\"" + mm(rayon_point) + "\"/>\n";
    }
    s += "</g>\n<g font-size=\"" + mm(taille_numero) + "\" font-weight=\"bold\">\n";
    // Each number beside its dot, on the first free side; the designation
    // under it only where it covers nothing.
    std::string designations;
    const bool avec_designations = objets.size() <= objets_max_designations;
    for (std::size_t i = 0; i < objets.size(); ++i) {
        auto [x, y] = points[i];
        const std::string& numero = objets[i].champs[col_numero];
        const double w = 0.62 * taille_numero * static_cast<double>(caracteres(numero));
        const double d = rayon_point + 0.5;
        const boite essais[] = {
            {x + d, y - d - taille_numero, x + d + w, y - d},
            {x + d, y + d, x + d + w, y + d + taille_numero},
            {x - d - w, y - d - taille_numero, x - d, y - d},
            {x - d - w, y + d, x - d, y + d + taille_numero},
        };
        boite b = essais[0];
        for (const boite& e : essais)
            if (pris.libre(e)) {
                b = e;
                break;
            }
        pris.ajoute(b);
        s += "<text x=\"" + mm(b.x0) + "\" y=\"" + mm(b.y1 - 0.4) + "\">" + xml(numero) + "</text>\n";

        const std::string& designation = objets[i].champs[col_designation];
        if (!avec_designations || designation.empty()) continue;
        std::string texte = tronque(designation, 24);
        const double wd = 0.55 * taille_designation * static_cast<double>(caracteres(texte));
        const bool a_droite = b.x0 > x;
        boite bd = a_droite ? boite{b.x0, b.y1 + 0.2, b.x0 + wd, b.y1 + 0.4 + taille_designation}
                            : boite{b.x1 - wd, b.y1 + 0.2, b.x1, b.y1 + 0.4 + taille_designation};
        if (bd.x0 < 0 || bd.x1 > lp || !pris.libre(bd)) continue;
        pris.ajoute(bd);
        designations +=
            "<text x=\"" + mm(bd.x0) + "\" y=\"" + mm(bd.y1 - 0.4) + "\">" + xml(texte) + "</text>\n";
    }
    s += "</g>\n<g font-size=\"" + mm(taille_designation) + "\" fill=\"#333\">\n" + designations + "</g>\n";

    // Foot of the page: scale bar, scale, where the grid lies in the world.
    const double yb = hp - haut_pied + 8;
    const double lb = longueur_barre(std::min(60.0, lp - 2 * marge) / k);
    s += "<g stroke=\"black\" stroke-width=\"0.3\">\n";
    for (int i = 0; i < 4; ++i)
        s += "<rect x=\"" + mm(marge + i * lb * k / 4) + "\" y=\"" + mm(yb) + "\" width=\"" + mm(lb * k / 4) +
             "\" height=\"2\" fill=\"" + (i % 2 ? "white" : "black") + "\"/>\n";
    s += "</g>\n<g font-size=\"3\">\n";
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(yb - 1.2) + "\" text-anchor=\"middle\">0</text>\n";
    s += "<text x=\"" + mm(marge + lb * k) + "\" y=\"" + mm(yb - 1.2) + "\" text-anchor=\"middle\">" +
         lisible(lb) + " m</text>\n";
    s += "<text x=\"" + mm(marge + lb * k + 8) + "\" y=\"" + mm(yb + 2) + "\">Échelle 1:" + lisible(denom) +
         " sur une page A4 · le haut de la page est le nord du carroyage</text>\n";
    std::vector<std::string> lignes;
    if (c.origine) {
        std::string ligne =
            "Coin inférieur gauche du carré A1 : E " + texte_mm(c.e0) + ", N " + texte_mm(c.n0);
        if (c.epsg != 0) ligne += " (EPSG:" + std::to_string(c.epsg) + ")";
        lignes.push_back(ligne);
    }
    if (c.azimut_donne)
        lignes.push_back("Axe nord du carroyage à " + lisible(c.azimut) + "° du nord, dans le sens horaire");
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(yb + 8) +
         "\"><tspan fill=\"#c0392b\">●</tspan> un objet, avec son numéro dans son carré et sa "
         "désignation</text>\n";
    for (std::size_t i = 0; i < lignes.size(); ++i)
        s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(yb + 12.5 + 4.5 * static_cast<double>(i)) + "\">" +
             xml(lignes[i]) + "</text>\n";
    s += "</g>\n";

    // North arrow, turned from the page's up (the grid's nord) by the azimuth.
    if (c.azimut_donne) {
        const double cx = lp - marge - 8, cy = marge + 6;
        // Within one turn: a renderer's single precision would lose the
        // angle of many turns, and the text of a huge one would not fit.
        const double tour = std::fmod(c.azimut, 360.0);
        s += "<g transform=\"translate(" + mm(cx) + " " + mm(cy) + ") rotate(" + mm(-tour) + ")\">\n";
        s += "<circle r=\"6\" fill=\"none\" stroke=\"#333\" stroke-width=\"0.3\"/>\n";
        s += "<path d=\"M 0 -5.5 L 2.2 3 L 0 1.6 L -2.2 3 Z\" fill=\"black\"/>\n";
        s += "<text y=\"-7\" font-size=\"3.5\" font-weight=\"bold\" text-anchor=\"middle\">N</text>\n";
        s += "</g>\n";
    }
    s += "</svg>\n";
    return s;
}
