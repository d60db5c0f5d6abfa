// GeoJSON and the two CSV dialects: every journal column, the station, the point,
// one find at a time.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/export.h"
#include "export/flux.h"
#include "export/interne.h"
#include "journal/csv.h"
#include "survey/fiches.h"

namespace {

using json = nlohmann::json;

// Texts are checked UTF-8 already; replace is only a last guard.
void texte_json(std::string& s, std::string_view v) {
    s += json(v).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The journal's numbers become numbers, so that a GIS types its columns:
// integers as integers, measurements always with a point or an exponent, so
// that a column of whole metres is still read as real. The reader has
// checked every number already.
void nombre_json(std::string& s, std::size_t colonne, const std::string& valeur) {
    char t[64];
    switch (colonne) {
    case col_numero:
    case col_x:
    case col_y:
    case col_chiffre_origine: {
        std::int64_t v = 0;
        std::from_chars(valeur.data(), valeur.data() + valeur.size(), v);
        s.append(t, std::to_chars(t, t + sizeof t, v).ptr);
        return;
    }
    default: {
        double v = 0;
        std::from_chars(valeur.data(), valeur.data() + valeur.size(), v);
        const std::string_view n(t, static_cast<std::size_t>(std::to_chars(t, t + sizeof t, v).ptr - t));
        s += n;
        if (n.find_first_of(".e") == std::string_view::npos) s += ".0";
        return;
    }
    }
}

bool est_nombre(std::size_t colonne) {
    switch (colonne) {
    case col_horodatage:
    case col_carre:
    case col_designation:
    case col_lettre_origine:
    case col_id:
    case col_us:
    case col_decapage:
    case col_fouilleur:
    case col_etat:
    case col_motif:
    case col_par:
        return false;
    default:
        return true;
    }
}

// The columns an export has (a find's, for GeoJSON): the widest of its journals decides, so
// that an older journal's export keeps the columns it always had and a newer
// journal's never loses any.
std::size_t colonnes_exportees(std::size_t colonnes_des_journaux) {
    return std::max(colonnes_sans_contexte, colonnes_des_journaux);
}

class geojson final : public ecrivain {
public:
    geojson(const calage& c, std::string_view station) : c_(c) { texte_json(station_, station); }
    void objet(const objet_lu& o, std::string& s) override {
        if (!o.place) return;
        if (premier_)
            debut(s);
        else
            s += ",\n";
        // Every line of a find holds its id: the Feature's id would be given twice.
        s += R"({"type":"Feature",)";
        if (!historique_) {
            s += R"("id":)";
            texte_json(s, o.champs[col_id]);
            s += ',';
        }
        s += R"("properties":{)";
        // An older journal's finds keep the properties they always had.
        for (std::size_t i = 0; i < (historique_ ? nombre_colonnes : colonnes_exportees(o.colonnes)); ++i) {
            s += '"';
            s += colonnes_journal[i];
            s += "\":";
            // What an older journal has no column for is unknown, not empty.
            if ((i == col_profondeur && !o.a_profondeur) || i >= colonnes_exportees(o.colonnes))
                s += "null";
            else if (est_nombre(i))
                nombre_json(s, i, o.champs[i]);
            else
                texte_json(s, o.champs[i]);
            s += ',';
        }
        s += "\"station\":" + station_;
        if (historique_)
            s += ",\"ligne\":" + std::to_string(o.ligne) + ",\"actuel\":" + (o.actuel ? "true" : "false");
        const point_monde p = vers_monde(c_, o.est, o.nord);
        s += R"(},"geometry":{"type":"Point","coordinates":[)" + texte_millimetres(p.e) + "," +
             texte_millimetres(p.n);
        if (o.a_profondeur) {
            s += ',';
            s += texte_millimetres(cote(c_, o.profondeur));
        }
        s += "]}}";
    }
    // With no find, the collection is written empty.
    void fin(std::string& s) override {
        if (premier_) debut(s);
        s += "\n]}\n";
    }
    void changer_station(std::string_view nom) override {
        station_.clear();
        texte_json(station_, nom);
    }
    void historique() override { historique_ = true; }

private:
    void debut(std::string& s) {
        s += R"({"type":"FeatureCollection",)";
        if (c_.epsg != 0)
            s += R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::)" +
                 std::to_string(c_.epsg) + "\"}},";
        s += "\"features\":[\n";
        premier_ = false;
    }
    calage c_;
    std::string station_;
    bool premier_ = true;
    bool historique_ = false;
};

// What a French spreadsheet turns from a typed text into a number, a date
// or a truth value: a leading digit, sign, blank, "(" (a negative amount),
// the euro sign, or the whole text VRAI or FAUX in any case.
bool lu_comme_valeur(std::string_view v) {
    if (v.empty()) return false;
    if (std::string_view("0123456789.,( ").find(v[0]) != std::string_view::npos) return true;
    if (v.starts_with("\u20AC")) return true;
    if (v.size() != 4 && v.size() != 5) return false;
    std::string m(v);
    for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return m == "VRAI" || m == "FAUX";
}

// What a cell holds: a number, a text the program wrote (the time, the
// square, the id), or what was typed.
enum class genre_cellule { nombre, texte, tape };

genre_cellule genre_de_colonne(std::size_t colonne) {
    if (texte_de_colonne(colonne)) return genre_cellule::tape;
    return est_nombre(colonne) ? genre_cellule::nombre : genre_cellule::texte;
}

// The journal's own cells: what was typed keeps the journal's guard.
std::string cellule_csv(std::string_view v, genre_cellule g) {
    return g == genre_cellule::tape ? champ_tableur(v) : champ_csv(v);
}

// For a spreadsheet in a French locale: numbers with a decimal comma, and a
// text it would read as a formula (or, for what was typed, as a number, a
// date or a truth value) after an invisible word joiner (U+2060), which
// keeps it a text without the journal's visible "'".
std::string cellule_tableur(std::string_view v, genre_cellule g) {
    std::string t;
    if (g == genre_cellule::nombre) {
        t = v;
        std::replace(t.begin(), t.end(), '.', ',');
        return t;
    }
    if (commence_comme_formule(v) || (g == genre_cellule::tape && lu_comme_valeur(v))) t = "\u2060";
    t.append(v);
    return champ_csv(t, ';');
}

// A CSV dialect: what goes before the header, what separates the fields,
// and how a cell is written.
struct dialecte {
    std::string_view debut;
    char separateur;
    std::string (*cellule)(std::string_view, genre_cellule);
};

constexpr dialecte dialecte_csv{"", ',', cellule_csv};
// The CSV a French spreadsheet opens right by a double-click: UTF-8 with a
// byte order mark, ";" between fields, CR LF.
constexpr dialecte dialecte_tableur{"\xEF\xBB\xBF", ';', cellule_tableur};

// Every journal column (the first find's journal decides unless the
// journals were told), then the station, a text cell too since a name may
// start like a formula, and the point; a find without a place keeps its
// row with empty coordinates.
class en_colonnes final : public ecrivain {
public:
    en_colonnes(const dialecte& d, const calage& c, std::string_view station)
        : d_(d), c_(c), station_(d.cellule(station, genre_cellule::tape)) {}
    void objet(const objet_lu& o, std::string& s) override {
        if (premier_) entete(o, s);
        for (std::size_t i = 0; i < colonnes_; ++i) {
            s += d_.cellule(o.champs[i], genre_de_colonne(i));
            s += d_.separateur;
        }
        s += station_;
        if (historique_) {
            s += d_.separateur + std::to_string(o.ligne) + d_.separateur;
            s += o.actuel ? "oui" : "non";
        }
        const point_monde p = o.place ? vers_monde(c_, o.est, o.nord) : point_monde{};
        coordonnee(s, o.place, p.e);
        coordonnee(s, o.place, p.n);
        if (avec_z()) coordonnee(s, o.place && o.a_profondeur, cote(c_, o.profondeur));
        s += "\r\n";
    }
    // With no find, the header alone.
    void fin(std::string& s) override {
        if (premier_) entete(objet_lu{}, s);
    }
    void colonnes_des_journaux(std::size_t n) override { colonnes_ = colonnes_exportees(n); }
    void changer_station(std::string_view nom) override { station_ = d_.cellule(nom, genre_cellule::tape); }
    // Every column, and each line's place in its journal and whether it is its find as it now stands.
    void historique() override {
        historique_ = true;
        colonnes_ = nombre_colonnes;
    }

private:
    bool avec_z() const { return colonnes_ > col_profondeur; }
    void entete(const objet_lu& o, std::string& s) {
        s += d_.debut;
        if (colonnes_ == 0) colonnes_ = colonnes_exportees(o.colonnes);
        for (std::size_t i = 0; i < colonnes_; ++i) {
            s += colonnes_journal[i];
            s += d_.separateur;
        }
        s += "station";
        if (historique_) {
            s += d_.separateur;
            s += "ligne";
            s += d_.separateur;
            s += "actuel";
        }
        for (char axe : {'e', 'n', 'z'}) {
            if (axe == 'z' && !avec_z()) break;
            s += d_.separateur;
            s += axe;
        }
        s += "\r\n";
        premier_ = false;
    }
    void coordonnee(std::string& s, bool connue, double v) const {
        s += d_.separateur;
        if (connue) s += d_.cellule(texte_millimetres(v), genre_cellule::nombre);
    }
    const dialecte& d_;
    calage c_;
    std::string station_;
    bool premier_ = true;
    bool historique_ = false;
    std::size_t colonnes_ = 0;  // 0 until known
};

// The record file's own format: each find's number, X, Y and square as
// ajout_fiche writes them, CR LF.
class fiches_qrd final : public ecrivain {
public:
    void objet(const objet_lu& o, std::string& s) override {
        fiche f;
        std::int32_t v[3] = {};
        bool bon = o.champs[col_carre].size() <= longueur_carre_max;
        for (int i = 0; i < 3; ++i) {
            const std::string& t = o.champs[col_numero + i];
            bon = bon && std::from_chars(t.data(), t.data() + t.size(), v[i]).ec == std::errc{} &&
                  v[i] >= INT16_MIN && v[i] <= INT16_MAX;
        }
        std::string ligne;
        if (bon) {
            f.numero = static_cast<std::int16_t>(v[0]);
            f.xcarre = static_cast<std::int16_t>(v[1]);
            f.ycarre = static_cast<std::int16_t>(v[2]);
            o.champs[col_carre].copy(f.carre, longueur_carre_max);
            ligne = ligne_fiche(f);
        }
        if (ligne.empty())
            ++hors_format_;
        else
            s += ligne;
    }
    void fin(std::string&) override {}
    void changer_station(std::string_view) override {}
    std::string bilan() const override {
        if (hors_format_ == 0) return {};
        return std::to_string(hors_format_) +
               (hors_format_ > 1 ? " objets laissés de côté : leur carré ou leurs nombres ne s'écrivent"
                                 : " objet laissé de côté : son carré ou ses nombres ne s'écrivent") +
               " pas au format de ESSAI.QRD.";
    }

private:
    std::size_t hors_format_ = 0;
};

std::string tout(ecrivain& e, const std::vector<objet_lu>& objets) {
    std::string s;
    do
        for (const objet_lu& o : objets) e.objet(o, s);
    while (!objets.empty() && e.encore(s));
    e.fin(s);
    return s;
}

}  // namespace

