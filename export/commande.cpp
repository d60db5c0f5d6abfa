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
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"
#include "export/flux.h"
#include "export/interne.h"
#include "journal/journal.h"
#include "survey/survey.h"
#include "systeme/durable.h"
#include "systeme/systeme.h"

namespace {

constexpr char usage[] =
    "usage : zelmorin export [--format=geojson|csv|tableur|svg|coupe|qrd]\n"
    "          [--origin=E,N] [--azimuth=DEG] [--epsg=CODE] [--zero=ALT]\n"
    "          [--echelle=N] [--axe=est|nord] [--bande=DE-A] [--exageration=N]\n"
    "          [--historique] [--station=NOM]... [-o FICHIER] [JOURNAL]...\n";

constexpr char aide[] =
    "Exporte le journal des objets pour un SIG ou la base de données du site.\n"
    "Lit JOURNAL (par défaut ESSAI.CSV dans le répertoire courant, ou dans DOSSIER\n"
    "avec « zelmorin -C DOSSIER export ») et écrit sur la sortie standard. Avec\n"
    "plusieurs journaux (un par poste, sur un même carroyage), dit sur la sortie\n"
    "d'erreur chaque carré et numéro donné à deux objets, que le plan cercle.\n"
    "\n"
    "  --format=FORMAT  geojson (par défaut) : un point par objet, avec chaque\n"
    "                   colonne du journal et le poste ; csv : les colonnes du\n"
    "                   journal, puis station, e et n ; tableur : les mêmes\n"
    "                   colonnes pour un tableur français (UTF-8 avec BOM, « ; »,\n"
    "                   virgule décimale) ; avec la profondeur, z en plus ;\n"
    "                   svg : un plan A4 ; coupe : la coupe des objets dont la\n"
    "                   profondeur est donnée ; qrd : numéro, X, Y et carré de\n"
    "                   chaque objet, au format de ESSAI.QRD.\n"
    "                   Chaque objet tel qu'il est maintenant : sa dernière ligne\n"
    "                   (une correction par F5), les objets retirés laissés de côté.\n"
    "  --origin=E,N     coordonnées dans le monde du coin inférieur gauche du\n"
    "                   carré A1, les décimales après un point (652310.5,6862415).\n"
    "                   Sans elle : mètres du carroyage (est, nord).\n"
    "  --azimuth=DEG    direction de l'axe nord du carroyage, en degrés dans le\n"
    "                   sens horaire depuis le nord (0 par défaut) ; avec\n"
    "                   --origin, ou pour la flèche du nord du plan.\n"
    "  --epsg=CODE      code EPSG de E,N (par exemple 2154), avec --origin ;\n"
    "                   le GeoJSON le nomme dans son membre crs.\n"
    "  --zero=ALT       altitude du plan de référence du site, en mètres (par\n"
    "                   exemple NGF) : la cote d'un objet est ALT moins sa\n"
    "                   profondeur. Sans elle, la cote est moins la profondeur.\n"
    "  --echelle=N      plan : à l'échelle 1:N si le dessin tient sur la page ;\n"
    "                   sans elle, à celle qui remplit la page.\n"
    "  --axe=AXE        coupe : projetée sur l'axe est (par défaut, le long d'une\n"
    "                   rangée) ou nord (le long d'une colonne de carrés).\n"
    "  --bande=DE-A     coupe : seulement les rangées DE à A (--axe=est, comme\n"
    "                   --bande=4-5) ou les colonnes (--axe=nord, --bande=C-D).\n"
    "                   Les rangées sous la rangée 0, que le journal écrit sans\n"
    "                   signe, se comptent -1, -2... : --bande=-2-0. Sur plusieurs\n"
    "                   rangées ou colonnes, chaque numéro dit son carré (C5·12).\n"
    "  --exageration=N  coupe : les profondeurs dessinées N fois plus grandes que\n"
    "                   les longueurs (1 par défaut, jusqu'à 100) ; la légende et\n"
    "                   l'échelle des profondeurs le disent.\n"
    "  --historique     geojson, csv, tableur : chaque ligne du journal, avec etat,\n"
    "                   motif, par, son numéro de ligne et actuel (elle donne\n"
    "                   l'objet tel qu'il est maintenant, retiré ou non).\n"
    "  --station=NOM    nom du poste (par défaut le nom de la machine) ; avec\n"
    "                   plusieurs journaux, un par journal dans leur ordre\n"
    "                   (par défaut le nom du dossier de chacun).\n"
    "  -o, --sortie=FICHIER\n"
    "                   écrit FICHIER plutôt que la sortie standard, en entier ou\n"
    "                   pas du tout : un fichier de ce nom n'est remplacé qu'une\n"
    "                   fois l'export réussi (sous PowerShell, qui réencode ce\n"
    "                   que « > » redirige).\n"
    "  --help           affiche cette aide.\n"
    "\n"
    "Chaque objet est placé d'après ses mesures, comme à l'enregistrement :\n"
    "E = E0 + est cos a + nord sin a, N = N0 - est sin a + nord cos a,\n"
    "arrondis une fois au millimètre. Une ligne abîmée est ignorée avec un\n"
    "avertissement qui donne son numéro.\n"
    "Un journal qui n'a que son en-tête donne un GeoJSON sans objet, ou l'en-tête\n"
    "du CSV seul.\n"
    "État de sortie : 0 si quelque chose a été écrit, 1 si rien n'a pu être lu\n"
    "(journal absent, illisible, d'un autre format, sans ligne valide) ou écrit,\n"
    "2 pour une erreur d'utilisation.\n";

constexpr double limite_monde = 1e9;

enum class format_sortie { geojson, csv, tableur, svg, coupe, qrd };

// Messages reach a Windows console as the characters they are, accents
// included, and a console wrapped between words.
[[gnu::format(gnu_printf, 1, 2)]] void signaler(const char* format, ...) {
    std::va_list a, b;
    va_start(a, format);
    va_copy(b, a);
    const int n = std::vsnprintf(nullptr, 0, format, a);
    va_end(a);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, b);
    va_end(b);
    // A file or a pipe keeps each message on one line, for the scripts that read them.
    (void)systeme::ecrire_texte(stderr, systeme::flux_terminal(stderr) ? replier(s, 79) : s);
}

