// The plan of the finds: an A4 page in millimetres, the grid's nord axis up.
//
// In three readings of the journal, so that no find is kept: the extent,
// from which the page is laid out (mettre_en_page); the squares, with the
// room every dot takes; then each square's name where no dot covers it, and
// each dot with its number and designation in its square where they cover
// nothing (placer_etiquette). The squares'
// lists of the finds without room come last, and the XML is written piece
// by piece.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/dessin.h"
#include "export/export.h"
#include "export/flux.h"
#include "export/interne.h"
#include "survey/survey.h"
#include "systeme/utf8.h"

namespace {

constexpr double marge = 12, haut_entete = 28, haut_pied = 34;
constexpr double taille_carre_max = 6.0, taille_numero = 3.2, taille_designation = 2.5, rayon_point = 0.9;
constexpr double rayon_cercle = 2.2 * rayon_point;  // around a find whose label another find holds too
constexpr long grille_max = 200;
// The page's room is kept in cells of this side.
constexpr double cote_cellule = 0.25;

// A little air around a label, so that two never touch.
constexpr double air_etiquette = 0.3;
bool dedans(const boite& b, const boite* cadre) {
    return !cadre || (b.x0 >= cadre->x0 && b.y0 >= cadre->y0 && b.x1 <= cadre->x1 && b.y1 <= cadre->y1);
}

boite avec_marge(const boite& b) {
    constexpr double m = air_etiquette;
    return {b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m};
}

// ---- Where a find is drawn

// A find as the plan draws it (dans_son_carre), ringed when another find
// holds its label too.
struct objet_dessine : place_dessinee {
    bool cercle = false;
};

// ---- The squares already drawn

// One bit per square of the extent; over an extent too large for that, its
// squares are far smaller than a cell of the page, and one bit per cell
// stands for the squares whose corner falls in it.
class carres_vus {
public:
    explicit carres_vus(const mise_en_page& m) : m_(m) {
        const double n = static_cast<double>(m.cmax - m.cmin + 1) * static_cast<double>(m.rmax - m.rmin + 1);
        exact_ = n <= static_cast<double>(carres_max);
        nx_ = exact_ ? m.cmax - m.cmin + 1 : static_cast<long>(std::ceil(m.largeur / cote_cellule));
        ny_ = exact_ ? m.rmax - m.rmin + 1 : static_cast<long>(std::ceil(m.hauteur / cote_cellule));
        bits_.assign(static_cast<std::size_t>(nx_ * ny_), false);
    }
    // Sets the square's bit (false when it was set already), or clears it
    // (false when it was clear).
    bool marquer(long colonne, long rangee, bool valeur) {
        std::vector<bool>::reference bit = bits_[indice(colonne, rangee)];
        const bool change = bit != valeur;
        bit = valeur;
        return change;
    }
    bool exact() const { return exact_; }

private:
    std::size_t indice(long colonne, long rangee) const {
        if (exact_) return static_cast<std::size_t>((rangee - m_.rmin) * nx_ + (colonne - m_.cmin));
        const long i = static_cast<long>(m_.px(static_cast<double>(colonne)) / cote_cellule),
                   j = static_cast<long>(m_.py(rangee + 1.0) / cote_cellule);
        return static_cast<std::size_t>(std::clamp(j, 0L, ny_ - 1) * nx_ + std::clamp(i, 0L, nx_ - 1));
    }
    static constexpr long carres_max = 1L << 25;  // 4 MiB of bits
    mise_en_page m_;
    bool exact_ = true;
    long nx_ = 0, ny_ = 0;
    std::vector<bool> bits_;
};

// ---- Labels: each number beside its dot, or off it with a leader line,
// with its designation under it; the finds that find no room for their
// number or their designation are listed beside their square.

// A square's list: lines of at most this many characters.
constexpr std::size_t liste_par_ligne = 48;
// Room around a list's text, and from the square's edge to the list.
constexpr double liste_bord = 0.2, liste_ecart = 1;
constexpr double liste_pas = taille_designation + 0.5;  // from one line to the next
constexpr double liste_ligne_de_base = 0.3;             // above the end of its line's step
// Where a list looks further off: rings of 8 directions, this far apart.
constexpr double liste_anneau = 4;
constexpr int liste_anneaux = 8, liste_directions = 8;
// Anywhere on the page: places on a grid of this step.
constexpr double liste_pas_page = 4;
// The page holds far fewer characters than this at the lists' size: past
// it, an entry could never find room, and keeping it would only cost memory.
constexpr std::size_t listes_octets_max = 1 << 18;
// A designation under its number: its box's upper edge this far below the
// number's lower edge, its lower edge this far plus its size.
constexpr double designation_haut = 0.6, designation_bas = 0.8;
// A designation keeps this many characters on the page.
constexpr std::size_t designation_max = 24;

// The finds of one square that found no room of their own, in lines, with
// how many finds each line holds.
class liste_carre {
public:
    void ajouter(const std::string& entree) {
        if (lignes_.empty() ||
            utf8::caracteres(lignes_.back()) + 2 + utf8::caracteres(entree) > liste_par_ligne) {
            lignes_.push_back(entree);
            entrees_.push_back(1);
        } else {
            lignes_.back() += ", " + entree;
            ++entrees_.back();
        }
    }
    const std::vector<std::string>& lignes() const { return lignes_; }
    std::size_t entrees(std::size_t ligne) const { return entrees_[ligne]; }

private:
    std::vector<std::string> lignes_;
    std::vector<std::size_t> entrees_;
};

boite decalee(const boite& b, double dx, double dy) {
    return {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
}

// A free place for a list of w x h beside the square (colonne, rangee), or
// where the neighbours' lists left room, further and further off: a bounded
// number of tries per list.
bool place_pres_du_carre(const occupation& pris, const mise_en_page& m, long colonne, long rangee, double w,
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
    return false;
}

// Anywhere on the page, the nearest free place to (cx, cy) first: only a
// list that found no room near its square pays for this.
bool place_sur_la_page(const occupation& pris, const mise_en_page& m, double cx, double cy, double w,
                       double h, boite& b) {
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

// The place of a designation under its number, on the dot's side, or slid
// along under it so as to stay in the square when it is given: none when it
// would cover something.
bool place_de_designation(const occupation& pris, const boite& numero, double x_point, double largeur,
                          boite& b, const boite* cadre) {
    const double y0 = numero.y1 + designation_haut, y1 = numero.y1 + designation_bas + taille_designation;
    b = numero.x0 > x_point ? boite{numero.x0, y0, numero.x0 + largeur, y1}
                            : boite{numero.x1 - largeur, y0, numero.x1, y1};
    if (cadre && largeur <= cadre->x1 - cadre->x0 && largeur >= numero.x1 - numero.x0) {
        // Under the number still: it spans the number's box.
        const double x = std::clamp(b.x0, std::max(cadre->x0, numero.x1 - largeur),
                                    std::min(cadre->x1 - largeur, numero.x0));
        b = {x, y0, x + largeur, y1};
    }
    return dedans(b, cadre) && pris.libre(b);
}

void ecrire_designation(std::string& s, const boite& b, const std::string& texte) {
    s += "<text x=\"" + mm(b.x0) + "\" y=\"" + mm(b.y1 - ligne_de_base) + "\" font-size=\"" +
         mm(taille_designation) + "\" font-weight=\"normal\" fill=\"#333\">" + xml(texte) + "</text>\n";
}

// A number at its place, with the record's label when it is another
// square's, and its leader line.
void ecrire_numero(std::string& s, double x, double y, const place_etiquette& pl, const boite& b,
                   const std::string& numero, const std::string& note) {
    if (pl.trait) {
        const double bx = std::clamp(x, pl.b.x0, pl.b.x1), by = std::clamp(y, pl.b.y0, pl.b.y1);
        s += "<line x1=\"" + mm(x) + "\" y1=\"" + mm(y) + "\" x2=\"" + mm(bx) + "\" y2=\"" + mm(by) +
             "\" stroke=\"#888\" stroke-width=\"0.2\"/>\n";
    }
    s += "<text x=\"" + mm(b.x0) + "\" y=\"" + mm(b.y1 - ligne_de_base) + "\">" + xml(numero);
    if (!note.empty()) s += "<tspan dx=\"0.8\" font-style=\"italic\" fill=\"#555\">" + xml(note) + "</tspan>";
    s += "</text>\n";
}

// ---- The plan: the journal is read three times, so that memory holds no
// find: for the extent, then for the squares and the room their dots
// take, then for the dots and their labels. The lists come at the end.

class plan final : public ecrivain {
public:
    plan(const calage& c, std::string_view station, std::string_view titre, double echelle)
        : c_(c), postes_(station), titre_(titre), echelle_(echelle) {}
    void objet(const objet_lu& o, std::string& s) override;
    bool encore(std::string& s) override;
    void fin(std::string& s) override;
    std::string bilan() const override;
    void changer_station(std::string_view nom) override { postes_.ajouter(nom); }
    // Given in the order of the labels, as binary_search wants them.
    void doublon(const std::string& carre, std::int32_t numero) override {
        doublons_.emplace_back(carre, numero);
    }
    void objets_retires(std::size_t n) override { retires_ = n; }

private:
    enum class lecture { etendue, carres, etiquettes };
    void mesurer(const objet_dessine& d, const objet_lu& o);
    void occuper(const objet_dessine& d, std::string& s);
    void etiqueter(const objet_dessine& d, const objet_lu& o, std::string& s);
    bool poser_avec_designation(const objet_dessine& d, const std::string& numero,
                                const std::string& designation, std::string& s);
    bool placer(double x, double y, double w, double h, contraintes_etiquette c, place_etiquette& pl);
    void lister(const objet_dessine& d, const std::string& entree);
    void poser_lignes(std::string& s, long colonne, long rangee, const liste_carre& liste,
                      const std::vector<std::string>& lignes, std::size_t debut, std::size_t fin);
    void nom_de_carre(long colonne, long rangee, std::string& s);
    boite carre(const objet_dessine& d) const {
        return {m_->px(static_cast<double>(d.colonne)), m_->py(d.rangee + 1.0), m_->px(d.colonne + 1.0),
                m_->py(static_cast<double>(d.rangee))};
    }
    std::pair<double, double> position(const objet_dessine& d) const;
    bool sur_la_page(const objet_dessine& d) const;
    bool double_(const objet_lu& o) const;
    void entete(std::string& s) const;
    void pied(std::string& s, const mise_en_page& m, bool marques, bool notes) const;
    void fleche(std::string& s, const mise_en_page& m) const;
    void grille(std::string& s, const mise_en_page& m) const;
    void peut_etre_vider(std::string& s);
    std::string legende_us(const mise_en_page& m) const;

    calage c_;
    postes_dessin postes_;
    std::string titre_;
    double echelle_;  // asked for, 0 for the one that fills the page
    // Labels two finds hold: such finds are ringed.
    std::vector<std::pair<std::string, std::int32_t>> doublons_;
    bool doublons_dessines_ = false;
    // Withdrawn finds, not drawn.
    std::size_t retires_ = 0;
    table_us us_;  // the dots are coloured by US when any find has one
    lecture lecture_ = lecture::etendue;
    std::size_t objets_ = 0, nb_carres_ = 0;
    long cmin_ = 0, cmax_ = 0, rmin_ = 0, rmax_ = 0;
    std::string premier_jour_, dernier_jour_;
    bool marques_ = false, notes_ = false;
    std::optional<mise_en_page> m_;
    std::optional<occupation> pris_;
    std::optional<carres_vus> vus_;
    double taille_carre_ = 0;
    // The page only fills up, and a larger label's boxes hold the smaller
    // one's: where a label found no room, one as large at the same dot goes
    // to the list without trying again.
    struct {
        double x = -1, y = -1, w = 0, h = 0;
        contraintes_etiquette c;
    } echec_;
    std::map<std::pair<long, long>, liste_carre> listes_;
    std::size_t octets_listes_ = 0;
    std::pair<double, double> page_pleine_{1e300, 1e300};  // a list block this large finds no room
    std::size_t sans_place_ = 0;  // finds whose number or designation the page could not hold
};

void plan::objet(const objet_lu& o, std::string& s) {
    if (!o.place) return;
    objet_dessine d{dans_son_carre(o)};
    d.cercle = lecture_ != lecture::etendue && double_(o);
    switch (lecture_) {
    case lecture::etendue:
        mesurer(d, o);
        break;
    case lecture::carres:
        if (sur_la_page(d)) occuper(d, s);
        break;
    case lecture::etiquettes:
        if (sur_la_page(d)) etiqueter(d, o, s);
        break;
    }
}

// The extent, the days, and what the legend will need to explain.
void plan::mesurer(const objet_dessine& d, const objet_lu& o) {
    if (objets_++ == 0) {
        cmin_ = cmax_ = d.colonne;
        rmin_ = rmax_ = d.rangee;
    }
    cmin_ = std::min(cmin_, d.colonne), cmax_ = std::max(cmax_, d.colonne);
    rmin_ = std::min(rmin_, d.rangee), rmax_ = std::max(rmax_, d.rangee);
    marques_ = marques_ || d.rangee + 1 < 0;
    notes_ = notes_ || !d.note.empty();

    const std::string& horodatage = o.champs[col_horodatage];
    const std::string_view jour = utf8::debut_entier(horodatage, 10);
    if (!jour.empty() && (premier_jour_.empty() || jour < premier_jour_)) premier_jour_ = jour;
    if (!jour.empty() && (dernier_jour_.empty() || jour > dernier_jour_)) dernier_jour_ = jour;
    us_.indice(o.champs[col_us]);  // the US in the order first met, for their colours
}

// A journal changed between two readings could hold a find off the page.
bool plan::sur_la_page(const objet_dessine& d) const {
    return d.colonne >= cmin_ && d.colonne <= cmax_ && d.rangee >= rmin_ && d.rangee <= rmax_;
}

std::pair<double, double> plan::position(const objet_dessine& d) const {
    return {m_->px(d.est), m_->py(d.nord)};
}

void plan::peut_etre_vider(std::string& s) {
    if (s.size() >= (1 << 16) && vider) vider();
}

bool plan::encore(std::string& s) {
    if (objets_ == 0) return false;
    if (lecture_ == lecture::etendue) {
        m_ = mettre_en_page(cmin_, cmax_, rmin_, rmax_, echelle_);
        pris_.emplace(m_->largeur, m_->hauteur);
        pris_->prendre({0, 0, m_->largeur, haut_entete});
        pris_->prendre({0, m_->hauteur - haut_pied, m_->largeur, m_->hauteur});
        vus_.emplace(*m_);
        taille_carre_ = std::clamp(m_->k * 0.12, 2.5, taille_carre_max);
        ouvrir_page(s, m_->largeur, m_->hauteur);
        grille(s, *m_);
        s += "<g stroke=\"#555\" stroke-width=\"0.3\" fill=\"#f3efe2\">\n";
        lecture_ = lecture::carres;
        return true;
    }
    if (lecture_ == lecture::carres) {
        s += "</g>\n<g font-size=\"" + mm(taille_numero) + "\" font-weight=\"bold\">\n";
        lecture_ = lecture::etiquettes;
        return true;
    }
    return false;
}

// The square's label in a corner of it, the upper-left one first, as the
// record file labels a find at its centre: the first place no dot covers,
// taken and written.
void plan::nom_de_carre(long colonne, long rangee, std::string& s) {
    const std::string e = etiquette_du_carre(colonne, rangee + 1L);
    double w = largeur_texte(e, taille_carre_, chasse_numero);
    // Below row 0 the label also names a square above row 0: marked.
    if (rangee + 1L < 0) w += 0.9 * taille_carre_;
    const double gauche = m_->px(static_cast<double>(colonne)) + 0.8,
                 droite = m_->px(colonne + 1.0) - 0.8 - w;
    const double haut = m_->py(rangee + 1.0) + 0.8 + taille_carre_,
                 bas = m_->py(static_cast<double>(rangee)) - 1.1;
    const double milieu_x = (gauche + droite) / 2, milieu_y = (haut + bas) / 2;
    const std::pair<double, double> coins[] = {{gauche, haut},     {droite, haut},    {gauche, bas},
                                               {droite, bas},      {milieu_x, haut},  {milieu_x, bas},
                                               {gauche, milieu_y}, {droite, milieu_y}};
    auto boite_a = [&](double x, double y) { return boite{x, y - taille_carre_, x + w, y + 0.3}; };
    auto [x, y] = coins[0];
    for (const auto& [cx, cy] : coins)
        if (pris_->libre(boite_a(cx, cy))) {
            x = cx, y = cy;
            break;
        }
    pris_->prendre(boite_a(x, y));
    s += "<text x=\"" + mm(x) + "\" y=\"" + mm(y) + "\" font-size=\"" + mm(taille_carre_) +
         "\" fill=\"#777\">" + xml(e);
    if (rangee + 1L < 0)
        s += "<tspan fill=\"#b35900\" font-size=\"" + mm(taille_carre_ * 0.7) + "\"> ▼</tspan>";
    s += "</text>\n";
}

// Second reading: each square drawn once, to scale; its label and every dot
// take their room before any number is placed.
void plan::occuper(const objet_dessine& d, std::string& s) {
    if (vus_->marquer(d.colonne, d.rangee, true)) {
        ++nb_carres_;
        s += "<rect x=\"" + mm(m_->px(static_cast<double>(d.colonne))) + "\" y=\"" +
             mm(m_->py(d.rangee + 1.0)) + "\" width=\"" + mm(m_->k) + "\" height=\"" + mm(m_->k) + "\"/>\n";
        peut_etre_vider(s);
    }
    auto [x, y] = position(d);
    const double r = d.cercle ? rayon_cercle : rayon_point;
    pris_->prendre({x - r, y - r, x + r, y + r});
}

bool plan::placer(double x, double y, double w, double h, contraintes_etiquette c, place_etiquette& pl) {
    if (x == echec_.x && y == echec_.y && w >= echec_.w && h >= echec_.h &&
        c.au_dessus == echec_.c.au_dessus && c.sans_trait == echec_.c.sans_trait)
        return false;
    if (placer_etiquette(*pris_, x, y, w, h, pl, c)) return true;
    echec_ = {x, y, w, h, c};
    return false;
}

// Third reading: the square's label the first time (its bit goes back),
// the dot, then the number with its designation under it, or the number
// alone with the designation in the list, or both in the list.
void plan::etiqueter(const objet_dessine& d, const objet_lu& o, std::string& s) {
    peut_etre_vider(s);
    if (vus_->marquer(d.colonne, d.rangee, false)) nom_de_carre(d.colonne, d.rangee, s);
    auto [x, y] = position(d);
    const char* couleur = us_.aucune_donnee() ? "#c0392b" : us_.couleur(us_.indice(o.champs[col_us]));
    s += "<circle cx=\"" + mm(x) + "\" cy=\"" + mm(y) + "\" r=\"" + mm(rayon_point) + "\" fill=\"" + couleur +
         "\"/>\n";
    if (d.cercle) {
        s += "<circle cx=\"" + mm(x) + "\" cy=\"" + mm(y) + "\" r=\"" + mm(rayon_cercle) +
             "\" fill=\"none\" stroke=\"#6c3483\" stroke-width=\"0.4\"/>\n";
        doublons_dessines_ = true;
    }
    long n = 0;
    const std::string& champ = o.champs[col_numero];
    (void)std::from_chars(champ.data(), champ.data() + champ.size(), n);
    const std::string numero = std::to_string(n);
    const std::string designation = tronque(o.champs[col_designation], designation_max);
    const std::string etiquette_numero = d.note.empty() ? numero : numero + " " + d.note;
    if (!designation.empty() && poser_avec_designation(d, numero, designation, s)) return;
    place_etiquette pl;
    const boite cadre = carre(d);
    if (!placer(x, y, largeur_texte(etiquette_numero, taille_numero, chasse_numero), taille_numero,
                {.au_dessus = d.sur_le_bord, .rayon = d.cercle ? rayon_cercle : 0, .dans = &cadre}, pl)) {
        lister(d, designation.empty() ? etiquette_numero : etiquette_numero + " " + designation);
        return;
    }
    ecrire_numero(s, x, y, pl, pl.b, numero, d.note);
    if (designation.empty()) return;
    boite bd{};
    if (!place_de_designation(*pris_, pl.b, x,
                              largeur_texte(designation, taille_designation, chasse_designation), bd,
                              pl.trait ? nullptr : &cadre) ||
        (d.sur_le_bord && bd.y1 > y)) {
        lister(d, numero + " " + designation);
        return;
    }
    pris_->prendre(avec_marge(bd));
    ecrire_designation(s, bd, designation);
}

// The number and its designation in one block beside the dot: off it, the
// block would take more room than the two texts need.
bool plan::poser_avec_designation(const objet_dessine& d, const std::string& numero,
                                  const std::string& designation, std::string& s) {
    const auto [x, y] = position(d);
    const std::string& note = d.note;
    const std::string texte = note.empty() ? numero : numero + " " + note;
    const double wn = largeur_texte(texte, taille_numero, chasse_numero),
                 wd = largeur_texte(designation, taille_designation, chasse_designation);
    place_etiquette pl;
    const boite cadre = carre(d);
    if (!placer(x, y, std::max(wn, wd), taille_numero + designation_bas + taille_designation,
                {.au_dessus = d.sur_le_bord,
                 .sans_trait = true,
                 .rayon = d.cercle ? rayon_cercle : 0,
                 .dans = &cadre},
                pl))
        return false;
    // On the dot's side, or over the dot when the block spans it.
    const double xn = pl.b.x0 > x   ? pl.b.x0
                      : pl.b.x1 < x ? pl.b.x1 - wn
                                    : std::clamp(x - wn / 2, pl.b.x0, pl.b.x1 - wn);
    const double xd = pl.b.x0 > x   ? pl.b.x0
                      : pl.b.x1 < x ? pl.b.x1 - wd
                                    : std::clamp(x - wd / 2, pl.b.x0, pl.b.x1 - wd);
    const boite bn{xn, pl.b.y0, xn + wn, pl.b.y0 + taille_numero};
    const boite bd{xd, bn.y1 + designation_haut, xd + wd, pl.b.y1};
    ecrire_numero(s, x, y, pl, bn, numero, note);
    ecrire_designation(s, bd, designation);
    return true;
}

void plan::lister(const objet_dessine& d, const std::string& entree) {
    if (octets_listes_ + entree.size() > listes_octets_max) {
        ++sans_place_;
        return;
    }
    octets_listes_ += entree.size() + 2;
    listes_[{d.colonne, d.rangee}].ajouter(entree);
}

// Lines [debut, fin) of a square's list: in one block beside the square if
// there is room, else anywhere, else in two halves; a single line with no
// room on the whole page is left out and counted.
void plan::poser_lignes(std::string& s, long colonne, long rangee, const liste_carre& liste,
                        const std::vector<std::string>& lignes, std::size_t debut, std::size_t fin) {
    std::vector<std::string> bloc(lignes.begin() + static_cast<std::ptrdiff_t>(debut),
                                  lignes.begin() + static_cast<std::ptrdiff_t>(fin));
    // Each block says whose it is: it may have found room only further off.
    bloc.front() = "Aussi en " + etiquette_du_carre(colonne, rangee + 1L) + (rangee + 1L < 0 ? " ▼" : "") +
                   " : " + bloc.front();
    const auto [w, h] = taille_liste(bloc);
    boite b{};
    // The places on the page are the same for every list: where a block
    // found none, a block as large finds none either.
    const bool page_pleine = w >= page_pleine_.first && h >= page_pleine_.second;
    const double cx = m_->px(colonne + 0.5), cy = m_->py(rangee + 0.5);
    bool place = place_pres_du_carre(*pris_, *m_, colonne, rangee, w, h, b);
    if (!place && !page_pleine) {
        place = place_sur_la_page(*pris_, *m_, cx, cy, w, h, b);
        if (!place) page_pleine_ = {w, h};
    }
    if (place) {
        pris_->prendre(b);
        // Off its square, a line joins the list to it.
        const double qx0 = m_->px(static_cast<double>(colonne)), qx1 = m_->px(colonne + 1.0);
        const double qy0 = m_->py(rangee + 1.0), qy1 = m_->py(static_cast<double>(rangee));
        const double ax = std::clamp((b.x0 + b.x1) / 2, qx0, qx1),
                     ay = std::clamp((b.y0 + b.y1) / 2, qy0, qy1);
        const double bx = std::clamp(ax, b.x0, b.x1), by = std::clamp(ay, b.y0, b.y1);
        if (ax != bx || ay != by)
            s += "<line x1=\"" + mm(ax) + "\" y1=\"" + mm(ay) + "\" x2=\"" + mm(bx) + "\" y2=\"" + mm(by) +
                 "\" stroke=\"#333\" stroke-width=\"0.25\" stroke-dasharray=\"0.8 0.5\"/>\n";
        ecrire_liste(s, b, bloc);
        peut_etre_vider(s);
    } else if (fin - debut == 1) {
        sans_place_ += liste.entrees(debut);
    } else {
        poser_lignes(s, colonne, rangee, liste, lignes, debut, (debut + fin) / 2);
        poser_lignes(s, colonne, rangee, liste, lignes, (debut + fin) / 2, fin);
    }
}

void plan::fin(std::string& s) {
    if (objets_ == 0) {
        page_sans_objet(s, "Plan des objets — " + titre_,
                        postes_.texte("Poste : ", "Postes : ") + " · aucun objet");
        return;
    }
    if (!m_) return;
    for (const auto& [carre, liste] : listes_) {
        const std::vector<std::string>& lignes = liste.lignes();
        poser_lignes(s, carre.first, carre.second, liste, lignes, 0, lignes.size());
    }
    s += "</g>\n";
    entete(s);
    pied(s, *m_, marques_, notes_);
    fleche(s, *m_);
    s += "</svg>\n";
}

std::string plan::bilan() const {
    std::string b;
    if (m_ && !m_->echelle_tenue)
        b = "à 1:" + lisible(echelle_) +
            ", le plan ne tient pas sur une page A4 : il est dessiné à 1:" + lisible(m_->denominateur) + ".";
    if (sans_place_ == 0) return b;
    return (b.empty() ? "" : b + "\nzelmorin export : ") +
           "le plan n'a pas la place de montrer le numéro ou la désignation de " +
           std::to_string(sans_place_) + (sans_place_ > 1 ? " objets" : " objet") +
           " ; l'export CSV les donne tous.";
}

// Whether the find's label (its record's square and number) is another find's too.
bool plan::double_(const objet_lu& o) const {
    if (doublons_.empty()) return false;
    std::int32_t n = 0;
    const std::string& champ = o.champs[col_numero];
    (void)std::from_chars(champ.data(), champ.data() + champ.size(), n);
    return std::binary_search(doublons_.begin(), doublons_.end(), std::pair{o.champs[col_carre], n});
}

// Heading: what, from where, when.
void plan::entete(std::string& s) const {
    s += "<text x=\"" + mm(marge) + "\" y=\"" + mm(marge + 4) + "\" font-size=\"6\" font-weight=\"bold\">" +
         "Plan des objets — " + xml(titre_) + "</text>\n";
    const std::size_t n = objets_;
    std::string sous_titre =
        postes_.texte("Poste : ", "Postes : ") + " · " + std::to_string(n) + (n > 1 ? " objets" : " objet");
    // Over a huge extent the squares are counted by cells of the page.
    if (vus_->exact())
        sous_titre += " dans " + std::to_string(nb_carres_) + (nb_carres_ > 1 ? " carrés" : " carré");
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
    const double barre = barre_d_echelle(s, marge, yb, m.k, std::min(60.0, m.largeur - 2 * marge));
    s += "<text x=\"" + mm(marge + barre + 8) + "\" y=\"" + mm(yb + 2) +
         "\">Échelle 1:" + lisible(m.denominateur) +
         (echelle_ > 0 && m.echelle_tenue ? " sur une page A4" : ", celle qui remplit la page A4") +
         " · le haut de la page est le nord du carroyage</text>\n";
    std::vector<std::string> lignes;
    const char* point = us_.aucune_donnee() ? "#c0392b" : "#555";
    lignes.push_back(std::string("<tspan fill=\"") + point +
                     "\">●</tspan> un objet, avec son numéro dans son carré et sa désignation");
    if (retires_ > 0)
        lignes.push_back(std::to_string(retires_) +
                         (retires_ > 1 ? " objets retirés (F5) ne sont pas dessinés"
                                       : " objet retiré (F5) n'est pas dessiné") +
                         " : l'export --historique les donne");
    if (!us_.aucune_donnee()) lignes.push_back(legende_us(m));
    if (sans_place_ > 0)
        lignes.push_back(std::to_string(sans_place_) +
                         (sans_place_ > 1 ? " objets n'ont pas de place" : " objet n'a pas de place") +
                         " sur la page pour leur numéro ou leur désignation : l'export CSV les donne tous");
    if (doublons_dessines_)
        lignes.push_back(
            "<tspan fill=\"#6c3483\">◯</tspan> même carré et même "
            "numéro qu'un autre objet : deux sachets portent cette étiquette");
    if (notes)
        lignes.push_back(
            "<tspan font-weight=\"bold\">4 Q12</tspan> : l'objet est enregistré dans le carré Q12, où ses "
            "mesures ne le placent pas");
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
        const double n = static_cast<double>(utf8::caracteres(texte)) + 3;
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

}  // namespace

mise_en_page mettre_en_page(long cmin, long cmax, long rmin, long rmax, double echelle) {
    const double largeur_m = static_cast<double>(cmax - cmin + 1),
                 hauteur_m = static_cast<double>(rmax - rmin + 1);
    // Portrait or landscape, whichever shows the squares larger.
    auto echelle_pour = [&](double lp, double hp) {
        const double w = lp - 2 * marge, h = hp - haut_entete - haut_pied;
        return denominateur_plein(std::max(largeur_m * 1000 / w, hauteur_m * 1000 / h));
    };
    const double portrait = echelle_pour(210, 297), paysage = echelle_pour(297, 210);
    mise_en_page m{};
    const bool en_paysage = paysage < portrait;
    m.largeur = en_paysage ? 297 : 210;
    m.hauteur = en_paysage ? 210 : 297;
    m.denominateur = en_paysage ? paysage : portrait;
    m.echelle_tenue = echelle <= 0 || echelle >= m.denominateur;
    if (echelle > 0 && m.echelle_tenue) m.denominateur = echelle;
    m.k = 1000 / m.denominateur;
    m.x0 = (m.largeur - largeur_m * m.k) / 2;
    m.y0 = haut_entete + (m.hauteur - haut_entete - haut_pied - hauteur_m * m.k) / 2;
    m.cmin = cmin, m.cmax = cmax, m.rmin = rmin, m.rmax = rmax;
    return m;
}

namespace {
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
bool le_long_du_trait(double x, double y, double rayon, const boite& b, F&& cellule) {
    const double bx = std::clamp(x, b.x0, b.x1), by = std::clamp(y, b.y0, b.y1);
    const double longueur = std::hypot(bx - x, by - y);
    for (double t = rayon + 0.4; t < longueur; t += 0.25) {
        const double px = x + (bx - x) * t / longueur, py = y + (by - y) * t / longueur;
        if (!cellule(boite{px - 0.05, py - 0.05, px + 0.05, py + 0.05})) return false;
    }
    return true;
}

}  // namespace

bool placer_etiquette(occupation& pris, double x, double y, double w, double h, place_etiquette& p,
                      contraintes_etiquette c) {
    const double rayon = std::max(rayon_point, c.rayon), d = rayon + 0.5;
    const boite coins[] = {
        {x + d, y - d - h, x + d + w, y - d},
        {x + d, y + d, x + d + w, y + d + h},
        {x - d - w, y - d - h, x - d, y - d},
        {x - d - w, y + d, x - d, y + d + h},
    };
    const boite milieux[] = {
        {x + d, y - h / 2, x + d + w, y + h / 2},
        {x - d - w, y - h / 2, x - d, y + h / 2},
    };
    const std::span<const boite> cotes = c.a_hauteur ? std::span<const boite>(milieux) : coins;
    for (const boite& b : cotes)
        if ((!c.au_dessus || b.y1 <= y) && (!c.a_droite || b.x0 >= x) && dedans(b, c.dans) &&
            pris.libre(avec_marge(b))) {
            pris.prendre(avec_marge(b));
            p = {b, false};
            return true;
        }
    // Further off, on rings around the dot, joined to it by a line that
    // crosses nothing drawn. A fixed number of tries per find keeps a crowd
    // as fast as a spread.
    if (c.sans_trait) return false;
    // With c.loin, then between and past them, in more directions: through
    // the gaps of a crowd and out of it.
    constexpr double proches[] = {3.5, 5.0, 8.0, 11.0, 14.0};
    constexpr double lointains[] = {6.5, 9.5, 12.5, 17, 21, 26, 32, 40, 50, 62};
    constexpr int n_proches = std::size(proches), n_lointains = std::size(lointains);
    for (int anneau = 0; anneau < n_proches + (c.loin ? n_lointains : 0); ++anneau)
        for (int i = 0, directions = anneau < n_proches ? 12 : 48; i < directions; ++i) {
            const double r = anneau < n_proches ? proches[anneau] : lointains[anneau - n_proches];
            const double a = 2 * std::numbers::pi * i / directions;
            const double cx = x + r * std::cos(a), cy = y + r * std::sin(a);
            const boite b{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
            if ((c.au_dessus && b.y1 > y) || (c.a_droite && b.x0 < x) || !pris.libre(avec_marge(b)) ||
                !le_long_du_trait(x, y, rayon, b, [&](const boite& c) { return pris.libre(c); }))
                continue;
            pris.prendre(avec_marge(b));
            le_long_du_trait(x, y, rayon, b, [&](const boite& c) {
                pris.prendre(c);
                return true;
            });
            p = {b, true};
            return true;
        }
    return false;
}

std::unique_ptr<ecrivain> ecrivain_svg(const calage& c, std::string_view station, std::string_view titre,
                                       double echelle) {
    return std::make_unique<plan>(c, station, titre, echelle);
}
