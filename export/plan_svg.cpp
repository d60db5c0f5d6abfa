// The plan of the finds: an A4 page in millimetres, the grid's nord axis up.
//
// In steps: the finds are kept as a few numbers each while they are read;
// at the end the page is laid out (mettre_en_page), the squares and dots
// are drawn, then each find's number is placed where it covers nothing
// (placer_etiquette), and the XML is written piece by piece.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/export.h"
#include "export/interne.h"
#include "survey/survey.h"

namespace {

constexpr double marge = 12, haut_entete = 28, haut_pied = 34;
constexpr double taille_carre_max = 6.0, taille_numero = 3.2, taille_designation = 2.5, rayon_point = 0.9;
// Past this many finds on one page the designations would only be noise.
constexpr std::size_t objets_max_designations = 2000;
constexpr long grille_max = 200;
// Widths of text on the page, for a sans-serif face.
constexpr double chasse_numero = 0.66, chasse_designation = 0.55;

// A little air around a label, so that two never touch.
constexpr double air_etiquette = 0.3;
boite avec_marge(const boite& b) {
    constexpr double m = air_etiquette;
    return {b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m};
}

double largeur_texte(std::string_view s, double taille, double chasse) {
    return chasse * taille * static_cast<double>(caracteres(s));
}

std::string etiquette(long colonne, long rang) {
    char carre[longueur_carre_max + 1];
    return etiquette_carre(alphabet_grille, colonne, rang, carre) ? std::string(carre) : std::string("?");
}

// What the plan keeps of a find: its square, its place in it to 1/65535 of
// the side, its number, and where its texts are (-1: none kept). The
// record's label, when it names another square than the drawn one, is kept
// as its row's distance from the drawn one: a few bytes, however many finds
// the 10 cm rule moves.
struct point_plan {
    std::int32_t colonne, rangee, numero;
    std::uint16_t fx, fy;
    std::int16_t texte;
    std::int8_t ecart;  // 0: the drawn square's label, or the one in texte
    std::uint8_t us;    // in the plan's table_us
};
static_assert(sizeof(point_plan) <= 20, "a few numbers per find");

// The record's label, unknown: past textes_max labels that no row nearby
// gives (hand edits, each already told on stderr).
constexpr std::int8_t ecart_inconnu = INT8_MIN;
constexpr std::size_t textes_max = 30000;
static_assert(textes_max > objets_max_designations && textes_max <= INT16_MAX);

struct textes_plan {
    std::string note;         // the record's label, when no row nearby gives it
    std::string designation;  // kept for small plans only
};

// The row of `colonne` within int8 of `rang` whose label is `carre`, as
// the distance from `rang`; 0 when there is none.
std::int8_t ecart_du_rang(std::string_view carre, long colonne, long rang) {
    if (carre.size() < 2 || carre.size() > 11 || colonne < 0 || colonne >= 26 ||
        carre[0] != alphabet_grille[colonne])
        return 0;
    long magnitude = 0;
    for (char c : carre.substr(1)) {
        if (c < '0' || c > '9') return 0;
        magnitude = magnitude * 10 + (c - '0');
    }
    std::int8_t meilleur = 0;
    for (long r : {magnitude, -magnitude}) {
        const long e = r - rang;
        if (e == 0 || e < -127 || e > 127) continue;
        if (etiquette(colonne, r) == carre && (meilleur == 0 || std::labs(e) < std::abs(meilleur)))
            meilleur = static_cast<std::int8_t>(e);
    }
    return meilleur;
}

std::uint16_t fraction_16(double v, long entier) {
    return static_cast<std::uint16_t>(
        std::lround(std::clamp(v - static_cast<double>(entier), 0.0, 1.0) * 65535));
}

class plan final : public ecrivain {
public:
    plan(const calage& c, std::string_view station, std::string_view titre)
        : c_(c), stations_{std::string(station)}, titre_(titre) {}
    void objet(const objet_lu& o, std::string&) override;
    void fin(std::string& s) override;
    void changer_station(std::string_view nom) override {
        if (std::find(stations_.begin(), stations_.end(), nom) == stations_.end())
            stations_.emplace_back(nom);
    }
    // Given in the order of the labels, as binary_search wants them.
    void doublon(const std::string& carre, std::int32_t numero) override {
        doublons_.emplace_back(carre, numero);
    }

private:
    bool double_(const point_plan& p) const;
    void entete(std::string& s, std::size_t nb_carres) const;
    void pied(std::string& s, const mise_en_page& m, bool marques, bool notes) const;
    void fleche(std::string& s, const mise_en_page& m) const;
    // The page's parts, in the order they are drawn.
    void grille(std::string& s, const mise_en_page& m) const;
    void carres(std::string& s, const mise_en_page& m, occupation& pris);
    void points(std::string& s, const mise_en_page& m, occupation& pris);
    void etiquettes(std::string& s, const mise_en_page& m, occupation& pris);
    void peut_etre_vider(std::string& s);
    std::string note(const point_plan& p) const;
    std::string legende_us(const mise_en_page& m) const;