int erreur_usage(const std::string& message) {
    signaler("zelmorin export : %s\n%sEssayez « zelmorin export --help ».\n", message.c_str(), usage);
    return 2;
}

// "1 journal", "2 journaux".
std::string compte(std::size_t n, const char* un, const char* plusieurs) {
    return std::to_string(n) + " " + (n > 1 ? plusieurs : un);
}

std::string nom_machine() {
    std::string nom;
    return systeme::nom_machine(nom) == 0 ? nom : "inconnu";
}

// The journal, opened, with how much of it to read: a regular file up to
// its size when no station is appending to it (a station holds the
// exclusive lock from its line's first byte to its sync, so no line is read
// half written). Where there are no locks, it is read as it is. The lock is
// not kept: a station never waits for an export. Anything else (a pipe, a
// device) is read as it comes, to its end, and what came is kept, since the
// export reads a journal more than once; a season's journal is a few
// megabytes.
struct journal_ouvert {
    systeme::fichier f;
    bool borne = false;
    std::uint64_t taille = 0, position = 0;  // when borne
    std::string venu;                        // when not: what came, from its start
    bool fini = false;
};

int ouvrir_journal(const char* chemin, journal_ouvert& j) {
    bool cree = false;
    if (int err = systeme::ouvrir(chemin, systeme::ouverture::lecture, j.f, cree); err != 0) return err;
    systeme::etat_fichier e;
    if (systeme::etat(j.f, e) != 0 || e.g != systeme::genre::fichier) return 0;
    const bool verrouille = systeme::verrouiller(j.f, systeme::verrou::partage, true) == 0;
    j.borne = true;
    if (systeme::etat(j.f, e) == 0) j.taille = e.taille;
    if (verrouille) systeme::deverrouiller(j.f);
    return 0;
}

long lire_morceau(journal_ouvert& j, char* tampon, std::size_t n) {
    if (j.borne) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, j.taille - j.position));
    if (n == 0) return 0;
    std::size_t lu = 0;
    if (!j.borne && j.position == j.venu.size() && !j.fini) {
        if (const int err = systeme::lire(j.f, tampon, n, lu); err != 0) {
            errno = err;
            return -1;
        }
        j.fini = lu == 0;
        j.venu.append(tampon, lu);
    }
    if (!j.borne)
        lu = j.venu.copy(tampon, n, static_cast<std::size_t>(j.position));
    else if (const int err = systeme::lire_a(j.f, tampon, n, j.position, lu); err != 0) {
        errno = err;
        return -1;
    }
    j.position += lu;
    return static_cast<long>(lu);
}

// What the command line asks for.
struct options_export {
    format_sortie format = format_sortie::geojson;
    calage c;
    options_coupe coupe;
    double echelle = 0;                 // of the plan, 0 for the one that fills the page
    std::optional<std::string> bande;   // as given, read once the axis is known
    std::vector<std::string> stations;  // one per journal
    std::vector<const char*> chemins;
    std::optional<std::string> sortie;  // --sortie: a file rather than standard output
    bool historique = false;            // every line, not each find as it now stands
};

constexpr int continuer = -1;  // neither a usage error nor the help: go on

std::string recu(std::string_view arg) {
    return " (reçu « " + affichable(arg) + " »).";
}

// Each returns an empty text, or why the value is refused.
std::string lire_format(std::string_view arg, format_sortie& f) {
    if (arg == "geojson") {
        f = format_sortie::geojson;
    } else if (arg == "csv") {
        f = format_sortie::csv;
    } else if (arg == "tableur") {
        f = format_sortie::tableur;
    } else if (arg == "svg") {
        f = format_sortie::svg;
    } else if (arg == "coupe") {
        f = format_sortie::coupe;
    } else if (arg == "qrd") {
        f = format_sortie::qrd;
    } else {
        return "format inconnu « " + affichable(arg) + " » (geojson, csv, tableur, svg, coupe ou qrd).";
    }
    return {};
}

