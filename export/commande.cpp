// `zelmorin export`: the command line around the export's steps.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/export.h"
#include "export/interne.h"
#include "survey/survey.h"
#include "systeme/systeme.h"

namespace {

constexpr char usage[] =
    "usage : zelmorin export [--format=geojson|csv|svg] [--origin=E,N]\n"
    "          [--azimuth=DEG] [--epsg=CODE] [--station=NOM] [JOURNAL]\n";

constexpr char aide[] =
    "Exporte le journal des objets pour un SIG ou la base de données du site.\n"
    "Lit JOURNAL (par défaut ESSAI.CSV dans le répertoire courant, ou dans DOSSIER\n"
    "avec « zelmorin -C DOSSIER export ») et écrit sur la sortie standard.\n"
    "\n"
    "  --format=FORMAT  geojson (par défaut) : un point par objet, avec chaque\n"
    "                   colonne du journal et le poste ; csv : les colonnes du\n"
    "                   journal, puis station, e et n ; svg : un plan A4.\n"
    "  --origin=E,N     coordonnées dans le monde du coin inférieur gauche du\n"
    "                   carré A1. Sans elle : mètres du carroyage (est, nord).\n"
    "  --azimuth=DEG    direction de l'axe nord du carroyage, en degrés dans le\n"
    "                   sens horaire depuis le nord (0 par défaut) ; avec\n"
    "                   --origin, ou pour la flèche du nord du plan.\n"
    "  --epsg=CODE      code EPSG de E,N (par exemple 2154), avec --origin ;\n"
    "                   le GeoJSON le nomme dans son membre crs.\n"
    "  --station=NOM    nom du poste (par défaut le nom de la machine).\n"
    "  --help           affiche cette aide.\n"
    "\n"
    "Chaque objet est placé d'après ses mesures, comme à l'enregistrement :\n"
    "E = E0 + est cos a + nord sin a, N = N0 - est sin a + nord cos a,\n"
    "arrondis une fois au millimètre. Une ligne abîmée est ignorée avec un\n"
    "avertissement qui donne son numéro.\n"
    "État de sortie : 0 si quelque chose a été écrit, 1 si rien n'a pu être lu\n"
    "(journal absent, illisible, d'un autre format, sans ligne valide) ou écrit,\n"
    "2 pour une erreur d'utilisation.\n";

constexpr double limite_monde = 1e9;

enum class format_sortie { geojson, csv, svg };

// Messages reach a Windows console as the characters they are, accents included.
[[gnu::format(gnu_printf, 1, 2)]] void signaler(const char* format, ...) {
    std::va_list a, b;
    va_start(a, format);
    va_copy(b, a);
    const int n = std::vsnprintf(nullptr, 0, format, a);
    va_end(a);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, b);
    va_end(b);
    (void)systeme::ecrire_texte(stderr, s);
}

int erreur_usage(const std::string& message) {
    signaler("zelmorin export : %s\n%sEssayez « zelmorin export --help ».\n", message.c_str(), usage);
    return 2;
}

std::string nom_machine() {
    std::string nom;
    return systeme::nom_machine(nom) == 0 ? nom : "inconnu";
}

// The journal, opened, with how much of it to read: a regular file up to
// its size when no station is appending to it (a station holds the
// exclusive lock from its line's first byte to its sync, so no line is read
// half written), anything else to its end. Where there are no locks, it is
// read as it is. The lock is not kept: a station never waits for an export.
struct journal_ouvert {
    systeme::fichier f;
    bool borne = false;
    std::uint64_t taille = 0, position = 0;
};

int ouvrir_journal(const char* chemin, journal_ouvert& j) {
    bool cree = false;
    if (int err = systeme::ouvrir(chemin, systeme::ouverture::lecture, j.f, cree); err != 0) return err;
    // A pipe or a device has no lock to take: read as it comes.
    const bool verrouille = systeme::verrouiller(j.f, systeme::verrou::partage, true) == 0;
    systeme::etat_fichier e;
    if (systeme::etat(j.f, e) == 0 && e.g == systeme::genre::fichier) {
        j.borne = true;
        j.taille = e.taille;
    }
    if (verrouille) systeme::deverrouiller(j.f);
    return 0;
}

long lire_morceau(journal_ouvert& j, char* tampon, std::size_t n) {
    if (j.borne) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, j.taille - j.position));
    if (n == 0) return 0;
    std::size_t lu = 0;
    if (int err =
            j.borne ? systeme::lire_a(j.f, tampon, n, j.position, lu) : systeme::lire(j.f, tampon, n, lu);
        err != 0) {
        errno = err;
        return -1;
    }
    j.position += lu;
    return static_cast<long>(lu);
}

}  // namespace