    calage c_;
    std::vector<std::string> stations_;
    std::string titre_;
    // Labels two finds hold: such finds are ringed.
    std::vector<std::pair<std::string, std::int32_t>> doublons_;
    bool doublons_dessines_ = false;
    std::deque<point_plan> points_;  // grows in chunks, never copied whole
    std::vector<textes_plan> textes_;
    table_us us_;  // the dots are coloured by US when any find has one
    std::string premier_jour_, dernier_jour_;
    long cmin_ = 0, cmax_ = 0, rmin_ = 0, rmax_ = 0;
};

void plan::objet(const objet_lu& o, std::string&) {
    if (!o.place) return;
    if (points_.empty()) {
        cmin_ = cmax_ = o.colonne;
        rmin_ = rmax_ = o.rangee;
    }
    cmin_ = std::min(cmin_, o.colonne), cmax_ = std::max(cmax_, o.colonne);
    rmin_ = std::min(rmin_, o.rangee), rmax_ = std::max(rmax_, o.rangee);

    const std::string& horodatage = o.champs[col_horodatage];
    std::size_t n = std::min<std::size_t>(10, horodatage.size());
    while (n > 0 && n < horodatage.size() && (static_cast<unsigned char>(horodatage[n]) & 0xC0) == 0x80)
        --n;  // between two characters
    const std::string_view jour = std::string_view(horodatage).substr(0, n);
    if (!jour.empty() && (premier_jour_.empty() || jour < premier_jour_)) premier_jour_ = jour;
    if (!jour.empty() && (dernier_jour_.empty() || jour > dernier_jour_)) dernier_jour_ = jour;

    point_plan p{static_cast<std::int32_t>(o.colonne),
                 static_cast<std::int32_t>(o.rangee),
                 0,
                 fraction_16(o.est, o.colonne),
                 fraction_16(o.nord, o.rangee),
                 -1,
                 0,
                 us_.indice(o.champs[col_us])};
    std::from_chars_result r = std::from_chars(
        o.champs[col_numero].data(), o.champs[col_numero].data() + o.champs[col_numero].size(), p.numero);
    (void)r;
    textes_plan t;
    // The bag says the record's square: a find drawn in another one (the
    // 10 cm rule below the abscissa line) carries it beside its number.
    const std::string& carre = o.champs[col_carre];
    if (carre != etiquette(o.colonne, o.rangee + 1)) {
        p.ecart = ecart_du_rang(carre, o.colonne, o.rangee + 1);
        if (p.ecart == 0) t.note = tronque(carre, longueur_carre_max);
    }
    const bool avec_designation = points_.size() < objets_max_designations;
    if (avec_designation) t.designation = tronque(o.champs[col_designation], 24);
    if (points_.size() == objets_max_designations)
        for (textes_plan& d : textes_) d.designation.clear();
    if (!t.note.empty() || !t.designation.empty()) {
        if (textes_.size() < textes_max) {
            p.texte = static_cast<std::int16_t>(textes_.size());
            textes_.push_back(std::move(t));
        } else {
            p.ecart = ecart_inconnu;
        }
    }
    points_.push_back(p);
}

// The record's label beside the number, when it is not the drawn square's.
std::string plan::note(const point_plan& p) const {
    if (p.ecart == ecart_inconnu) return "?";
    if (p.ecart != 0) return etiquette(p.colonne, p.rangee + 1L + p.ecart);
    return p.texte >= 0 ? textes_[static_cast<std::size_t>(p.texte)].note : std::string();
}

// Whether the find's label (its record's square and number) is another find's too.
bool plan::double_(const point_plan& p) const {
    if (doublons_.empty()) return false;
    std::string carre = note(p);
    if (carre.empty()) carre = etiquette(p.colonne, p.rangee + 1L);
    return std::binary_search(doublons_.begin(), doublons_.end(), std::pair{carre, p.numero});
}

// Heading: what, from where, when.
void plan::entete(std::string& s, std::size_t nb_carres) const {
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(marge + 4) + "\" font-size=\"6\" font-weight=\"bold\">" +
         "Plan des objets — " + xml(titre_) + "</text>\n";
    const std::size_t n = points_.size();
    std::string postes;
    for (const std::string& p : stations_) postes += (postes.empty() ? "" : ", ") + p;
    std::string sous_titre = (stations_.size() > 1 ? "Postes : " : "Poste : ") + postes + " · " +
                             std::to_string(n) + (n > 1 ? " objets" : " objet") + " dans " +
                             std::to_string(nb_carres) + (nb_carres > 1 ? " carrés" : " carré");
    if (!premier_jour_.empty())
        sous_titre += premier_jour_ == dernier_jour_ ? " · " + premier_jour_
                                                     : " · du " + premier_jour_ + " au " + dernier_jour_;
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(marge + 10) + "\" font-size=\"3.5\">" + xml(sous_titre) +
         "</text>\n";
}

// Foot of the page: scale bar, scale, what the marks mean, where the grid
// lies in the world.
void plan::pied(std::string& s, const mise_en_page& m, bool marques, bool notes) const {
    const double yb = m.hauteur - haut_pied + 8;
    const double lb = longueur_barre(std::min(60.0, m.largeur - 2 * marge) / m.k);
    s += "<g stroke=\"black\" stroke-width=\"0.3\">\n";
    for (int i = 0; i < 4; ++i)
        s += "<rect x=\"" + mm(marge + i * lb * m.k / 4) + "\" y=\"" + mm(yb) + "\" width=\"" +
             mm(lb * m.k / 4) + "\" height=\"2\" fill=\"" + (i % 2 ? "white" : "black") + "\"/>\n";
    s += "</g>\n<g font-size=\"3\">\n";
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(yb - 1.2) + "\" text-anchor=\"middle\">0</text>\n";
    s += "<text x=\"" + mm(marge + lb * m.k) + "\" y=\"" + mm(yb - 1.2) + "\" text-anchor=\"middle\">" +
         lisible(lb) + " m</text>\n";
    s += "<text x=\"" + mm(marge + lb * m.k + 8) + "\" y=\"" + mm(yb + 2) +
         "\">Échelle 1:" + lisible(m.denominateur) +
         " sur une page A4 · le haut de la page est le nord du carroyage</text>\n";
    std::vector<std::string> lignes;
    const char* point = us_.aucune_donnee() ? "#c0392b" : "#555";
    lignes.push_back(std::string("<tspan fill=\"") + point +
                     "\">●</tspan> un objet, avec son numéro dans son carré et sa désignation");
    if (!us_.aucune_donnee()) lignes.push_back(legende_us(m));
    if (doublons_dessines_)
        lignes.push_back(
            "<tspan fill=\"#6c3483\">◯</tspan> même carré et même "
            "numéro qu'un autre objet : deux sachets portent cette étiquette");
    if (notes)
        lignes.push_back(
            "<tspan font-weight=\"bold\">4 F3</tspan> : l'objet est enregistré dans le carré F3 (moins "
            "de 10 cm sous une ligne de rang, il garde le rang du dessus)");
    if (marques)
        lignes.push_back(
            "<tspan fill=\"#b35900\">▼</tspan> carré sous le rang 0 : son nom désigne aussi un carré "
            "au-dessus du rang 0");
    if (c_.origine) {
        std::string ligne = "Coin inférieur gauche du carré A1 : E " + texte_millimetres(c_.e0) + ", N " +
                            texte_millimetres(c_.n0);
        if (c_.epsg != 0) ligne += " (EPSG:" + std::to_string(c_.epsg) + ")";
        lignes.push_back(xml(ligne));
    }
    if (c_.azimut_donne)
        lignes.push_back(
            xml("Axe nord du carroyage à " + lisible(c_.azimut) + "° du nord, dans le sens horaire"));
    // Four lines fit the foot; the world's place matters least on paper.
    lignes.resize(std::min<std::size_t>(lignes.size(), 4));
    for (std::size_t i = 0; i < lignes.size(); ++i)
        s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(yb + 7 + 4.2 * static_cast<double>(i)) + "\">" +
             lignes[i] + "</text>\n";
    s += "</g>\n";
}

// The colours of the US, on one line of the foot, as many as fit.
std::string plan::legende_us(const mise_en_page& m) const {
    std::string l = "Par US :";
    double place = (m.largeur - 2 * marge) / (0.55 * 3) - 9;  // characters of the foot's size
    for (const auto& [couleur, texte] : us_.legende()) {
        const double n = static_cast<double>(caracteres(texte)) + 3;
        if (n > place) {
            l += " …";
            break;
        }
        place -= n;
        l += std::string(" <tspan fill=\"") + couleur + "\">●</tspan> " + xml(texte);
    }
    return l;
}

// North arrow, turned from the page's up (the grid's nord) by the azimuth.
void plan::fleche(std::string& s, const mise_en_page& m) const {
    if (!c_.azimut_donne) return;
    const double cx = m.largeur - marge - 8, cy = marge + 6;
    // Within one turn: a renderer's single precision would lose the angle
    // of many turns, and the text of a huge one would not fit.
    const double tour = std::fmod(c_.azimut, 360.0);
    s += "<g transform=\"translate(" + mm(cx) + " " + mm(cy) + ") rotate(" + mm(-tour) + ")\">\n";
    s += "<circle r=\"6\" fill=\"none\" stroke=\"#333\" stroke-width=\"0.3\"/>\n";
    s += "<path d=\"M 0 -5.5 L 2.2 3 L 0 1.6 L -2.2 3 Z\" fill=\"black\"/>\n";
    s += "<text y=\"-7\" font-size=\"3.5\" font-weight=\"bold\" text-anchor=\"middle\">N</text>\n";
    s += "</g>\n";
}

// A find's dot on the page.
std::pair<double, double> position(const mise_en_page& m, const point_plan& p) {
    return {m.px(p.colonne + p.fx / 65535.0), m.py(p.rangee + p.fy / 65535.0)};
}

void plan::peut_etre_vider(std::string& s) {
    if (s.size() >= (1 << 16) && vider) vider();
}

void plan::grille(std::string& s, const mise_en_page& m) const {
    // A faint grid over the squares' extent relates the squares that hold
    // finds to one another, unless it would be too fine to see.
    if (m.cmax - m.cmin < grille_max && m.rmax - m.rmin < grille_max) {
        s += "<g stroke=\"#bbb\" stroke-width=\"0.15\" stroke-dasharray=\"1 1\">\n";
        for (long col = m.cmin; col <= m.cmax + 1; ++col)
            s += "<line x1=\"" + mm(m.px(static_cast<double>(col))) + "\" y1=\"" +
                 mm(m.py(static_cast<double>(m.rmax + 1))) + "\" x2=\"" + mm(m.px(static_cast<double>(col))) +
                 "\" y2=\"" + mm(m.py(static_cast<double>(m.rmin))) + "\"/>\n";
        for (long rang = m.rmin; rang <= m.rmax + 1; ++rang)
            s += "<line x1=\"" + mm(m.px(static_cast<double>(m.cmin))) + "\" y1=\"" +
                 mm(m.py(static_cast<double>(rang))) + "\" x2=\"" +
                 mm(m.px(static_cast<double>(m.cmax + 1))) + "\" y2=\"" +
                 mm(m.py(static_cast<double>(rang))) + "\"/>\n";
        s += "</g>\n";
    }
}

void plan::carres(std::string& s, const mise_en_page& m, occupation& pris) {
    // The squares, drawn to scale, each labelled as the record file labels
    // a find at its centre, in its upper-left corner.
    const double taille_carre = std::clamp(m.k * 0.12, 2.5, taille_carre_max);
    s += "<g stroke=\"#555\" stroke-width=\"0.3\" fill=\"#f3efe2\">\n";
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const point_plan& p = points_[i];
        if (i > 0 && p.colonne == points_[i - 1].colonne && p.rangee == points_[i - 1].rangee) continue;
        s += "<rect x=\"" + mm(m.px(p.colonne)) + "\" y=\"" + mm(m.py(p.rangee + 1.0)) + "\" width=\"" +
             mm(m.k) + "\" height=\"" + mm(m.k) + "\"/>\n";
        peut_etre_vider(s);
    }
    s += "</g>\n<g font-size=\"" + mm(taille_carre) + "\" font-weight=\"bold\" fill=\"#777\">\n";
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const point_plan& p = points_[i];
        if (i > 0 && p.colonne == points_[i - 1].colonne && p.rangee == points_[i - 1].rangee) continue;
        const std::string e = etiquette(p.colonne, p.rangee + 1L);
        const double x = m.px(p.colonne) + 0.8, y = m.py(p.rangee + 1.0) + 0.8 + taille_carre;
        double w = largeur_texte(e, taille_carre, chasse_numero);
        s += "<text x=\"" + mm(x) + "\" y=\"" + mm(y) + "\">" + xml(e);
        // Below row 0 the label also names a square above row 0: marked.
        if (p.rangee + 1L < 0) {
            s += "<tspan fill=\"#b35900\" font-size=\"" + mm(taille_carre * 0.7) + "\"> ▼</tspan>";
            w += 0.9 * taille_carre;
        }
        s += "</text>\n";
        pris.prendre({x, y - taille_carre, x + w, y + 0.3});
        peut_etre_vider(s);
    }
    s += "</g>\n";
}