bool chiffres(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "652310,5" is E 652310 and N 5 to the letter, and E 652310.5 to a French
// hand: a whole E followed by a short whole N, far shorter, is refused as
// that decimal comma. A point anywhere ("652310,5.0") says it is meant.
bool virgule_decimale(std::string_view e, std::string_view n) {
    std::size_t signe = !e.empty() && (e[0] == '-' || e[0] == '+');
    return chiffres(e.substr(signe)) && chiffres(n) && n.size() <= 3 && e.size() - signe >= n.size() + 3;
}

// A number of an option, as the survey's prompts and the journal write it:
// an explicit plus sign allowed, never an exponent (so that "1e3,5" is not
// read past the decimal-comma rule that "1000,5" meets).
enum class lecture_option { nombre, exposant, pas_un_nombre };

lecture_option nombre_d_option(std::string_view s, double& v) {
    if (s.find_first_of("eE") != std::string_view::npos) {
        double ignore = 0;
        return nombre_fini(s, ignore) || (s.size() > 1 && s[0] == '+' && nombre_fini(s.substr(1), ignore))
                   ? lecture_option::exposant
                   : lecture_option::pas_un_nombre;
    }
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return nombre_fini(s, v) ? lecture_option::nombre : lecture_option::pas_un_nombre;
}

// Why an option's value is refused when it holds an exponent, or "".
std::string exposant_refuse(const char* option, std::string_view arg, std::string_view a,
                            std::string_view b = {}) {
    double v = 0;
    if (nombre_d_option(a, v) != lecture_option::exposant &&
        nombre_d_option(b, v) != lecture_option::exposant)
        return {};
    return std::string(option) + (b.empty() ? " attend un nombre écrit" : " attend des nombres écrits") +
           " sans exposant, 1000 et non 1e3" + recu(arg);
}

constexpr char exemple_origine[] =
    " : séparez E et N par une virgule et écrivez les décimales avec un point, comme "
    "--origin=652310.5,6862415.25";

std::string lire_origine(std::string_view arg, calage& c) {
    const std::size_t virgule = arg.find(',');
    if (virgule != std::string_view::npos && arg.find(',', virgule + 1) == std::string_view::npos) {
        if (std::string refus =
                exposant_refuse("--origin", arg, arg.substr(0, virgule), arg.substr(virgule + 1));
            !refus.empty())
            return refus;
    }
    if (virgule == std::string_view::npos || arg.find(',', virgule + 1) != std::string_view::npos ||
        nombre_d_option(arg.substr(0, virgule), c.e0) != lecture_option::nombre ||
        nombre_d_option(arg.substr(virgule + 1), c.n0) != lecture_option::nombre)
        return "--origin attend deux nombres E,N" + std::string(exemple_origine) + recu(arg);
    if (virgule_decimale(arg.substr(0, virgule), arg.substr(virgule + 1)))
        return "--origin « " + affichable(arg) + " » se lit E " + std::string(arg.substr(0, virgule)) +
               ", N " + std::string(arg.substr(virgule + 1)) + exemple_origine +
               " ; pour N = " + std::string(arg.substr(virgule + 1)) +
               ", écrivez --origin=" + std::string(arg) + ".0.";
    // Far past any map projection's range, millimetres are lost.
    if (std::fabs(c.e0) > limite_monde || std::fabs(c.n0) > limite_monde)
        return "--origin : coordonnées au-delà de 10^9 m" + recu(arg);
    c.origine = true;
    return {};
}

std::string lire_azimut(std::string_view arg, calage& c) {
    if (std::string refus = exposant_refuse("--azimuth", arg, arg); !refus.empty()) return refus;
    if (nombre_d_option(arg, c.azimut) != lecture_option::nombre)
        return "--azimuth attend un angle de -360 à 360 degrés, les décimales après un point, comme "
               "--azimuth=12.5" +
               recu(arg);
    if (std::fabs(c.azimut) > 360)
        return "--azimuth : " + affichable(arg) +
               " degrés, c'est plus d'un tour ; donnez un angle de -360 à 360 degrés.";
    c.azimut_donne = true;
    return {};
}

std::string lire_zero(std::string_view arg, calage& c) {
    if (std::string refus = exposant_refuse("--zero", arg, arg); !refus.empty()) return refus;
    if (nombre_d_option(arg, c.zero) != lecture_option::nombre || std::fabs(c.zero) > 1e5)
        return "--zero attend une altitude en mètres, comme --zero=112.35" + recu(arg);
    c.zero_donne = true;
    return {};
}

std::string lire_epsg(std::string_view arg, calage& c) {
    auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), c.epsg);
    if (arg.empty() || ec != std::errc{} || p != arg.data() + arg.size() || c.epsg <= 0)
        return "--epsg attend un code EPSG, un entier positif sans point ni virgule, comme --epsg=2154" +
               recu(arg);
    return {};
}

// An option that getopt_long did not know, or whose value is missing.
int option_refusee(int opt, char** argv) {
    if (opt == ':') {
        // MinGW's getopt_long comes here with "--help=x", glibc's as unknown.
        if (optopt == 'h') return erreur_usage("--help ne prend pas de valeur.");
        return erreur_usage("l'option « " + std::string(argv[optind - 1]) + " » attend une valeur.");
    }
    if (std::strncmp(argv[optind - 1], "--help=", 7) == 0)
        return erreur_usage("--help ne prend pas de valeur.");
    // The season's directory belongs to zelmorin itself, before the command.
    if (optopt == 'C' || std::strncmp(argv[optind - 1], "--directory", 11) == 0)
        return erreur_usage("le dossier (-C) se donne avant export, comme « zelmorin -C DOSSIER export ».");
    if (optopt != 0 && std::strncmp(argv[optind - 1], "--", 2) != 0)
        return erreur_usage(std::string("option inconnue « -") + static_cast<char>(optopt) + " ».");
    return erreur_usage("option inconnue « " + std::string(argv[optind - 1]) + " ».");
}

int lire_option(int opt, std::string_view arg, char** argv, options_export& o) {
    std::string refus;
    switch (opt) {
    case 'f':
        refus = lire_format(arg, o.format);
        break;
    case 'g':
        refus = lire_origine(arg, o.c);
        break;
    case 'a':
        refus = lire_azimut(arg, o.c);
        break;
    case 'e':
        refus = lire_epsg(arg, o.c);
        break;
    case 's':
        if (arg.empty() || !utf8_valide(arg)) refus = "--station attend un nom non vide, en UTF-8.";
        o.stations.emplace_back(arg);
        break;
    case 'z':
        refus = lire_zero(arg, o.c);
        break;
    case 'x':
        if (arg != "est" && arg != "nord") refus = "--axe attend est ou nord" + recu(arg);
        o.coupe.axe_nord = arg == "nord";
        break;
    case 'b':
        o.bande = arg;
        break;
    case 'o':
        if (arg.empty()) refus = "--sortie attend un nom de fichier.";
        o.sortie = arg;
        break;
    case 'k':
        if (nombre_d_option(arg, o.echelle) != lecture_option::nombre || o.echelle < 1 || o.echelle > 1e6)
            refus =
                "--echelle attend le dénominateur d'une échelle, comme --echelle=50 pour 1:50" + recu(arg);
        break;
    case 'v':
        if (nombre_d_option(arg, o.coupe.exageration) != lecture_option::nombre || o.coupe.exageration < 1 ||
            o.coupe.exageration > 100)
            refus = "--exageration attend un nombre de 1 à 100, comme --exageration=5" + recu(arg);
        break;
    case 'H':
        o.historique = true;
        break;
    case 'h':
        return systeme::ecrire_texte(stdout, std::string(usage) + aide) == 0 ? 0 : 1;
    default:
        return option_refusee(opt, argv);
    }
    return refus.empty() ? continuer : erreur_usage(refus);
}