std::unique_ptr<ecrivain> ecrivain_geojson(const calage& c, std::string_view station) {
    return std::make_unique<geojson>(c, station);
}

std::unique_ptr<ecrivain> ecrivain_csv(const calage& c, std::string_view station) {
    return std::make_unique<en_colonnes>(dialecte_csv, c, station);
}

std::unique_ptr<ecrivain> ecrivain_tableur(const calage& c, std::string_view station) {
    return std::make_unique<en_colonnes>(dialecte_tableur, c, station);
}

std::unique_ptr<ecrivain> ecrivain_qrd() {
    return std::make_unique<fiches_qrd>();
}

std::string ecrire_geojson(const std::vector<objet_lu>& objets, const calage& c, std::string_view station) {
    return tout(*ecrivain_geojson(c, station), objets);
}

std::string ecrire_csv(const std::vector<objet_lu>& objets, const calage& c, std::string_view station) {
    return tout(*ecrivain_csv(c, station), objets);
}

std::string ecrire_svg(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                       std::string_view titre) {
    return tout(*ecrivain_svg(c, station, titre), objets);
}

std::string ecrire_coupe(const std::vector<objet_lu>& objets, const calage& c, std::string_view station,
                         std::string_view titre, const options_coupe& oc) {
    return tout(*ecrivain_coupe(c, station, titre, oc), objets);
}
