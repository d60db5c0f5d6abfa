// GeoJSON and CSV for a GIS: every journal column, the station, the point.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/export.h"
#include "export/interne.h"

namespace {

using json = nlohmann::ordered_json;

// The journal's numbers become numbers, so that a GIS types its columns;
// the texts stay texts. The reader has checked every number already.
json propriete(std::size_t colonne, const std::string& valeur) {
    switch (colonne) {
    case col_numero:
    case col_x:
    case col_y:
    case col_chiffre_origine: {
        std::int64_t v = 0;
        std::from_chars(valeur.data(), valeur.data() + valeur.size(), v);
        return v;
    }
    case col_point_depart:
    case col_point_fin:
    case col_diagonale:
    case col_branche:
    case col_est:
    case col_nord: {
        double v = 0;
        std::from_chars(valeur.data(), valeur.data() + valeur.size(), v);
        return v;
    }
    default:
        return valeur;
    }
}

}  // namespace

std::string ecrire_geojson(const std::vector<objet_lu>& objets, const calage& c, std::string_view station) {
    std::string s = R"({"type":"FeatureCollection",)";
    if (c.epsg != 0) {
        json crs = {{"type", "name"},
                    {"properties", {{"name", "urn:ogc:def:crs:EPSG::" + std::to_string(c.epsg)}}}};
        s += R"("crs":)" + crs.dump() + ",";
    }
    s += "\"features\":[";
    bool premier = true;
    for (const objet_lu& o : objets) {
        json proprietes = json::object();
        for (std::size_t i = 0; i < nombre_colonnes; ++i)
            proprietes[colonnes_journal[i]] = propriete(i, o.champs[i]);
        proprietes["station"] = std::string(station);
        point_monde p = vers_monde(c, o.est, o.nord);
        json f = {{"type", "Feature"},
                  {"properties", std::move(proprietes)},
                  {"geometry", {{"type", "Point"}, {"coordinates", {arrondi_mm(p.e), arrondi_mm(p.n)}}}}};
        s += premier ? "\n" : ",\n";
        premier = false;
        // Texts are checked UTF-8 already; replace is only a last guard.
        s += f.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    s += "\n]}\n";
    return s;
}

std::string ecrire_csv(const std::vector<objet_lu>& objets, const calage& c, std::string_view station) {
    std::string s = entete_journal;
    s += ",station,e,n\r\n";
    const std::string station_csv = champ_csv(station);
    for (const objet_lu& o : objets) {
        for (const std::string& champ : o.champs) {
            s += champ_csv(champ);
            s += ',';
        }
        point_monde p = vers_monde(c, o.est, o.nord);
        s += station_csv + "," + texte_mm(p.e) + "," + texte_mm(p.n) + "\r\n";
    }
    return s;
}