void plan::points(std::string& s, const mise_en_page& m, occupation& pris) {
    // The finds: the dots first, so that no label covers one.
    s += "<g fill=\"#c0392b\">\n";
    const bool par_us = !us_.aucune_donnee();
    for (const point_plan& p : points_) {
        auto [x, y] = position(m, p);
        pris.prendre({x - rayon_point, y - rayon_point, x + rayon_point, y + rayon_point});
        s += "<circle cx=\"" + mm(x) + "\" cy=\"" + mm(y) + "\" r=\"" + mm(rayon_point) +
             (par_us ? std::string("\" fill=\"") + us_.couleur(p.us) : std::string()) + "\"/>\n";
        if (double_(p)) {
            s += "<circle cx=\"" + mm(x) + "\" cy=\"" + mm(y) + "\" r=\"" + mm(2.2 * rayon_point) +
                 "\" fill=\"none\" stroke=\"#6c3483\" stroke-width=\"0.4\"/>\n";
            doublons_dessines_ = true;
        }
        peut_etre_vider(s);
    }
    s += "</g>\n";
}

// ---- Labels: each number beside its dot, or off it with a leader line; the
// designation under it only where it covers nothing. The finds whose
// number finds no room are listed beside their square.

// A square's list: lines of at most this many characters, at most this many
// lines, then one that gives the count.
constexpr std::size_t liste_par_ligne = 48, liste_lignes_max = 40;
// Room around a list's text, and from the square's edge to the list.
constexpr double liste_bord = 0.2, liste_ecart = 1;
constexpr double liste_pas = taille_designation + 0.5;  // from one line to the next
constexpr double liste_ligne_de_base = 0.3;             // above the end of its line's step
// Where a list looks further off: rings of 8 directions, this far apart.
constexpr double liste_anneau = 4;
constexpr int liste_anneaux = 8, liste_directions = 8;
// Anywhere on the page: places on a grid of this step.
constexpr double liste_pas_page = 4;
// A designation under its number: its box's upper edge this far below the
// number's lower edge, its lower edge this far plus its size.
constexpr double designation_haut = 0.6, designation_bas = 0.8;
// Text sits this far above its box's lower edge.
constexpr double ligne_de_base = 0.4;

