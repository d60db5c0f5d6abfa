// GeoJSON and CSV for a GIS: every journal column, the station, the point,
// one find at a time.
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/export.h"
#include "export/interne.h"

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
        return false;
    default:
        return true;
    }
}

class geojson final : public ecrivain {
public:
    geojson(const calage& c, std::string_view station) : c_(c) { texte_json(station_, station); }
    void objet(const objet_lu& o, std::string& s) override {
        if (!o.place) return;
        if (premier_) {
            s += R"({"type":"FeatureCollection",)";
            if (c_.epsg != 0)
                s += R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::)" +
                     std::to_string(c_.epsg) + "\"}},";
            s += "\"features\":[\n";
        } else {
            s += ",\n";
        }
        premier_ = false;
        s += R"({"type":"Feature","id":)";
        texte_json(s, o.champs[col_id]);
        s += R"(,"properties":{)";
        for (std::size_t i = 0; i < nombre_colonnes; ++i) {
            s += '"';
            s += colonnes_journal[i];
            s += "\":";
            if (est_nombre(i))
                nombre_json(s, i, o.champs[i]);
            else
                texte_json(s, o.champs[i]);
            s += ',';
        }
        s += "\"station\":" + station_;
        const point_monde p = vers_monde(c_, o.est, o.nord);
        s += R"(},"geometry":{"type":"Point","coordinates":[)" + texte_millimetres(p.e) + "," +
             texte_millimetres(p.n) + "]}}";
    }
    void fin(std::string& s) override {
        if (!premier_) s += "\n]}\n";
    }

private:
    calage c_;
    std::string station_;
    bool premier_ = true;
};

class csv final : public ecrivain {
public:
    // The station is a text cell too, and a name may start like a formula.
    csv(const calage& c, std::string_view station) : c_(c), station_(champ_tableur(station)) {}
    void objet(const objet_lu& o, std::string& s) override {
        if (premier_) {
            for (const char* nom : colonnes_journal) s += std::string(nom) + ",";
            s += "station,e,n\r\n";
            premier_ = false;
        }
        for (std::size_t i = 0; i < nombre_colonnes; ++i) {
            s += i == col_designation || i == col_lettre_origine ? champ_tableur(o.champs[i])
                                                                 : champ_csv(o.champs[i]);
            s += ',';
        }
        s += station_;
        if (o.place) {
            const point_monde p = vers_monde(c_, o.est, o.nord);
            s += ',';
            s += texte_millimetres(p.e);
            s += ',';
            s += texte_millimetres(p.n);
            s += "\r\n";
        } else {
            s += ",,\r\n";  // a record without tape readings has no place
        }
    }
    void fin(std::string&) override {}

private:
    calage c_;
    std::string station_;
    bool premier_ = true;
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
    return std::make_unique<csv>(c, station);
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
