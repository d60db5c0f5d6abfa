// The section of the finds: an A4 page in millimetres, the depth downward.
//
// Each find with a depth is kept as a few numbers while the journal is read;
// at the end the page is laid out at one scale for both axes, the squares'
// edges, the depth scale and the dots are drawn, then each number is placed
// where it covers nothing (placer_etiquette), or left out.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/dessin.h"
#include "export/export.h"
#include "export/flux.h"
#include "export/interne.h"
#include "survey/survey.h"
#include "systeme/utf8.h"

namespace {

constexpr double marge = 12, gauche = 24, haut_entete = 30, haut_pied = 30, large_legende = 52;
constexpr double taille_numero = 2.6, rayon = 0.9, chasse = chasse_numero;

// What the section keeps of a find: its square across the page and its
// place in it, its depth, its number, its US, and its square as the journal
// writes it (the label its bag carries), for a number that needs it. Its
// square is the one its record names, as on the plan (dans_son_carre).
constexpr std::size_t etiquette_gardee = 8;
struct point_coupe {
    std::int32_t carre;
    std::uint16_t fraction;
    std::uint8_t us;
    bool sur_le_bord;  // on its square's left edge, the 10 cm rule's: its number right of it
    float profondeur;
    std::int32_t numero;
    std::array<char, etiquette_gardee> etiquette;  // NUL-padded
};
static_assert(sizeof(point_coupe) <= 24, "a few numbers per find");

std::string nom_colonne(long colonne) {
    return colonne >= 0 && colonne < 26 ? std::string(1, alphabet_grille[colonne]) : std::string("?");
}

// A row by its signed number: the squares' labels write the rows below
// row 0 without their sign, so that two rows share each of those labels.
std::string nom_rangee(long rangee) {
    return std::to_string(rangee + 1);
}

// The square's label as the journal writes it ("D5"), when short and plain;
// otherwise the one its place gives.
std::array<char, etiquette_gardee> etiquette_de(const objet_lu& o, const place_dessinee& d) {
    std::array<char, etiquette_gardee> e{};
    const std::string& carre = o.champs[col_carre];
    const bool simple = !carre.empty() && carre.size() <= e.size() &&
                        std::all_of(carre.begin(), carre.end(),
                                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    char calculee[longueur_carre_max + 1];
    const char* t = simple                                                                ? carre.c_str()
                    : etiquette_carre(alphabet_grille, d.colonne, d.rangee + 1, calculee) ? calculee
                                                                                          : "?";
    for (std::size_t i = 0; i < e.size() && t[i] != '\0'; ++i) e[i] = t[i];
    return e;
}

// A depth for the scale: "0,25 m".
std::string metres(double v) {
    return lisible(v) + " m";
}

// The step of the depth scale's ticks: round (1, 2 or 5 times a power of
// ten), at least 4 mm of paper apart so that their labels stay clear.
double pas_graduation(double k) {
    for (double p = 0.01;; p *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * p * k >= 4) return m * p;
}

struct page_coupe {
    double largeur, hauteur, denominateur, k, x0, y0;
    double kv;  // millimetres of paper per metre of depth: k times the exaggeration
    long amin, amax;
    double haut, bas;  // depths at the top and the bottom of the drawing
    double pas;        // of the depth scale: ticks at pas * i, premier to dernier
    long premier, dernier;
    double px(double a) const { return x0 + (a - static_cast<double>(amin)) * k; }
    double py(double d) const { return y0 + (d - haut) * kv; }
};

page_coupe disposer_coupe(long amin, long amax, double haut, double bas, double exageration) {
    page_coupe p{};
    p.amin = amin, p.amax = amax;
    p.haut = haut, p.bas = bas;
    const double largeur_m = static_cast<double>(amax - amin + 1), hauteur_m = (p.bas - p.haut) * exageration;
    auto echelle_pour = [&](double lp, double hp) {
        const double w = lp - gauche - large_legende - marge, h = hp - haut_entete - haut_pied;
        return denominateur_echelle(std::max(largeur_m * 1000 / w, hauteur_m * 1000 / h));
    };
    const double paysage = echelle_pour(297, 210), portrait = echelle_pour(210, 297);
    const bool en_paysage = paysage <= portrait;
    p.largeur = en_paysage ? 297 : 210;
    p.hauteur = en_paysage ? 210 : 297;
    p.denominateur = en_paysage ? paysage : portrait;
    p.k = 1000 / p.denominateur;
    p.kv = p.k * exageration;
    p.x0 = gauche + (p.largeur - gauche - large_legende - marge - largeur_m * p.k) / 2;
    p.y0 = haut_entete + (p.hauteur - haut_entete - haut_pied - hauteur_m * p.k) / 2;
    p.pas = pas_graduation(p.kv);
    p.premier = std::lround(std::ceil(haut / p.pas - 1e-9));
    p.dernier = std::lround(std::floor(bas / p.pas + 1e-9));
    return p;
}

// The page at the largest scale that holds the finds, with at least three
// ticks on the depth scale: where the finds span less, the drawing is made
// deeper to the next ticks. Deeper only coarsens the scale and widens the
// step, and a drawing that fills the page holds many steps: a few rounds.
page_coupe mettre_en_page_coupe(long amin, long amax, double dmin, double dmax, double exageration) {
    // To the decimetre around the finds, so that no dot sits on the edge.
    double haut = std::floor(dmin * 10 - 0.5) / 10, bas = std::ceil(dmax * 10 + 0.5) / 10;
    page_coupe p = disposer_coupe(amin, amax, haut, bas, exageration);
    for (int essai = 0; essai < 16 && p.dernier - p.premier < 2; ++essai) {
        const double premier = std::floor(haut / p.pas + 1e-9);
        const double dernier = std::max(std::ceil(bas / p.pas - 1e-9), premier + 2);
        haut = std::min(haut, premier * p.pas), bas = std::max(bas, dernier * p.pas);
        p = disposer_coupe(amin, amax, haut, bas, exageration);
    }
    return p;
}

// Whether the find's square is in the band: the row (or column) its record names.
bool dans_la_bande(const options_coupe& oc, const place_dessinee& d) {
    const long b = oc.axe_nord ? d.colonne : d.rangee;
    return !oc.bande || (b >= oc.bmin && b <= oc.bmax);
}

class coupe final : public ecrivain {
public:
    coupe(const calage& c, std::string_view station, std::string_view titre, const options_coupe& oc)
        : c_(c), oc_(oc), postes_(station), titre_(titre) {}
    void objet(const objet_lu& o, std::string& s) override;
    bool encore(std::string& s) override;
    void fin(std::string& s) override;
    void changer_station(std::string_view nom) override { postes_.ajouter(nom); }

private:
    void entete(std::string& s) const;
    void cadre(std::string& s, const page_coupe& p) const;
    bool point_de(const objet_lu& o, point_coupe& q) const;
    void point(std::string& s, const point_coupe& q);
    void numero(std::string& s, const point_coupe& q);
    void legende(std::string& s, const page_coupe& p) const;
    void pied(std::string& s, const page_coupe& p) const;
    // Across a band of several rows (or columns), squares share each part
    // of the page: a number then says its square, as on the bag.
    bool numero_seul() const { return oc_.bande && oc_.bmin == oc_.bmax; }
    void peut_etre_vider(std::string& s) {
        if (s.size() >= (1 << 16) && vider) vider();
    }

    calage c_;
    options_coupe oc_;
    postes_dessin postes_;
    std::string titre_;
    // Read three times, so that memory holds no find: the extent, the dots,
    // the numbers.
    enum class lecture { etendue, points, numeros } lecture_ = lecture::etendue;
    std::size_t n_ = 0;
    std::optional<page_coupe> p_;
    std::optional<occupation> pris_;
    // The page only fills up: where a number found no room, one as wide at
    // the same dot finds none either, and is not tried again; one held
    // right of its dot has fewer places than one that is not.
    struct {
        double x = -1, y = -1, w = 0;
        bool a_droite = false;
    } echec_;
    // The last resort, under the legend: a column of numbers, each joined
    // to its dot by a leader; a place in it taken or not.
    bool en_marge(double x, double y, double w, place_etiquette& pl);
    std::vector<bool> marge_prise_;
    table_us us_;
    std::size_t sans_numero_ = 0;
    long amin_ = 0, amax_ = 0;
    double dmin_ = 0, dmax_ = 0;
};

// The find as the section keeps it; false when it is not drawn.
bool coupe::point_de(const objet_lu& o, point_coupe& q) const {
    if (!o.place || !o.a_profondeur) return false;
    const place_dessinee d = dans_son_carre(o);
    if (!dans_la_bande(oc_, d)) return false;
    const long carre = oc_.axe_nord ? d.rangee : d.colonne;
    const double a = oc_.axe_nord ? d.nord : d.est;
    q = {
        static_cast<std::int32_t>(carre),
        static_cast<std::uint16_t>(std::lround(std::clamp(a - static_cast<double>(carre), 0.0, 1.0) * 65535)),
        0,
        oc_.axe_nord && d.sur_le_bord,
        static_cast<float>(o.profondeur),
        static_cast<std::int32_t>(std::strtol(o.champs[col_numero].c_str(), nullptr, 10)),
        etiquette_de(o, d)};
    return true;
}

void coupe::objet(const objet_lu& o, std::string& s) {
    point_coupe q{};
    if (!point_de(o, q)) return;
    if (lecture_ == lecture::etendue) {
        if (n_++ == 0) {
            amin_ = amax_ = q.carre;
            dmin_ = dmax_ = o.profondeur;
        }
        amin_ = std::min<long>(amin_, q.carre), amax_ = std::max<long>(amax_, q.carre);
        dmin_ = std::min(dmin_, o.profondeur), dmax_ = std::max(dmax_, o.profondeur);
        us_.indice(o.champs[col_us]);
        return;
    }
    // A journal changed between two readings could hold a find off the page.
    if (q.carre < amin_ || q.carre > amax_ || o.profondeur < dmin_ || o.profondeur > dmax_) return;
    q.us = us_.indice(o.champs[col_us]);
    if (lecture_ == lecture::points)
        point(s, q);
    else
        numero(s, q);
}

void coupe::entete(std::string& s) const {
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(marge + 4) + "\" font-size=\"6\" font-weight=\"bold\">" +
         "Coupe des objets — " + xml(titre_) + "</text>\n";
    std::string sous_titre = std::string("Projection sur l'axe ") + (oc_.axe_nord ? "nord" : "est");
    if (oc_.bande) {
        const auto nom = [&](long b) { return oc_.axe_nord ? nom_colonne(b) : nom_rangee(b); };
        sous_titre += oc_.bmin == oc_.bmax ? (oc_.axe_nord ? " · colonne " : " · rangée ") + nom(oc_.bmin)
                                           : (oc_.axe_nord ? " · colonnes " : " · rangées ") + nom(oc_.bmin) +
                                                 " à " + nom(oc_.bmax);
    }
    const std::size_t n = n_;
    sous_titre += " · " + std::to_string(n) + (n > 1 ? " objets" : " objet") +
                  postes_.texte(" · poste : ", " · postes : ");
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(marge + 10) + "\" font-size=\"3.5\">" + xml(sous_titre) +
         "</text>\n";
}

// The squares' edges with their names along the top, the zero plane, and
// the depth scale on the left.
void coupe::cadre(std::string& s, const page_coupe& p) const {
    const double yh = p.py(p.haut), yb = p.py(p.bas);
    s += "<g stroke=\"#ccc\" stroke-width=\"0.15\">\n";
    for (long i = p.premier; i <= p.dernier; ++i) {
        const double d = static_cast<double>(i) * p.pas;
        s += "<line x1=\"" + mm(p.px(static_cast<double>(p.amin))) + "\" y1=\"" + mm(p.py(d)) + "\" x2=\"" +
             mm(p.px(static_cast<double>(p.amax + 1))) + "\" y2=\"" + mm(p.py(d)) + "\"/>\n";
    }
    s += "</g>\n<g stroke=\"#555\" stroke-width=\"0.3\">\n";
    const bool noms = p.amax - p.amin < 200;
    for (long a = p.amin; a <= p.amax + 1; ++a)
        s += "<line x1=\"" + mm(p.px(static_cast<double>(a))) + "\" y1=\"" + mm(yh) + "\" x2=\"" +
             mm(p.px(static_cast<double>(a))) + "\" y2=\"" + mm(yb) + "\"/>\n";
    s += "</g>\n<g font-size=\"3.5\" font-weight=\"bold\" fill=\"#555\" text-anchor=\"middle\">\n";
    for (long a = p.amin; noms && a <= p.amax; ++a)
        s += "<text x=\"" + mm(p.px(a + 0.5)) + "\" y=\"" + mm(yh - 2) + "\">" +
             xml(oc_.axe_nord ? nom_rangee(a) : nom_colonne(a)) + "</text>\n";
    s += "</g>\n";
    if (p.haut <= 0 && p.bas >= 0)
        s += "<line x1=\"" + mm(p.px(static_cast<double>(p.amin))) + "\" y1=\"" + mm(p.py(0)) + "\" x2=\"" +
             mm(p.px(static_cast<double>(p.amax + 1))) + "\" y2=\"" + mm(p.py(0)) +
             "\" stroke=\"#333\" stroke-width=\"0.3\" stroke-dasharray=\"2 1\"/>\n";
    const double xe = p.px(static_cast<double>(p.amin)) - 2;
    if (oc_.exageration != 1)
        s += "<text x=\"" + mm(xe) + "\" y=\"" + mm(yh - 2) +
             "\" font-size=\"2.8\" text-anchor=\"end\">profondeur ×" + lisible(oc_.exageration) + "</text>\n";
    s += "<line x1=\"" + mm(xe) + "\" y1=\"" + mm(yh) + "\" x2=\"" + mm(xe) + "\" y2=\"" + mm(yb) +
         "\" stroke=\"black\" stroke-width=\"0.3\"/>\n<g font-size=\"2.8\" text-anchor=\"end\">\n";
    for (long i = p.premier; i <= p.dernier; ++i) {
        const double v = static_cast<double>(i) * p.pas;
        s += "<line x1=\"" + mm(xe - 1) + "\" y1=\"" + mm(p.py(v)) + "\" x2=\"" + mm(xe) + "\" y2=\"" +
             mm(p.py(v)) + "\" stroke=\"black\" stroke-width=\"0.3\"/>\n";
        s += "<text x=\"" + mm(xe - 1.5) + "\" y=\"" + mm(p.py(v) + 1) + "\">" + metres(v) + "</text>\n";
    }
    s += "</g>\n";
}

std::pair<double, double> position(const page_coupe& p, const point_coupe& q) {
    return {p.px(q.carre + q.fraction / 65535.0), p.py(q.profondeur)};
}

void coupe::point(std::string& s, const point_coupe& q) {
    peut_etre_vider(s);
    const auto [x, y] = position(*p_, q);
    pris_->prendre({x - rayon, y - rayon, x + rayon, y + rayon});
    s += "<circle cx=\"" + mm(x) + "\" cy=\"" + mm(y) + "\" r=\"" + mm(rayon) + "\" fill=\"" +
         us_.couleur(q.us) + "\"/>\n";
}

void coupe::numero(std::string& s, const point_coupe& q) {
    peut_etre_vider(s);
    const auto [x, y] = position(*p_, q);
    const std::string n =
        !numero_seul() ? std::string(q.etiquette.data(), strnlen(q.etiquette.data(), q.etiquette.size())) +
                             "·" + std::to_string(q.numero)
                       : std::to_string(q.numero);
    const double w = largeur_texte(n, taille_numero, chasse);
    place_etiquette pl;
    // Far places cost many tries; once that many numbers found none, the
    // page is full and the others try only near their dot.
    const bool loin = sans_numero_ < 256;
    if ((x == echec_.x && y == echec_.y && w >= echec_.w && (!echec_.a_droite || q.sur_le_bord)) ||
        (!placer_etiquette(*pris_, x, y, w, taille_numero, pl,
                           {.a_droite = q.sur_le_bord, .a_hauteur = true, .loin = loin}) &&
         !(loin && en_marge(x, y, w, pl)))) {
        echec_ = {x, y, w, q.sur_le_bord};
        ++sans_numero_;
        return;
    }
    if (pl.trait)
        s += "<line x1=\"" + mm(x) + "\" y1=\"" + mm(y) + "\" x2=\"" + mm(std::clamp(x, pl.b.x0, pl.b.x1)) +
             "\" y2=\"" + mm(std::clamp(y, pl.b.y0, pl.b.y1)) + "\" stroke=\"#999\" stroke-width=\"0.2\"/>\n";
    s += "<text x=\"" + mm(pl.b.x0) + "\" y=\"" + mm(pl.b.y1 - ligne_de_base) + "\">" + n + "</text>\n";
}

bool coupe::en_marge(double x, double y, double w, place_etiquette& pl) {
    const page_coupe& p = *p_;
    const double debut = p.largeur - marge - large_legende, x0 = debut + 6, pas = taille_numero + 0.6;
    const double haut = haut_entete + 6 + 5 * static_cast<double>(us_.legende().size() + 1) + 2;
    if (x0 + w > p.largeur - marge) return false;
    if (marge_prise_.empty())
        marge_prise_.assign(static_cast<std::size_t>(std::max(0.0, (p.hauteur - haut_pied - haut) / pas)),
                            false);
    // The leader, from the dot's edge to the column, crosses nothing drawn.
    auto trait_libre = [&](double yc, bool prendre) {
        const double longueur = std::hypot(debut - x, yc - y);
        for (double t = rayon + 0.4; t < longueur; t += 0.25) {
            const double px = x + (debut - x) * t / longueur, py = y + (yc - y) * t / longueur;
            const boite c{px - 0.05, py - 0.05, px + 0.05, py + 0.05};
            if (prendre)
                pris_->prendre(c);
            else if (!pris_->libre(c))
                return false;
        }
        return true;
    };
    // The places nearest the dot's height first.
    const long n = static_cast<long>(marge_prise_.size());
    const long pres = std::clamp(std::lround((y - haut) / pas - 0.5), 0L, std::max(0L, n - 1));
    for (long e = 0; e < 2 * n; ++e) {
        const long i = pres + (e % 2 ? -(e + 1) / 2 : e / 2);
        if (i < 0 || i >= n || marge_prise_[static_cast<std::size_t>(i)]) continue;
        const double y0 = haut + pas * static_cast<double>(i), yc = y0 + taille_numero / 2;
        if (!trait_libre(yc, false)) continue;
        trait_libre(yc, true);
        marge_prise_[static_cast<std::size_t>(i)] = true;
        pl = {{x0, y0, x0 + w, y0 + taille_numero}, true};
        return true;
    }
    return false;
}

void coupe::legende(std::string& s, const page_coupe& p) const {
    const double x = p.largeur - marge - large_legende + 6;
    double y = haut_entete + 6;
    s += "<g font-size=\"3.2\">\n<text x=\"" + mm(x) + "\" y=\"" + mm(y) +
         "\" font-weight=\"bold\">Unités stratigraphiques</text>\n";
    auto entree = [&](const char* couleur, const std::string& texte) {
        y += 5;
        s += "<circle cx=\"" + mm(x + 1.5) + "\" cy=\"" + mm(y - 1.1) + "\" r=\"1.4\" fill=\"" + couleur +
             "\"/>\n<text x=\"" + mm(x + 5) + "\" y=\"" + mm(y) + "\">" + xml(texte) + "</text>\n";
    };
    for (const auto& [couleur, texte] : us_.legende()) entree(couleur, texte);
    s += "</g>\n";
}

void coupe::pied(std::string& s, const page_coupe& p) const {
    const double yb = p.hauteur - haut_pied + 8;
    const double barre = barre_d_echelle(s, marge, yb, p.k, std::min(60.0, p.largeur - 2 * marge));
    const double ev = oc_.exageration;
    s += "<text x=\"" + mm(marge + barre + 8) + "\" y=\"" + mm(yb + 2) +
         "\">Échelle 1:" + lisible(p.denominateur) +
         (ev == 1 ? " sur une page A4, la même en hauteur et en largeur"
                  : " en largeur, 1:" + lisible(p.denominateur / ev) +
                        " en hauteur (exagération verticale ×" + lisible(ev) + ") sur une page A4") +
         "</text>\n";
    std::vector<std::string> lignes;
    lignes.push_back(xml("Profondeur sous le plan de référence du site, vers le bas ; " +
                         std::string(oc_.axe_nord ? "le sud à gauche, le nord à droite"
                                                  : "l'ouest à gauche, l'est à droite")));
    if (c_.zero_donne)
        lignes.push_back(xml("Plan de référence à l'altitude " + lisible(c_.zero) +
                             " m : cote = " + lisible(c_.zero) + " m moins la profondeur"));
    if (oc_.axe_nord ? p.amin + 1 < 0 : oc_.bande && oc_.bmin + 1 < 0)
        lignes.push_back(
            "Rangées -1, -2… : celles que les carrés du journal écrivent 1, 2… sous la rangée 0");
    if (!numero_seul())
        lignes.push_back("Numéros avec leur carré, comme sur le sachet : C5·12, l'objet n° 12 du carré C5");
    if (sans_numero_ > 0)
        lignes.push_back(std::to_string(sans_numero_) + (sans_numero_ > 1
                                                             ? " numéros sans place libre, omis"
                                                             : " numéro sans place libre, omis"));
    for (std::size_t i = 0; i < lignes.size(); ++i)
        s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(yb + 7 + 4.2 * static_cast<double>(i)) + "\">" +
             lignes[i] + "</text>\n";
    s += "</g>\n";
}

void coupe::fin(std::string& s) {
    if (n_ == 0) {
        page_sans_objet(s, "Coupe des objets — " + titre_,
                        std::string("Projection sur l'axe ") + (oc_.axe_nord ? "nord" : "est") +
                            postes_.texte(" · poste : ", " · postes : ") + " · aucun objet");
        return;
    }
    if (!p_) return;
    s += "</g>\n";
    legende(s, *p_);
    pied(s, *p_);
    s += "</svg>\n";
}

// After the extent, the page and its frame, then the dots; after the dots,
// the numbers.
bool coupe::encore(std::string& s) {
    if (n_ == 0) return false;
    if (lecture_ == lecture::etendue) {
        p_ = mettre_en_page_coupe(amin_, amax_, dmin_, dmax_, oc_.exageration);
        const page_coupe& p = *p_;
        ouvrir_page(s, p.largeur, p.hauteur);
        entete(s);
        pris_.emplace(p.largeur, p.hauteur);
        occupation& pris = *pris_;
        pris.prendre({0, 0, p.largeur, haut_entete});
        pris.prendre({0, p.hauteur - haut_pied, p.largeur, p.hauteur});
        pris.prendre({p.largeur - marge - large_legende, 0, p.largeur, p.hauteur});
        pris.prendre({0, 0, p.px(static_cast<double>(p.amin)) - 1, p.hauteur});
        cadre(s, p);
        // The squares' names and the zero line stay clear of the numbers.
        pris.prendre(
            {p.px(static_cast<double>(p.amin)), p.py(p.haut) - 2 - 3.5, p.px(p.amax + 1.0), p.py(p.haut)});
        if (p.haut <= 0 && p.bas >= 0)
            pris.prendre(
                {p.px(static_cast<double>(p.amin)), p.py(0) - 0.3, p.px(p.amax + 1.0), p.py(0) + 0.3});
        lecture_ = lecture::points;
        return true;
    }
    if (lecture_ == lecture::points) {
        s += "<g font-size=\"" + mm(taille_numero) + "\" fill=\"#333\">\n";
        lecture_ = lecture::numeros;
        return true;
    }
    return false;
}

// A row's signed number as --bande gives it ("4", "0", "-2"): the journal's
// readings stay within 1000 km of A1, so do its rows.
constexpr long rangee_limite = 1000001;

bool rangee_signee(std::string_view t, long& v) {
    const bool moins = !t.empty() && t[0] == '-';
    if (moins) t.remove_prefix(1);
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    v = std::stol(std::string(t));
    if (moins) v = -v;
    return true;
}

// "DE-A" split at the tiret that ends DE, a sign being part of a number.
std::pair<std::string_view, std::string_view> bornes(std::string_view texte) {
    const std::size_t tiret = texte.find('-', texte.empty() || texte[0] != '-' ? 0 : 1);
    if (tiret == std::string_view::npos) return {texte, texte};
    return {texte.substr(0, tiret), texte.substr(tiret + 1)};
}

bool en_lettres(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(),
                                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// What was refused and why, then how this axis's band is given.
std::string refus_bande(std::string_view texte, bool axe_nord, std::string_view pourquoi) {
    return "--bande=" + affichable(texte) + " refusée : " + std::string(pourquoi) + ". " +
           (axe_nord ? "Avec --axe=nord, la bande se donne par une colonne ou deux séparées d'un tiret, "
                       "comme --bande=C-D."
                     : "Avec --axe=est (par défaut), la bande se donne par une rangée ou deux séparées d'un "
                       "tiret, comme --bande=4-5 ; les rangées sous la rangée 0, que le journal écrit sans "
                       "signe, se comptent -1, -2…, comme --bande=-2-0.");
}

std::string lire_colonnes(std::string_view texte, options_coupe& oc) {
    const auto [de, a] = bornes(texte);
    long b[2];
    for (int i = 0; i < 2; ++i) {
        const std::string_view t = i == 0 ? de : a;
        long rangee;
        if (rangee_signee(t, rangee))
            return refus_bande(
                texte, true,
                "« " + std::string(t) + " » est une rangée (pour une bande de rangées, --axe=est)");
        const char lettre = t.size() != 1                ? '\0'
                            : t[0] >= 'a' && t[0] <= 'z' ? static_cast<char>(t[0] - 'a' + 'A')
                                                         : t[0];
        b[i] = position_lettre(alphabet_grille, lettre);
        if (b[i] < 0)
            return refus_bande(texte, true,
                               t.empty() ? std::string("il y manque une colonne")
                                         : "« " + affichable(t) + " » n'est pas une colonne de A à Z");
    }
    oc.bmin = std::min(b[0], b[1]), oc.bmax = std::max(b[0], b[1]);
    return {};
}

std::string lire_rangees(std::string_view texte, options_coupe& oc) {
    const auto [de, a] = bornes(texte);
    long b[2];
    for (int i = 0; i < 2; ++i) {
        const std::string_view t = i == 0 ? de : a;
        if (en_lettres(t))
            return refus_bande(
                texte, false,
                "« " + std::string(t) + " » est une colonne (pour une bande de colonnes, --axe=nord)");
        if (!rangee_signee(t, b[i]))
            return refus_bande(texte, false,
                               t.empty() ? std::string("il y manque une rangée")
                                         : "« " + affichable(t) + " » n'est pas un numéro de rangée");
        if (std::labs(b[i]) > rangee_limite)
            return refus_bande(
                texte, false,
                "la rangée " + std::string(t) +
                    " est à plus de 1000 km du carré A1, où aucun objet du journal ne peut être");
    }
    // Row n is rangee n - 1, as objet_lu counts them.
    oc.bmin = std::min(b[0], b[1]) - 1, oc.bmax = std::max(b[0], b[1]) - 1;
    return {};
}

}  // namespace

std::string lire_bande(std::string_view texte, options_coupe& oc) {
    const std::string refus = texte.empty() ? refus_bande(texte, oc.axe_nord, "elle est vide")
                              : oc.axe_nord ? lire_colonnes(texte, oc)
                                            : lire_rangees(texte, oc);
    oc.bande = refus.empty();
    return refus;
}

bool dans_la_coupe(const options_coupe& oc, const objet_lu& o) {
    return o.place && o.a_profondeur && dans_la_bande(oc, dans_son_carre(o));
}

std::unique_ptr<ecrivain> ecrivain_coupe(const calage& c, std::string_view station, std::string_view titre,
                                         const options_coupe& oc) {
    return std::make_unique<coupe>(c, station, titre, oc);
}