// The finds of one square that found no room of their own.
class liste_carre {
public:
    void ajouter(const std::string& entree) {
        ++entrees_;
        if (lignes_.size() == liste_lignes_max + 1) return;
        if (lignes_.empty() || caracteres(lignes_.back()) + 2 + caracteres(entree) > liste_par_ligne) {
            if (lignes_.size() == liste_lignes_max) {
                lignes_.emplace_back();  // counted at the end
                return;
            }
            lignes_.push_back(entree);
        } else {
            lignes_.back() += ", " + entree;
        }
    }
    bool vide() const { return lignes_.empty(); }
    // The lines as the page shows them.
    std::vector<std::string> lignes() const {
        std::vector<std::string> l = lignes_;
        l.front() = "Aussi : " + l.front();
        if (l.back().empty()) l.back() = "et d'autres : " + std::to_string(entrees_) + " en tout ici";
        return l;
    }
    void effacer() {
        lignes_.clear();
        entrees_ = 0;
    }

private:
    std::vector<std::string> lignes_;
    std::size_t entrees_ = 0;
};

boite decalee(const boite& b, double dx, double dy) {
    return {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
}

// A free place for a list of w x h beside the square (colonne, rangee), or
// where the neighbours' lists left room, further and further off: a bounded
// number of tries per list. Then anywhere on the page, the nearest free
// place first: only a list that found no room near its square pays for
// that. False when the page has no room for it.
bool place_de_liste(const occupation& pris, const mise_en_page& m, long colonne, long rangee, double w,
                    double h, boite& b) {
    const double x0 = m.px(static_cast<double>(colonne)), x1 = m.px(colonne + 1.0);
    const double y0 = m.py(rangee + 1.0), y1 = m.py(static_cast<double>(rangee));
    const double e = liste_ecart;
    const boite essais[] = {
        {x1 + e, y0 + e, x1 + e + w, y0 + e + h}, {x0 - e - w, y0 + e, x0 - e, y0 + e + h},
        {x0 + e, y1 + e, x0 + e + w, y1 + e + h}, {x0 + e, y0 - e - h, x0 + e + w, y0 - e},
        {x1 + e, y1 - h, x1 + e + w, y1},         {x0 - e - w, y1 - h, x0 - e, y1},
    };
    for (const boite& f : essais)
        if (pris.libre(f)) return b = f, true;
    for (int k = 1; k <= liste_anneaux; ++k)
        for (const boite& f : essais)
            for (int d = 0; d < liste_directions; ++d) {
                const double a = 2 * std::numbers::pi / liste_directions * d, r = liste_anneau * k;
                const boite g = decalee(f, r * std::cos(a), r * std::sin(a));
                if (pris.libre(g)) return b = g, true;
            }
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    std::vector<std::pair<double, boite>> page;
    for (double y = 0; y + h <= m.hauteur; y += liste_pas_page)
        for (double x = 0; x + w <= m.largeur; x += liste_pas_page)
            page.push_back({std::hypot(x + w / 2 - cx, y + h / 2 - cy), {x, y, x + w, y + h}});
    std::sort(page.begin(), page.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    for (const auto& [d, g] : page)
        if (pris.libre(g)) return b = g, true;
    return false;
}

// The size of a list's text on the page.
std::pair<double, double> taille_liste(const std::vector<std::string>& lignes) {
    double w = 0;
    for (const std::string& l : lignes)
        w = std::max(w, largeur_texte(l, taille_designation, chasse_designation));
    return {w + 2 * liste_bord, liste_pas * static_cast<double>(lignes.size()) + 2 * liste_bord};
}

void ecrire_liste(std::string& s, const boite& b, const std::vector<std::string>& lignes) {
    s += "<text font-size=\"" + mm(taille_designation) + "\" font-weight=\"normal\" fill=\"#333\">";
    for (std::size_t l = 0; l < lignes.size(); ++l)
        s += "<tspan x=\"" + mm(b.x0 + liste_bord) + "\" y=\"" +
             mm(b.y0 + liste_pas * static_cast<double>(l + 1) - liste_ligne_de_base) + "\">" +
             xml(lignes[l]) + "</tspan>";
    s += "</text>\n";
}

// Places the square's list, beside it if it can, and writes it.
void poser_liste(std::string& s, const mise_en_page& m, occupation& pris, const point_plan& carre,
                 liste_carre& liste) {
    if (liste.vide()) return;
    const std::vector<std::string> lignes = liste.lignes();
    const auto [w, h] = taille_liste(lignes);
    boite b{};
    if (!place_de_liste(pris, m, carre.colonne, carre.rangee, w, h, b)) {
        const double x1 = m.px(carre.colonne + 1.0), y0 = m.py(carre.rangee + 1.0);
        b = {x1 + liste_ecart, y0 + liste_ecart, x1 + liste_ecart + w, y0 + liste_ecart + h};
    }
    pris.prendre(b);
    ecrire_liste(s, b, lignes);
    liste.effacer();
}

// The place of a designation under its number, on the dot's side: none
// when it would cover something.
bool place_de_designation(const occupation& pris, const boite& numero, double x_point, double largeur,
                          boite& b) {
    const double y0 = numero.y1 + designation_haut, y1 = numero.y1 + designation_bas + taille_designation;
    b = numero.x0 > x_point ? boite{numero.x0, y0, numero.x0 + largeur, y1}
                            : boite{numero.x1 - largeur, y0, numero.x1, y1};
    return pris.libre(b);
}

void ecrire_designation(std::string& s, const boite& b, const std::string& texte) {
    s += "<text x=\"" + mm(b.x0) + "\" y=\"" + mm(b.y1 - ligne_de_base) + "\" font-size=\"" +
         mm(taille_designation) + "\" font-weight=\"normal\" fill=\"#333\">" + xml(texte) + "</text>\n";
}

// A number at its place, with the record's label when it is another
// square's, and its leader line.
void ecrire_numero(std::string& s, double x, double y, const place_etiquette& pl, const std::string& numero,
                   const std::string& note) {
    if (pl.trait) {
        const double bx = std::clamp(x, pl.b.x0, pl.b.x1), by = std::clamp(y, pl.b.y0, pl.b.y1);
        s += "<line x1=\"" + mm(x) + "\" y1=\"" + mm(y) + "\" x2=\"" + mm(bx) + "\" y2=\"" + mm(by) +
             "\" stroke=\"#888\" stroke-width=\"0.2\"/>\n";
    }
    s += "<text x=\"" + mm(pl.b.x0) + "\" y=\"" + mm(pl.b.y1 - ligne_de_base) + "\">" + xml(numero);
    if (!note.empty()) s += "<tspan dx=\"0.8\" font-style=\"italic\" fill=\"#555\">" + xml(note) + "</tspan>";
    s += "</text>\n";
}

// A designation waits until every number of its square is placed: a
// number matters more than a word.
struct designation_a_placer {
    boite numero;
    double x;
    const std::string* texte;
};

void poser_designations(std::string& s, occupation& pris, std::vector<designation_a_placer>& designations) {
    for (const designation_a_placer& d : designations) {
        boite b{};
        if (!place_de_designation(pris, d.numero, d.x,
                                  largeur_texte(*d.texte, taille_designation, chasse_designation), b))
            continue;
        pris.prendre(avec_marge(b));
        ecrire_designation(s, b, *d.texte);
    }
    designations.clear();
}

void plan::etiquettes(std::string& s, const mise_en_page& m, occupation& pris) {
    s += "<g font-size=\"" + mm(taille_numero) + "\" font-weight=\"bold\">\n";
    liste_carre liste;
    std::vector<designation_a_placer> designations;  // only finds that keep one: a few thousand at most
    // The page only fills up, and a wider label's boxes hold the narrower
    // one's: where a label found no room, one as wide at the same dot goes
    // to the list without trying again.
    struct {
        double x = -1, y = -1, w = 0;
    } echec;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        peut_etre_vider(s);
        const point_plan& p = points_[i];
        if (i > 0 && (p.colonne != points_[i - 1].colonne || p.rangee != points_[i - 1].rangee)) {
            poser_liste(s, m, pris, points_[i - 1], liste);
            poser_designations(s, pris, designations);
        }
        const textes_plan* t = p.texte >= 0 ? &textes_[static_cast<std::size_t>(p.texte)] : nullptr;
        const std::string numero = std::to_string(p.numero);
        const std::string n = note(p);
        const std::string texte = n.empty() ? numero : numero + " " + n;
        auto [x, y] = position(m, p);
        place_etiquette pl;
        const double w = largeur_texte(texte, taille_numero, chasse_numero);
        if ((x == echec.x && y == echec.y && w >= echec.w) ||
            !placer_etiquette(pris, x, y, w, taille_numero, pl)) {
            echec = {x, y, w};
            liste.ajouter(t && !t->designation.empty() ? texte + " " + t->designation : texte);
            continue;
        }
        ecrire_numero(s, x, y, pl, numero, n);
        if (t && !t->designation.empty()) designations.push_back({pl.b, x, &t->designation});
    }
    poser_liste(s, m, pris, points_.back(), liste);
    poser_designations(s, pris, designations);
    s += "</g>\n";
}

void plan::fin(std::string& s) {
    if (points_.empty()) return;
    // By square, so that a square's finds and its list come together.
    std::sort(points_.begin(), points_.end(), [](const point_plan& a, const point_plan& b) {
        if (a.colonne != b.colonne) return a.colonne < b.colonne;
        if (a.rangee != b.rangee) return a.rangee < b.rangee;
        if (a.fy != b.fy) return a.fy > b.fy;
        if (a.fx != b.fx) return a.fx < b.fx;
        return a.numero < b.numero;
    });
    std::size_t nb_carres = 0;
    bool marques = false, notes = false;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const bool nouveau = i == 0 || points_[i].colonne != points_[i - 1].colonne ||
                             points_[i].rangee != points_[i - 1].rangee;
        nb_carres += nouveau;
        marques = marques || points_[i].rangee + 1 < 0;
        notes = notes || points_[i].ecart != 0 ||
                (points_[i].texte >= 0 && !textes_[static_cast<std::size_t>(points_[i].texte)].note.empty());
    }

    const mise_en_page m = mettre_en_page(cmin_, cmax_, rmin_, rmax_);
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + mm(m.largeur) + "mm\" height=\"" +
         mm(m.hauteur) + "mm\" viewBox=\"0 0 " + mm(m.largeur) + " " + mm(m.hauteur) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    entete(s, nb_carres);

    occupation pris(m.largeur, m.hauteur);
    pris.prendre({0, 0, m.largeur, haut_entete});
    pris.prendre({0, m.hauteur - haut_pied, m.largeur, m.hauteur});

    grille(s, m);
    carres(s, m, pris);
    points(s, m, pris);
    etiquettes(s, m, pris);
    pied(s, m, marques, notes);
    fleche(s, m);
    s += "</svg>\n";
}

}  // namespace