// One station per journal: each named by a --station in their order, or
// else the machine itself for one journal, each journal's folder for several.
int nommer_postes(options_export& o) {
    const std::size_t n = o.chemins.size();
    if (o.stations.size() == n) return continuer;
    if (o.stations.size() > 1 || (n == 1 && !o.stations.empty()))
        return erreur_usage("un --station par journal, dans leur ordre (" + compte(n, "journal", "journaux") +
                            ", " + std::to_string(o.stations.size()) + " --station).");
    if (!o.stations.empty())
        return erreur_usage("un --station par journal, dans leur ordre (" + compte(n, "journal", "journaux") +
                            ", 1 --station) ; sans --station, chaque journal a pour "
                            "poste le nom de son dossier.");
    const std::string machine = nom_machine();
    for (const char* chemin : o.chemins) {
        // "ESSAI.CSV" or "../ESSAI.CSV" name a folder too: the one they are in.
        std::error_code e;
        const std::filesystem::path absolu = std::filesystem::absolute(chemin, e).lexically_normal();
        const std::string dossier = e ? std::string() : absolu.parent_path().filename().string();
        o.stations.push_back(n == 1 || dossier.empty() || !utf8_valide(dossier) ? machine : dossier);
    }
    return continuer;
}

// The options, checked together; continuer, or the status to end with.
int lire_options(int argc, char** argv, options_export& o) {
    static const option options[] = {
        {"format", required_argument, nullptr, 'f'},  {"origin", required_argument, nullptr, 'g'},
        {"azimuth", required_argument, nullptr, 'a'}, {"epsg", required_argument, nullptr, 'e'},
        {"station", required_argument, nullptr, 's'}, {"zero", required_argument, nullptr, 'z'},
        {"axe", required_argument, nullptr, 'x'},     {"bande", required_argument, nullptr, 'b'},
        {"sortie", required_argument, nullptr, 'o'},  {"exageration", required_argument, nullptr, 'v'},
        {"echelle", required_argument, nullptr, 'k'}, {"historique", no_argument, nullptr, 'H'},
        {"help", no_argument, nullptr, 'h'},          {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // a fresh scan, even when called more than once
    opterr = 0;  // the messages are in French
    for (int opt; (opt = getopt_long(argc, argv, ":o:", options, nullptr)) != -1;)
        if (int r = lire_option(opt, optarg ? optarg : "", argv, o); r != continuer) return r;
    if (o.c.epsg != 0 && !o.c.origine)
        return erreur_usage(
            "--epsg demande --origin : sans origine, les coordonnées sont celles du carroyage.");
    if (o.c.azimut_donne && !o.c.origine && o.format != format_sortie::svg)
        return erreur_usage(
            "--azimuth demande --origin : sans origine, les coordonnées sont celles du "
            "carroyage.");
    if ((o.coupe.axe_nord || o.bande) && o.format != format_sortie::coupe)
        return erreur_usage("--axe et --bande sont des options de la coupe (--format=coupe).");
    if (o.echelle != 0 && o.format != format_sortie::svg)
        return erreur_usage("--echelle est une option du plan (--format=svg).");
    if (o.historique && o.format != format_sortie::geojson && o.format != format_sortie::csv &&
        o.format != format_sortie::tableur)
        return erreur_usage(
            "--historique donne chaque ligne du journal, en geojson, csv ou tableur ; le plan, la coupe et "
            "qrd montrent chaque objet tel qu'il est maintenant.");
    if (o.coupe.exageration != 1 && o.format != format_sortie::coupe)
        return erreur_usage("--exageration est une option de la coupe (--format=coupe).");
    if (o.bande) {
        if (const std::string refus = lire_bande(*o.bande, o.coupe); !refus.empty())
            return erreur_usage(refus);
    }
    o.chemins.assign(argv + optind, argv + argc);
    if (o.chemins.empty()) o.chemins.push_back("ESSAI.CSV");
    return nommer_postes(o);
}

// A file read once through before its export: which of its lines are not UTF-8.
codage_lignes classer_journal(const journal_ouvert& j) {
    classeur_codage c;
    std::string tampon(1 << 16, '\0');
    for (std::uint64_t pos = 0; pos < j.taille;) {
        std::size_t lu = 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(tampon.size(), j.taille - pos));
        if (systeme::lire_a(j.f, tampon.data(), n, pos, lu) != 0 || lu == 0) break;
        c.ajouter(std::string_view(tampon).substr(0, lu));
        pos += lu;
    }
    return c.fin();
}

// A journal saved by a spreadsheet in Windows-1252 is said once; one that
// mixes both is told line by line. True when it is read wholly as Windows-1252.
bool annoncer_codage(const journal_ouvert& jo, const std::string& nom, lecteur_journal& l) {
    if (!jo.borne) return false;  // read as it comes: each line tells its own
    const codage_lignes c = classer_journal(jo);
    if (c.windows_1252 == 0) return false;
    if (c.utf8 == 0) {
        l.tout_en_windows_1252();
        signaler(
            "zelmorin export : « %s » n'est pas en UTF-8 : lu en Windows-1252 (enregistré par un "
            "tableur ?).\n",
            nom.c_str());
        return true;
    }
    signaler(
        "zelmorin export : « %s » mêle deux codages (lignes en UTF-8 : %zu, en Windows-1252 : %zu) : "
        "chaque ligne lue en Windows-1252 est signalée.\n",
        nom.c_str(), c.utf8, c.windows_1252);
    return false;
}

// A journal a spreadsheet saved in its own dialect is read all the same,
// and said once.
void annoncer_tableur(const std::string& nom, const entete_lue& e) {
    if (e.propre()) return;
    std::string dit;
    for (const std::string& d : ce_qu_a_fait_le_tableur({e, false})) dit += (dit.empty() ? "" : ", ") + d;
    signaler("zelmorin export : « %s » a été enregistré par un tableur (%s) : lu tel quel.\n", nom.c_str(),
             dit.c_str());
}

// A journal being read: its file, its name as the messages show it, its reader.
struct journal_a_lire {
    journal_ouvert jo;
    std::string nom;
    std::unique_ptr<lecteur_journal> lecteur;
    bool ouvert = false;
    bool premiere = true;  // a writer may read it again: its warnings, the first time only
    bool windows_1252 = false;
    std::size_t colonnes = 0;  // its header form
    std::size_t ignorees = 0;  // damaged lines left out
    std::size_t lues = 0;      // finds read, with a place or not, in the section or not
    void fermer() {
        if (ouvert) systeme::fermer(jo.f);
        ouvert = false;
    }
    ~journal_a_lire() { fermer(); }
};

void nouveau_lecteur(journal_a_lire& j) {
    j.lecteur = std::make_unique<lecteur_journal>(
        [&j](char* t, std::size_t n) { return lire_morceau(j.jo, t, n); },
        [&j](const avertissement& a) {
            if (j.premiere && a.ignoree) ++j.ignorees;
            if (j.premiere)
                signaler("zelmorin export : « %s », ligne %zu%s : %s.\n", j.nom.c_str(), a.ligne,
                         a.ignoree ? " ignorée" : "", a.raison.c_str());
        });
}

// The journal again from its start, up to where the first reading ended.
bool relire(journal_a_lire& j) {
    j.premiere = false;
    j.jo.position = 0;
    nouveau_lecteur(j);
    if (j.lecteur->entete() == 0) {
        signaler("zelmorin export : le journal « %s » a changé pendant l'export.\n", j.nom.c_str());
        return false;
    }
    if (j.windows_1252) j.lecteur->tout_en_windows_1252();
    return true;
}

// Opens the journal and reads its header; false when there is nothing to
// read in it, having said why.
bool ouvrir_lecteur(const char* chemin, journal_a_lire& j) {
    j.nom = affichable(chemin);
    if (int err = ouvrir_journal(chemin, j.jo); err != 0) {
        signaler("zelmorin export : impossible de lire le journal « %s » : %s.\n", j.nom.c_str(),
                 raison_systeme(err));
        return false;
    }
    j.ouvert = true;
    nouveau_lecteur(j);
    lecteur_journal& l = *j.lecteur;
    if ((j.colonnes = l.entete()) != 0) {
        annoncer_tableur(j.nom, l.dialecte());
        j.windows_1252 = annoncer_codage(j.jo, j.nom, l);
        return true;
    }
    if (l.erreur() != 0)
        signaler("zelmorin export : impossible de lire le journal « %s » : %s.\n", j.nom.c_str(),
                 raison_systeme(l.erreur()));
    else
        signaler(l.vide() ? "zelmorin export : le journal « %s » est vide.\n"
                          : "zelmorin export : « %s » n'est pas un journal des objets : sa "
                            "première ligne n'est pas l'en-tête horodatage,carre,numero,...\n",
                 j.nom.c_str());
    return false;
}

std::unique_ptr<ecrivain> creer_ecrivain(const options_export& o) {
    switch (o.format) {
    case format_sortie::csv:
        return ecrivain_csv(o.c, o.stations[0]);
    case format_sortie::tableur:
        return ecrivain_tableur(o.c, o.stations[0]);
    case format_sortie::qrd:
        return ecrivain_qrd();
    case format_sortie::svg:
        // Several journals' names would run under the north arrow: the
        // stations under the title name them.
        return ecrivain_svg(
            o.c, o.stations[0],
            o.chemins.size() > 1 ? std::to_string(o.chemins.size()) + " journaux" : o.chemins[0], o.echelle);
    case format_sortie::coupe:
        return ecrivain_coupe(
            o.c, o.stations[0],
            o.chemins.size() > 1 ? std::to_string(o.chemins.size()) + " journaux" : o.chemins[0], o.coupe);
    default:
        return ecrivain_geojson(o.c, o.stations[0]);
    }
}

// Where the export goes, written a few pages at a time; a failure is said
// once. Standard output, or --sortie's file: that one is written under a
// name of its own beside it and renamed into place once whole, so that its
// name never holds half an export and a failed one leaves the older file.
struct sortie_export {
    std::string tampon;
    bool ecrit = true;
    std::string nom, provisoire;  // --sortie's, and the file being written
    systeme::fichier f;

    // The file beside `nom`, created; false, having said why.
    bool ouvrir(const std::string& sortie) {
        nom = sortie;
        for (int essai = 0;; ++essai) {
            unsigned char hasard[4] = {};
            (void)systeme::octets_aleatoires(hasard, sizeof hasard);
            char suffixe[16];
            std::snprintf(suffixe, sizeof suffixe, ".%02x%02x%02x%02x~", hasard[0], hasard[1], hasard[2],
                          hasard[3]);
            provisoire = nom + suffixe;
            bool cree = false;
            const int err = systeme::ouvrir(provisoire.c_str(), systeme::ouverture::nouveau, f, cree);
            if (err == 0) return true;
            provisoire.clear();
            if (err != EEXIST || essai == 10) {
                signaler("zelmorin export : impossible d'écrire « %s » : %s.\n", affichable(nom).c_str(),
                         raison_systeme(err));
                return ecrit = false;
            }
        }
    }
    void vider() {
        if (ecrit && !tampon.empty()) ecrire(tampon);
        tampon.clear();
    }
    bool finir() {
        vider();
        if (!ecrit) return false;
        if (provisoire.empty()) {
            errno = 0;
            if (std::fflush(stdout) != 0) echec(errno != 0 ? errno : EIO);
            return ecrit;
        }
        int err = systeme::synchroniser(f);
        systeme::fermer(f);
        if (err == 0) err = systeme::renommer(provisoire.c_str(), nom.c_str());
        if (err != 0) {
            echec(err);
            return false;
        }
        provisoire.clear();
        (void)synchroniser_repertoire(nom.c_str());
        return true;
    }
    ~sortie_export() {
        if (provisoire.empty()) return;
        systeme::fermer(f);
        (void)systeme::supprimer(provisoire.c_str());
    }

private:
    void ecrire(std::string_view t) {
        // On a console as characters, elsewhere as the bytes they are.
        if (provisoire.empty()) {
            if (const int err = systeme::ecrire_texte(stdout, t); err != 0) echec(err);
            return;
        }
        if (const int err = ajouter_tout(appels_systeme, f, t.data(), t.size()); err != 0) echec(err);
    }
    void echec(int err) {
        if (nom.empty())
            signaler("zelmorin export : impossible d'écrire la sortie : %s.\n", raison_systeme(err));
        else
            signaler("zelmorin export : impossible d'écrire « %s » : %s ; rien n'y est changé.\n",
                     affichable(nom).c_str(), raison_systeme(err));
        ecrit = false;
    }
};

// No export passes a control character raw (a hand-made journal's NUL or
// lone CR): each is written U+FFFD, and said the first time.
void sans_controles(objet_lu& o, const journal_a_lire& j) {
    std::string colonnes;
    for (std::size_t i = 0; i < nombre_colonnes; ++i)
        if (remplacer_controles(o.champs[i]))
            colonnes += (colonnes.empty() ? "« " : ", « ") + std::string(colonnes_journal[i]) + " »";
    if (!colonnes.empty() && j.premiere)
        signaler("zelmorin export : « %s », ligne %zu : caractère de contrôle dans %s, écrit « \uFFFD ».\n",
                 j.nom.c_str(), o.ligne, colonnes.c_str());
}

// A reading of every journal, each line to `f`; false when one cannot be
// read on (said).
template <typename F>
bool parcourir(std::vector<std::unique_ptr<journal_a_lire>>& js, F f) {
    for (std::size_t i = 0; i < js.size(); ++i) {
        journal_a_lire& j = *js[i];
        objet_lu o;
        while (j.lecteur->suivant(o)) f(o, j, i);
        if (j.lecteur->erreur() != 0) {
            signaler("zelmorin export : impossible de lire la suite du journal « %s » : %s.\n", j.nom.c_str(),
                     raison_systeme(j.lecteur->erreur()));
            return false;
        }
    }
    return true;
}

void dire_fusion(const fusion& f, const std::vector<std::unique_ptr<journal_a_lire>>& js) {
    signaler(f.mesures
                 ? "zelmorin export : « %s », ligne %zu sans mesures (ajoutée d'après ESSAI.QRD) fondue "
                   "dans la ligne %zu, qui a ses mesures : %s n° %d compte pour un objet.\n"
                 : "zelmorin export : « %s », ligne %zu sans mesures fondue dans la ligne %zu, sans "
                   "mesures elle aussi : %s n° %d compte pour un objet.\n",
             js[f.journal]->nom.c_str(), f.ligne, f.gardee, f.carre.c_str(), f.numero);
}

// "« ESSAI.CSV », lignes 2 et 3 fondues dans la ligne 4": the lines merged
// by journal, the first few named, then how many more; the journal of the
// kept line named again when it is another's.
std::string lignes_fondues(const repetition& r, const std::vector<std::unique_ptr<journal_a_lire>>& js) {
    const std::size_t nommees = std::min(r.nombre, repetition::nommees_max);
    std::string dit;
    for (std::size_t k = 0; k < nommees; ++k) {
        const lieu_ligne& l = r.fondues[k];
        const bool meme = k > 0 && r.fondues[k - 1].journal == l.journal;
        const bool suite = k + 1 < nommees && r.fondues[k + 1].journal == l.journal;
        if (!meme)
            dit +=
                std::string(k ? ", " : "") + "« " + js[l.journal]->nom + " », ligne" + (suite ? "s " : " ");
        else
            dit += k + 1 == nommees && r.nombre == nommees ? " et " : ", ";
        dit += std::to_string(l.ligne);
    }
    if (r.nombre > nommees) dit += " et " + compte(r.nombre - nommees, "autre", "autres");
    dit += r.nombre > 1 ? " fondues dans " : " fondue dans ";
    if (r.gardee.journal == r.fondues[nommees - 1].journal)
        dit += "la ligne ";
    else
        dit += "« " + js[r.gardee.journal]->nom + " », ligne ";
    return dit + std::to_string(r.gardee.ligne);
}

// One find's line written more than once under its id: said for the first
// few finds, then how many more, so that a journal of many stays short.
struct dire_repetitions {
    static constexpr std::size_t dites_max = 10;
    const std::vector<std::unique_ptr<journal_a_lire>>& js;
    std::size_t n = 0;
    void operator()(const repetition& r) {
        if (n++ >= dites_max) return;
        const std::string objet = r.etiquette ? r.carre + " n° " + std::to_string(r.numero) : "l'id " + r.id;
        bool journaux = false;
        for (std::size_t k = 0; k < std::min(r.nombre, repetition::nommees_max); ++k)
            journaux |= r.fondues[k].journal != r.gardee.journal;
        signaler("zelmorin export : %s, de même id (%s) : %s compte pour un objet.\n",
                 lignes_fondues(r, js).c_str(),
                 journaux       ? "un objet lu dans plusieurs journaux"
                 : r.nombre > 1 ? "une ligne écrite plusieurs fois"
                                : "une ligne écrite deux fois",
                 affichable(objet).c_str());
    }
    void fin() const {
        if (n > dites_max)
            signaler(
                "zelmorin export : ... et %s dont une ligne est écrite plusieurs fois sous son id, "
                "chacun compté pour un objet.\n",
                compte(n - dites_max, "autre objet", "autres objets").c_str());
    }
};

// The readings before the writer's: each line to the register, then, when
// an id has several lines or there are catch-up lines, every line again
// to find those lines; the merges said.
bool indexer(std::vector<std::unique_ptr<journal_a_lire>>& js, registre_objets& r) {
    if (!parcourir(js, [&](objet_lu& o, journal_a_lire& j, std::size_t i) {
            ++j.lues;
            sans_controles(o, j);
            r.ajouter(o, i);
        }))
        return false;
    if (r.a_revoir()) {
        for (auto& j : js)
            if (!relire(*j)) return false;
        if (!parcourir(js, [&](objet_lu& o, journal_a_lire&, std::size_t i) { r.voir(o, i); })) return false;
    }
    dire_repetitions repetees{js};
    r.decider([&](const fusion& f) { dire_fusion(f, js); }, std::ref(repetees));
    repetees.fin();
    if (r.deborde())
        signaler(
            "zelmorin export : plus de 65536 lignes sans mesures : les suivantes sont exportées comme des "
            "objets.\n");
    return true;
}

// Whether the line goes to the writer: by default each find once, as its
// latest line gives it, withdrawn finds left out; with --historique every
// line, each saying whether it is its find as it now stands.
bool a_ecrire(const options_export& oe, const decision_ligne& d, objet_lu& o) {
    if (oe.historique) {
        o.actuel = d.sort == sort_ligne::actuel;
        return true;
    }
    // The record file's format keeps its order: each find at its first
    // line, with the X and Y it now has.
    if (oe.format == format_sortie::qrd) {
        if (d.sort == sort_ligne::fondu || !d.premiere || d.retire) return false;
        o.champs[col_x] = std::to_string(d.x);
        o.champs[col_y] = std::to_string(d.y);
        return true;
    }
    return d.sort == sort_ligne::actuel && !d.retire;
}

// Every find of the journal to the writer, and its label to the register
// when there is one; how many finds the writer was given. `dire`: the
// first of the writer's readings, which says what it leaves out.
std::size_t lire_objets(journal_a_lire& j, const options_export& oe, ecrivain& e, sortie_export& s,
                        registre_objets& r, registre_etiquettes* etiquettes, std::size_t journal, bool dire) {
    const format_sortie format = oe.format;
    std::size_t objets = 0;
    objet_lu o;
    while (s.ecrit && j.lecteur->suivant(o)) {
        sans_controles(o, j);
        const decision_ligne d = r.decision(o, journal);
        // A withdrawn find still holds its label: its number is never given again.
        if (etiquettes && d.sort == sort_ligne::actuel) etiquettes->ajouter(o, journal);
        if (!a_ecrire(oe, d, o)) continue;
        if (!o.place && format != format_sortie::csv && format != format_sortie::tableur &&
            format != format_sortie::qrd) {
            if (dire)
                signaler(
                    "zelmorin export : « %s », ligne %zu ignorée : %s %s n'a pas de mesures (ligne "
                    "ajoutée d'après ESSAI.QRD), donc pas de coordonnées.\n",
                    j.nom.c_str(), o.ligne, affichable(o.champs[col_carre]).c_str(),
                    affichable(o.champs[col_numero]).c_str());
            continue;
        }
        // The section draws the finds with a depth in its band, and says
        // once at the end when there are none.
        if (format == format_sortie::coupe && !dans_la_coupe(oe.coupe, o)) continue;
        e.objet(o, s.tampon);
        ++objets;
        if (s.tampon.size() >= (1 << 16)) s.vider();
    }
    return objets;
}

// A GIS takes coordinates without a crs for longitude and latitude.
void rappeler_crs(const options_export& o) {
    if (o.format != format_sortie::geojson || (o.c.origine && o.c.epsg != 0)) return;
    signaler("%s", o.c.origine ? "zelmorin export : sans --epsg, le GeoJSON ne nomme pas le système de ses "
                                 "coordonnées : un SIG les prendra pour des longitudes et latitudes.\n"
                               : "zelmorin export : ces coordonnées sont des mètres du carroyage, nulle part "
                                 "sur la Terre ; --origin et --epsg les placent dans le monde.\n");
}

// Every label two different finds hold, said with where they are (the
// first hundred: past that, how many), and given to the writer, whose plan
// marks them.
void dire_doublons(const options_export& o, registre_etiquettes& r, ecrivain& e) {
    constexpr std::size_t dits_max = 100, lieux_max = 10;
    std::size_t copies = 0, dits = 0;
    const std::size_t n = r.doublons(
        [&](const etiquette_double& x) {
            e.doublon(x.carre, x.numero);
            if (dits++ >= dits_max) return;
            std::string ou;
            for (std::size_t k = 0; k < x.objets.size() && k < lieux_max; ++k)
                ou += std::string(k ? ", " : "") + "« " + affichable(o.chemins[x.objets[k].journal]) +
                      " » ligne " + std::to_string(x.objets[k].ligne) + " (" +
                      affichable(o.stations[x.objets[k].journal]) + ")";
            if (x.objets.size() > lieux_max)
                ou += " et " + compte(x.objets.size() - lieux_max, "autre", "autres");
            signaler("zelmorin export : %s n° %d est à plusieurs objets : %s.\n", x.carre.c_str(), x.numero,
                     ou.c_str());
        },
        copies);
    if (n > dits_max)
        signaler("zelmorin export : ... et %s.\n",
                 compte(n - dits_max, "autre étiquette", "autres étiquettes").c_str());
    if (n != 0)
        signaler(
            "zelmorin export : %zu étiquette%s à plusieurs objets%s ; pour l'éviter, donnez à chaque poste "
            "ses numéros (zelmorin --first-number=N) ou travaillez dans un seul dossier.\n",
            n, n > 1 ? "s" : "", o.format == format_sortie::svg ? ", leurs objets cerclés sur le plan" : "");
    if (copies != 0)
        signaler("zelmorin export : %zu objet%s lu%s plus d'une fois (même id), exporté%s autant de fois.\n",
                 copies, copies > 1 ? "s" : "", copies > 1 ? "s" : "", copies > 1 ? "s" : "");
}

// Every journal opened and its header read before anything is written, so
// that one missing journal never makes a partial export look whole.
bool ouvrir_journaux(const options_export& o, std::vector<std::unique_ptr<journal_a_lire>>& js) {
    for (const char* chemin : o.chemins) {
        js.push_back(std::make_unique<journal_a_lire>());
        if (!ouvrir_lecteur(chemin, *js.back())) return false;
    }
    return true;
}

// One reading of every journal, in order, each under its station, adding
// to `objets` how many finds the writer was given. False once a journal
// cannot be read on (said) or the output cannot be written.
bool lire_les_journaux(const options_export& o, std::vector<std::unique_ptr<journal_a_lire>>& js, ecrivain& e,
                       sortie_export& s, registre_objets& ro, registre_etiquettes* r, bool dire,
                       std::size_t& objets) {
    for (std::size_t i = 0; i < js.size() && s.ecrit; ++i) {
        journal_a_lire& j = *js[i];
        e.changer_station(o.stations[i]);
        objets += lire_objets(j, o, e, s, ro, r, i, dire);
        if (s.ecrit && j.lecteur->erreur() != 0) {
            signaler("zelmorin export : impossible de lire la suite du journal « %s » : %s.\n", j.nom.c_str(),
                     raison_systeme(j.lecteur->erreur()));
            return false;
        }
    }
    return s.ecrit;
}

// Why nothing is written when the journals gave the writer no find.
void dire_aucun_objet(const options_export& o, const std::vector<std::unique_ptr<journal_a_lire>>& js) {
    if (o.format == format_sortie::coupe)
        signaler(o.coupe.bande ? "zelmorin export : aucun objet de « %s » n'a de profondeur dans la bande "
                                 "--bande=%s : pas de coupe.\n"
                               : "zelmorin export : aucun objet de « %s » n'a de profondeur : pas de coupe "
                                 "(la profondeur se mesure quand F4 le dit).\n",
                 js.size() > 1 ? "ces journaux" : js[0]->nom.c_str(),
                 affichable(o.bande.value_or("")).c_str());
    else
        signaler(js.size() > 1
                     ? "zelmorin export : aucun objet lisible dans ces journaux, rien n'est écrit.\n"
                     : "zelmorin export : aucun objet lisible dans « %s », rien n'est écrit.\n",
                 js[0]->nom.c_str());
}

// An empty day, the first morning: journals with nothing but their header.
// A table or a GeoJSON is written with no find, so that what loads it each
// evening loads nothing; a drawing, its page saying so, when the journals
// hold no find at all.
bool jour_vide(const options_export& o, const std::vector<std::unique_ptr<journal_a_lire>>& js) {
    const bool dessin = o.format == format_sortie::svg || o.format == format_sortie::coupe;
    return std::all_of(js.begin(), js.end(),
                       [dessin](const auto& j) { return j->ignorees == 0 && (!dessin || j->lues == 0); });
}

void dire_jour_vide(const options_export& o, const std::vector<std::unique_ptr<journal_a_lire>>& js) {
    signaler("zelmorin export : aucun objet dans %s%s%s : %s.\n", js.size() > 1 ? "ces journaux" : "« ",
             js.size() > 1 ? "" : js[0]->nom.c_str(), js.size() > 1 ? "" : " »",
             o.format == format_sortie::geojson ? "le GeoJSON est écrit sans objet"
             : o.format == format_sortie::qrd   ? "la sortie est vide"
             : o.format == format_sortie::svg || o.format == format_sortie::coupe
                 ? "la page le dit"
                 : "le tableau est écrit avec ses seuls en-têtes");
}

// The file --sortie names must not be one of the journals it is made from.
bool sortie_hors_des_journaux(const options_export& o,
                              const std::vector<std::unique_ptr<journal_a_lire>>& js) {
    systeme::etat_fichier e, ej;
    if (systeme::etat_nom(o.sortie->c_str(), e) != 0) return true;
    for (const auto& j : js)
        if (systeme::etat(j->jo.f, ej) == 0 && ej.id == e.id) {
            signaler("zelmorin export : --sortie=%s est le journal lu : rien n'est écrit.\n",
                     affichable(*o.sortie).c_str());
            return false;
        }
    return true;
}

int exporter(const options_export& o) {
    std::vector<std::unique_ptr<journal_a_lire>> js;
    if (!ouvrir_journaux(o, js)) return 1;
    sortie_export s;
    if (o.sortie && (!sortie_hors_des_journaux(o, js) || !s.ouvrir(*o.sortie))) return 1;
    std::unique_ptr<ecrivain> e = creer_ecrivain(o);
    std::size_t colonnes = 0;
    for (const auto& j : js) colonnes = std::max(colonnes, j->colonnes);
    e->colonnes_des_journaux(colonnes);
    e->vider = [&s] { s.vider(); };
    // Several stations may give one label twice: their labels are compared.
    registre_etiquettes etiquettes;
    registre_etiquettes* r = js.size() > 1 ? &etiquettes : nullptr;
    registre_objets ro;
    if (!indexer(js, ro)) return 1;
    if (o.historique) e->historique();
    e->objets_retires(o.historique ? 0 : ro.retires());
    std::size_t objets = 0;
    // A writer may want every find again, from the first (the plan does).
    for (bool premiere = true;; premiere = false) {
        for (auto& j : js)
            if (!relire(*j)) return 1;
        ro.recommencer();
        std::size_t n = 0;
        if (!lire_les_journaux(o, js, *e, s, ro, premiere ? r : nullptr, premiere, n)) return 1;
        if (premiere) objets = n;
        if (objets == 0) {
            // Finds all withdrawn leave an output as empty as the first morning's.
            if (!jour_vide(o, js) && ro.retires() == 0) {
                dire_aucun_objet(o, js);
                return 1;
            }
            dire_jour_vide(o, js);
            break;
        }
        if (premiere && r) dire_doublons(o, etiquettes, *e);
        if (!e->encore(s.tampon)) break;
    }
    for (auto& j : js) j->fermer();
    e->fin(s.tampon);
    if (!s.finir()) return 1;
    if (const std::string b = e->bilan(); !b.empty()) signaler("zelmorin export : %s\n", b.c_str());
    if (!o.historique && ro.retires() != 0)
        signaler("zelmorin export : %s (F5) laissé%s de côté%s.\n",
                 compte(ro.retires(), "objet retiré", "objets retirés").c_str(), ro.retires() > 1 ? "s" : "",
                 o.format == format_sortie::geojson || o.format == format_sortie::csv ||
                         o.format == format_sortie::tableur
                     ? " ; --historique donne chaque ligne du journal"
                     : "");
    if (objets != 0) rappeler_crs(o);
    return 0;
}

}  // namespace

int commande_export(int argc, char** argv) {
    // The writers put CR LF themselves.
    (void)systeme::sortie_en_octets(stdout);
    options_export o;
    if (int r = lire_options(argc, argv, o); r != continuer) return r;
    return exporter(o);
}