int commande_export(int argc, char** argv) {
    static const option options[] = {
        {"format", required_argument, nullptr, 'f'},
        {"origin", required_argument, nullptr, 'o'},
        {"azimuth", required_argument, nullptr, 'a'},
        {"epsg", required_argument, nullptr, 'e'},
        {"station", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // The writers put CR LF themselves.
    (void)systeme::sortie_en_octets(stdout);
    format_sortie format = format_sortie::geojson;
    calage c;
    std::string station = nom_machine();

    optind = 0;  // a fresh scan, even when called more than once
    opterr = 0;  // the messages below are in French
    for (int opt; (opt = getopt_long(argc, argv, ":", options, nullptr)) != -1;) {
        const std::string_view arg = optarg ? optarg : "";
        switch (opt) {
        case 'f':
            if (arg == "geojson") {
                format = format_sortie::geojson;
            } else if (arg == "csv") {
                format = format_sortie::csv;
            } else if (arg == "svg") {
                format = format_sortie::svg;
            } else {
                return erreur_usage("format inconnu « " + std::string(arg) + " » (geojson, csv ou svg).");
            }
            break;
        case 'o': {
            std::size_t virgule = arg.find(',');
            if (virgule == std::string_view::npos || !nombre_fini(arg.substr(0, virgule), c.e0) ||
                !nombre_fini(arg.substr(virgule + 1), c.n0))
                return erreur_usage(
                    "--origin attend deux nombres E,N séparés par une virgule, comme "
                    "--origin=652000.5,6862000 (reçu « " +
                    std::string(arg) + " »).");
            // Far past any map projection's range, millimetres are lost.
            if (std::fabs(c.e0) > limite_monde || std::fabs(c.n0) > limite_monde)
                return erreur_usage("--origin : coordonnées au-delà de 10^9 m (reçu « " + std::string(arg) +
                                    " »).");
            c.origine = true;
            break;
        }
        case 'a':
            if (!nombre_fini(arg, c.azimut))
                return erreur_usage("--azimuth attend un angle en degrés, comme --azimuth=12.5 (reçu « " +
                                    std::string(arg) + " »).");
            c.azimut_donne = true;
            break;
        case 'e': {
            auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), c.epsg);
            if (arg.empty() || ec != std::errc{} || p != arg.data() + arg.size() || c.epsg <= 0)
                return erreur_usage("--epsg attend un code EPSG entier positif, comme --epsg=2154 (reçu « " +
                                    std::string(arg) + " »).");
            break;
        }
        case 's':
            if (arg.empty() || !utf8_valide(arg))
                return erreur_usage("--station attend un nom non vide, en UTF-8.");
            station = arg;
            break;
        case 'h':
            return systeme::ecrire_texte(stdout, std::string(usage) + aide) == 0 ? 0 : 1;
        case ':':
            // MinGW's getopt_long comes here with "--help=x", glibc's as unknown.
            if (optopt == 'h') return erreur_usage("--help ne prend pas de valeur.");
            return erreur_usage("l'option « " + std::string(argv[optind - 1]) + " » attend une valeur.");
        default:
            if (std::strncmp(argv[optind - 1], "--help=", 7) == 0)
                return erreur_usage("--help ne prend pas de valeur.");
            // The season's directory belongs to zelmorin itself, before the command.
            if (optopt == 'C' || std::strncmp(argv[optind - 1], "--directory", 11) == 0)
                return erreur_usage(
                    "le dossier (-C) se donne avant export, comme « zelmorin -C DOSSIER export ».");
            if (optopt != 0 && std::strncmp(argv[optind - 1], "--", 2) != 0)
                return erreur_usage(std::string("option inconnue « -") + static_cast<char>(optopt) + " ».");
            return erreur_usage("option inconnue « " + std::string(argv[optind - 1]) + " ».");
        }
    }
    if (argc - optind > 1) return erreur_usage("un seul journal à la fois.");
    if (c.epsg != 0 && !c.origine)
        return erreur_usage(
            "--epsg demande --origin : sans origine, les coordonnées sont celles du carroyage.");
    if (c.azimut_donne && !c.origine && format != format_sortie::svg)
        return erreur_usage(
            "--azimuth demande --origin : sans origine, les coordonnées sont celles du "
            "carroyage.");
    const char* chemin = optind < argc ? argv[optind] : "ESSAI.CSV";

    const std::string nom_affiche = affichable(chemin);  // as the messages show it

    journal_ouvert jo;
    if (int err = ouvrir_journal(chemin, jo); err != 0) {
        signaler("zelmorin export : impossible de lire le journal « %s » : %s.\n", nom_affiche.c_str(),
                 raison_systeme(err));
        return 1;
    }
    // A writer may read the journal more than once: its warnings, only the first time.
    bool premiere = true;
    const lecteur_journal::source source = [&](char* t, std::size_t n) { return lire_morceau(jo, t, n); };
    const lecteur_journal::avertir avertir = [&](const avertissement& a) {
        if (premiere)
            signaler("zelmorin export : « %s », ligne %zu%s : %s.\n", nom_affiche.c_str(), a.ligne,
                     a.ignoree ? " ignorée" : "", a.raison.c_str());
    };
    std::optional<lecteur_journal> lecteur(std::in_place, source, avertir);
    auto fermer = [&] { systeme::fermer(jo.f); };
    if (lecteur->entete() == 0) {
        if (lecteur->erreur() != 0)
            signaler("zelmorin export : impossible de lire le journal « %s » : %s.\n", nom_affiche.c_str(),
                     raison_systeme(lecteur->erreur()));
        else
            signaler(lecteur->vide() ? "zelmorin export : le journal « %s » est vide.\n"
                                     : "zelmorin export : « %s » n'est pas un journal des objets : sa "
                                       "première ligne n'est pas l'en-tête horodatage,carre,numero,...\n",
                     nom_affiche.c_str());
        fermer();
        return 1;
    }

    std::unique_ptr<ecrivain> e;
    switch (format) {
    case format_sortie::geojson:
        e = ecrivain_geojson(c, station);
        break;
    case format_sortie::csv:
        e = ecrivain_csv(c, station);
        break;
    case format_sortie::svg:
        e = ecrivain_svg(c, station, chemin);
        break;
    }
    std::string sortie;
    bool ecrit = true;
    auto vider = [&] {
        errno = 0;
        if (ecrit && !sortie.empty() &&
            std::fwrite(sortie.data(), 1, sortie.size(), stdout) != sortie.size()) {
            signaler("zelmorin export : impossible d'écrire la sortie : %s.\n",
                     raison_systeme(errno != 0 ? errno : EIO));
            ecrit = false;
        }
        sortie.clear();
    };
    e->vider = vider;
    std::size_t objets = 0;
    objet_lu o;
    for (;; premiere = false) {
        while (ecrit && lecteur->suivant(o)) {
            if (!o.place && format != format_sortie::csv) {
                if (premiere)
                    signaler(
                        "zelmorin export : « %s », ligne %zu ignorée : %s %s n'a pas de mesures (ligne "
                        "ajoutée d'après ESSAI.QRD), donc pas de coordonnées.\n",
                        nom_affiche.c_str(), o.ligne, affichable(o.champs[col_carre]).c_str(),
                        affichable(o.champs[col_numero]).c_str());
                continue;
            }
            e->objet(o, sortie);
            objets += premiere;
            if (sortie.size() >= (1 << 16)) vider();
        }
        if (ecrit && lecteur->erreur() != 0) {
            signaler("zelmorin export : impossible de lire la suite du journal « %s » : %s.\n",
                     nom_affiche.c_str(), raison_systeme(lecteur->erreur()));
            fermer();
            return 1;
        }
        if (!ecrit || objets == 0 || !e->encore(sortie)) break;
        // Read again from the start, up to where the first reading stopped.
        if (!jo.borne) {
            signaler(
                "zelmorin export : le plan lit le journal plusieurs fois, et « %s » ne se relit pas (un "
                "tube ?) : copiez-le d'abord dans un fichier.\n",
                nom_affiche.c_str());
            fermer();
            return 1;
        }
        jo.position = 0;
        lecteur.emplace(source, avertir);
        lecteur->entete();
    }
    fermer();
    if (!ecrit) return 1;
    if (objets == 0) {
        signaler("zelmorin export : aucun objet lisible dans « %s », rien n'est écrit.\n",
                 nom_affiche.c_str());
        return 1;
    }
    e->fin(sortie);
    vider();
    if (ecrit && std::fflush(stdout) != 0) {
        signaler("zelmorin export : impossible d'écrire la sortie : %s.\n",
                 raison_systeme(errno != 0 ? errno : EIO));
        return 1;
    }
    if (!ecrit) return 1;
    if (const std::string b = e->bilan(); !b.empty()) signaler("zelmorin export : %s\n", b.c_str());
    // A GIS takes coordinates without a crs for longitude and latitude.
    if (format == format_sortie::geojson && (!c.origine || c.epsg == 0))
        signaler("%s", c.origine
                           ? "zelmorin export : sans --epsg, le GeoJSON ne nomme pas le système de ses "
                             "coordonnées : un SIG les prendra pour des longitudes et latitudes.\n"
                           : "zelmorin export : ces coordonnées sont des mètres du carroyage, nulle part "
                             "sur la Terre ; --origin et --epsg les placent dans le monde.\n");
    return 0;
}