mise_en_page mettre_en_page(long cmin, long cmax, long rmin, long rmax) {
    const double largeur_m = static_cast<double>(cmax - cmin + 1),
                 hauteur_m = static_cast<double>(rmax - rmin + 1);
    // Portrait or landscape, whichever shows the squares larger.
    auto echelle_pour = [&](double lp, double hp) {
        const double w = lp - 2 * marge, h = hp - haut_entete - haut_pied;
        return denominateur_echelle(std::max(largeur_m * 1000 / w, hauteur_m * 1000 / h));
    };
    const double portrait = echelle_pour(210, 297), paysage = echelle_pour(297, 210);
    mise_en_page m{};
    const bool en_paysage = paysage < portrait;
    m.largeur = en_paysage ? 297 : 210;
    m.hauteur = en_paysage ? 210 : 297;
    m.denominateur = en_paysage ? paysage : portrait;
    m.k = 1000 / m.denominateur;
    m.x0 = (m.largeur - largeur_m * m.k) / 2;
    m.y0 = haut_entete + (m.hauteur - haut_entete - haut_pied - hauteur_m * m.k) / 2;
    m.cmin = cmin, m.cmax = cmax, m.rmin = rmin, m.rmax = rmax;
    return m;
}

namespace {
constexpr double cote_cellule = 0.25;
// A box holds every cell it covers a part of, but not one it only touches.
constexpr double retrait = 1e-9;
}  // namespace

