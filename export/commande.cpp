// `zelmorin export`: the command line around the export's steps.
#include <getopt.h>
#include <sys/file.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "export/export.h"
#include "export/interne.h"
#include "survey/survey.h"
#include "systeme/systeme.h"

namespace {

constexpr char usage[] =
    "usage : zelmorin export [--format=geojson|csv|svg] [--origin=E,N] [--azimuth=DEG] [--epsg=CODE]\n"
    "                        [--station=NOM] [JOURNAL]\n";

constexpr char aide[] =
    "Exporte le journal des objets pour un SIG ou la base de données du site.\n"
    "Lit JOURNAL (par défaut ESSAI.CSV dans le répertoire courant, ou dans DOSSIER avec\n"
    "« zelmorin -C DOSSIER export ») et écrit sur la sortie standard.\n"
    "\n"
    "  --format=FORMAT   geojson (par défaut) : une FeatureCollection de points, avec chaque colonne\n"
    "                    du journal et le poste en propriétés ;\n"
    "                    csv : les colonnes du journal, puis station, e et n ;\n"
    "                    svg : un plan A4 des carrés qui contiennent des objets, à l'échelle.\n"
    "  --origin=E,N      coordonnées dans le monde du coin (0, 0) du carroyage, le coin inférieur\n"
    "                    gauche du carré A1. Sans cette option, les coordonnées sont celles du\n"
    "                    carroyage en mètres (est, nord).\n"
    "  --azimuth=DEG     direction de l'axe nord du carroyage, en degrés dans le sens horaire depuis\n"
    "                    le nord du système de coordonnées (0 par défaut) ; avec --origin, ou pour\n"
    "                    la flèche du nord du plan svg.\n"
    "  --epsg=CODE       code EPSG du système de coordonnées de E,N (par exemple 2154) ; avec\n"
    "                    --origin. Le GeoJSON le nomme dans son membre crs.\n"
    "  --station=NOM     nom du poste d'enregistrement, pour distinguer les exports de plusieurs\n"
    "                    postes (par défaut le nom de la machine).\n"
    "  --help            affiche cette aide.\n"
    "\n"
    "Monde : E = E0 + est cos a + nord sin a, N = N0 - est sin a + nord cos a.\n"
    "Une ligne abîmée du journal est ignorée avec un avertissement qui donne son numéro.\n"
    "État de sortie : 0 si quelque chose a été écrit, 1 si rien n'a pu être lu (journal absent,\n"
    "illisible, d'un autre format ou sans ligne valide) ou écrit, 2 pour une erreur d'utilisation.\n";

constexpr double limite_monde = 1e9;

enum class format_sortie { geojson, csv, svg };

int erreur_usage(const std::string& message) {
    std::fprintf(stderr, "zelmorin export : %s\n%sEssayez « zelmorin export --help ».\n", message.c_str(),
                 usage);
    return 2;
}

std::string nom_machine() {
    std::string nom;
    return systeme::nom_machine(nom) == 0 ? nom : "inconnu";
}

// The whole file, or the errno value that explains why not.
int lire_fichier(const char* chemin, std::string& texte) {
    std::FILE* f = std::fopen(chemin, "rb");
    if (!f) return errno;
    // Read under a shared lock: a station appending to the journal holds the
    // exclusive one from its line's first byte to its sync, so no line is
    // read half written. Where there are no locks, it is read as it is.
    while (flock(fileno(f), LOCK_SH) != 0 && errno == EINTR) {
    }
    char tampon[1 << 16];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0) texte.append(tampon, n);
    int err = std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    return err;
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
            std::fputs(usage, stdout);
            std::fputs(aide, stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        case ':':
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

    std::string texte;
    if (int err = lire_fichier(chemin, texte); err != 0) {
        std::fprintf(stderr, "zelmorin export : impossible de lire le journal « %s » : %s.\n",
                     nom_affiche.c_str(), raison_systeme(err));
        return 1;
    }
    journal_lu j = lire_journal(texte);
    if (!j.entete_reconnu) {
        std::fprintf(stderr,
                     texte.empty() ? "zelmorin export : le journal « %s » est vide.\n"
                                   : "zelmorin export : « %s » n'est pas un journal des objets : sa première "
                                     "ligne n'est pas l'en-tête horodatage,carre,numero,...\n",
                     nom_affiche.c_str());
        return 1;
    }
    for (const avertissement& a : j.avertissements)
        std::fprintf(stderr, "zelmorin export : « %s », ligne %zu ignorée : %s.\n", nom_affiche.c_str(),
                     a.ligne, a.raison.c_str());
    if (j.objets.empty()) {
        std::fprintf(stderr, "zelmorin export : aucun objet lisible dans « %s », rien n'est écrit.\n",
                     nom_affiche.c_str());
        return 1;
    }

    std::string sortie;
    switch (format) {
    case format_sortie::geojson:
        sortie = ecrire_geojson(j.objets, c, station);
        break;
    case format_sortie::csv:
        sortie = ecrire_csv(j.objets, c, station);
        break;
    case format_sortie::svg:
        sortie = ecrire_svg(j.objets, c, station, chemin);
        break;
    }
    errno = 0;
    if (std::fwrite(sortie.data(), 1, sortie.size(), stdout) != sortie.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zelmorin export : impossible d'écrire la sortie : %s.\n",
                     raison_systeme(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}