occupation::occupation(double largeur, double hauteur)
    : nx_(static_cast<long>(std::ceil(largeur / cote_cellule))),
      ny_(static_cast<long>(std::ceil(hauteur / cote_cellule))),
      pris_(static_cast<std::size_t>(nx_ * ny_), 0) {}

long occupation::cellule_x(double v) const {
    return static_cast<long>(std::floor(std::clamp(v / cote_cellule, -1.0, static_cast<double>(nx_))));
}
long occupation::cellule_y(double v) const {
    return static_cast<long>(std::floor(std::clamp(v / cote_cellule, -1.0, static_cast<double>(ny_))));
}

bool occupation::libre(const boite& b) const {
    if (b.x0 < 0 || b.y0 < 0 || b.x1 > static_cast<double>(nx_) * cote_cellule ||
        b.y1 > static_cast<double>(ny_) * cote_cellule)
        return false;
    const long i0 = cellule_x(b.x0 + retrait), i1 = std::max(i0, cellule_x(b.x1 - retrait));
    const long j0 = cellule_y(b.y0 + retrait), j1 = std::max(j0, cellule_y(b.y1 - retrait));
    // The centre first: on a crowded page that is where a box fails.
    if (pris_[static_cast<std::size_t>(((j0 + j1) / 2) * nx_ + (i0 + i1) / 2)]) return false;
    for (long j = j0; j <= j1; ++j)
        for (long i = i0; i <= i1; ++i)
            if (pris_[static_cast<std::size_t>(j * nx_ + i)]) return false;
    return true;
}

void occupation::prendre(const boite& b) {
    const long i0 = std::max(0L, cellule_x(b.x0 + retrait)),
               i1 = std::min(nx_ - 1, cellule_x(b.x1 - retrait));
    const long j0 = std::max(0L, cellule_y(b.y0 + retrait)),
               j1 = std::min(ny_ - 1, cellule_y(b.y1 - retrait));
    for (long j = j0; j <= j1; ++j)
        for (long i = i0; i <= i1; ++i) pris_[static_cast<std::size_t>(j * nx_ + i)] = 1;
}

namespace {

// The leader line from the dot's edge to the label's nearest point, as the
// cells it crosses, a quarter millimetre apart.
template <typename F>
bool le_long_du_trait(double x, double y, const boite& b, F&& cellule) {
    const double bx = std::clamp(x, b.x0, b.x1), by = std::clamp(y, b.y0, b.y1);
    const double longueur = std::hypot(bx - x, by - y);
    for (double t = rayon_point + 0.4; t < longueur; t += 0.25) {
        const double px = x + (bx - x) * t / longueur, py = y + (by - y) * t / longueur;
        if (!cellule(boite{px - 0.05, py - 0.05, px + 0.05, py + 0.05})) return false;
    }
    return true;
}

}  // namespace

bool placer_etiquette(occupation& pris, double x, double y, double w, double h, place_etiquette& p) {
    const double d = rayon_point + 0.5;
    const boite cotes[] = {
        {x + d, y - d - h, x + d + w, y - d},
        {x + d, y + d, x + d + w, y + d + h},
        {x - d - w, y - d - h, x - d, y - d},
        {x - d - w, y + d, x - d, y + d + h},
    };
    for (const boite& b : cotes)
        if (pris.libre(avec_marge(b))) {
            pris.prendre(avec_marge(b));
            p = {b, false};
            return true;
        }
    // Further off, on rings around the dot, joined to it by a line that
    // crosses nothing drawn. A fixed number of tries per find keeps a crowd
    // as fast as a spread.
    constexpr int directions = 12;
    for (double r : {5.0, 8.0, 11.0, 14.0})
        for (int i = 0; i < directions; ++i) {
            const double a = 2 * std::numbers::pi * i / directions;
            const double cx = x + r * std::cos(a), cy = y + r * std::sin(a);
            const boite b{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
            if (!pris.libre(avec_marge(b)) ||
                !le_long_du_trait(x, y, b, [&](const boite& c) { return pris.libre(c); }))
                continue;
            pris.prendre(avec_marge(b));
            le_long_du_trait(x, y, b, [&](const boite& c) {
                pris.prendre(c);
                return true;
            });
            p = {b, true};
            return true;
        }
    return false;
}

std::unique_ptr<ecrivain> ecrivain_svg(const calage& c, std::string_view station, std::string_view titre) {
    return std::make_unique<plan>(c, station, titre);
}
