// The command line: help, version and the season's directory.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loop/demarrage.h"
#include "loop/loop.h"
#include "screen/screen.h"
#include "survey/survey.h"
#include "systeme/systeme.h"

#ifndef ZELMORIN_VERSION
// Used when the build defines no version of its own; --version compares it with the program's
// title version.
#define ZELMORIN_VERSION "2.00"
#endif

// Heads the help and also follows a refusal. It ends without a newline, so both users add their
// own before the next text.
const char ligne_usage[] =
    "Usage : zelmorin [-C DOSSIER] [--first-number=N] [--help] [--version]\n"
    "        zelmorin [-C DOSSIER] export [OPTION]... [JOURNAL]...";

namespace {

// Above every character code, so it cannot be taken for a short option's letter in getopt_long's
// result or in optopt.
constexpr int opt_premier_numero = 256;  // long only

// getopt_long is given no length: the all-zero last entry is what ends the table.
const option options_longues[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"first-number", required_argument, nullptr, opt_premier_numero},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// "2.00" and "2.0" are the same version: numbers between the dots, trailing
// zeros left out.
std::vector<long> composantes(const std::string& version) {
    // "2.00" gives {2, 0}, cut to {2}, as does "2.0"; "2.0.1" keeps its inner zero and stays {2,
    // 0, 1}.
    std::vector<long> v;
    const char* p = version.c_str();
    while (*p) {
        char* fin = nullptr;
        v.push_back(std::strtol(p, &fin, 10));
        // An empty part ("2..1") or a suffix ("2.1-rc") ends here, with a list that differs from
        // that of a plain version such as "2.00".
        if (fin == p || (*fin != '.' && *fin != '\0')) return {-1};  // not a plain dotted number
        // Steps over a dot, but stays on the final null so that the loop ends inside the string.
        p = *fin ? fin + 1 : fin;
    }
    while (!v.empty() && v.back() == 0) v.pop_back();
    return v;
}

// --first-number's value, read whole: digits only, from 1 to 32767.
// Returns the French reason it is refused, empty when it is taken.
std::string lire_premier_numero(const char* texte, std::int16_t& numero) {
    const std::string v = texte;
    const std::string debut = "l'option « --first-number » ";
    if (v.empty()) return debut + "demande un numéro (un entier de 1 à 32767)";
    // Refuses signs and spaces too, which strtol would accept. The inner test only picks the
    // message: "12,5" is told that the number must be whole, "12a" gets the general wording.
    if (v.find_first_not_of("0123456789") != std::string::npos) {
        if (v.find_first_of(",.") != std::string::npos &&
            v.find_first_not_of("0123456789,.") == std::string::npos)
            return debut + "demande un numéro entier, sans virgule : « " + v + " »";
        return debut + "demande un numéro (un entier de 1 à 32767), pas « " + v + " »";
    }
    // Digits after the leading zeros: "0042" gives 4 - 2 = 2. For "000" the search finds nothing,
    // and min brings its npos down to 3, giving 0.
    const std::size_t chiffres = v.size() - std::min(v.find_first_not_of('0'), v.size());
    // Past five digits the value is out of range whatever it is, so strtol is skipped and a very
    // long number cannot overflow; "00000007" has one digit that counts and is read as 7.
    const long n = chiffres > 5 ? 100000 : std::strtol(v.c_str(), nullptr, 10);
    if (n < 1 || n > INT16_MAX) return debut + "va de 1 à 32767, pas « " + v + " »";
    // Reached only in range, so the cast loses nothing; on a refusal the caller's number is left
    // as it was.
    numero = static_cast<std::int16_t>(n);
    return {};
}

// The option as typed, up to its '=' if it has one.
std::string nom_option(const char* mot) {
    // "--help=x" gives "--help": the message names the option without its value.
    const char* egal = std::strchr(mot, '=');
    return egal ? std::string(mot, egal) : std::string(mot);
}

// Help and version go to standard output; a full disk or a closed pipe is
// said, never taken for success.
int ecrire(const std::string& texte) {
    // Returns the exit status, 0 or 1, which appliquer_options hands on as its own.
    const int err = systeme::ecrire_texte(stdout, texte);
    if (err == 0) return 0;
    (void)systeme::ecrire_texte(stderr,
                                std::string("zelmorin : impossible d'écrire sur la sortie standard : ") +
                                    raison_systeme(err) + ".\n");
    return 1;
}

// "/?" asks for the help, as it does of any Windows program.
bool aide_windows([[maybe_unused]] const char* mot) {
#ifdef _WIN32
    return std::strcmp(mot, "/?") == 0;
#else
    return false;
#endif
}

// Where the rest is told: the manual page, or beside zelmorin.exe its HTML.
#ifdef _WIN32
constexpr char option_aide[] = "  -h, --help, /?           afficher cette aide et quitter\n";
constexpr char reste_de_l_aide[] = "le reste dans zelmorin.html, à côté de\nzelmorin.exe.\n";
#else
constexpr char option_aide[] = "  -h, --help               afficher cette aide et quitter\n";
constexpr char reste_de_l_aide[] = "le reste par « man zelmorin ».\n";
#endif

// Why the option getopt_long just refused (`c` ':' for a missing value)
// cannot be taken.
std::string refus_option(int c, char* argv[]) {
    const char* mot = argv[optind - 1];
    // MinGW's getopt_long gives "--help=x" as a missing value, glibc's as unknown.
    if (optopt == 'h' || optopt == 'V') return "l'option « " + nom_option(mot) + " » ne prend pas de valeur";
    if (c == ':') {
        if (optopt == opt_premier_numero)
            return "l'option « --first-number » demande un numéro (un entier de 1 à 32767)";
        return std::string("l'option « ") + (std::strncmp(mot, "--", 2) == 0 ? mot : "-C") +
               " » demande un nom de dossier";
    }
    if (optopt == 0) return "option inconnue « " + nom_option(mot) + " »";
    return std::string("option inconnue « -") + static_cast<char>(optopt) + " »";
}

// What the words after the options ask: the export, the help, or nothing.
void apres_les_options(int argc, char* argv[], options_programme& o) {
    if (optind < argc && std::strcmp(argv[optind], "export") == 0) {
        // The export runs in the -C directories too, with options of its own.
        o.quoi = options_programme::exporter;
        o.commande = optind;
    } else if (optind < argc && aide_windows(argv[optind])) {
        o.quoi = options_programme::aide;
    } else if (optind < argc) {
        o.quoi = options_programme::refus;
        o.erreur = std::string("argument inattendu « ") + argv[optind] + " »";
    }
}

}  // namespace

options_programme lire_options(int argc, char* argv[]) {
    options_programme o;
    // Reset getopt; '+' stops at the first word that is not an option and
    // ':' reports a missing argument apart from an unknown option.
    optind = 0;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "+:C:hV", options_longues, nullptr)) != -1) {
        switch (c) {
        case 'C':
            o.dossiers.emplace_back(optarg);
            break;
        case opt_premier_numero:
            o.erreur = lire_premier_numero(optarg, o.premier_numero);
            if (!o.erreur.empty()) {
                o.quoi = options_programme::refus;
                return o;
            }
            break;
        case 'h':  // as soon as it is read, whatever follows
            o.quoi = options_programme::aide;
            return o;
        case 'V':
            o.quoi = options_programme::version;
            return o;
        default:
            o.quoi = options_programme::refus;
            o.erreur = refus_option(c, argv);
            return o;
        }
    }
    apres_les_options(argc, argv, o);
    return o;
}

std::string texte_aide() {
    return std::string(ligne_usage) +
           "\n"
           "Place chaque objet d'une fouille dans son carré à partir de deux mesures au\n"
           "ruban, et tient la liste des objets trouvés.\n"
           "\n"
           "  -C, --directory=DOSSIER  travailler dans DOSSIER (le dossier de la campagne)\n"
           "      --first-number=N     numéroter N (et non 1) le premier objet d'un carré\n"
           "                           qui n'en a pas : une plage de numéros par poste\n" +
           option_aide +
           "  -V, --version            afficher la version et quitter\n"
           "\n"
           "Les objets sont inscrits dans ESSAI.QRD, et leurs mesures dans le journal\n"
           "ESSAI.CSV, dans le dossier courant (ou DOSSIER). L'export du journal est\n"
           "décrit par « zelmorin export --help », " +
           reste_de_l_aide;
}

std::string texte_version(const std::string& version_construction) {
    std::string t = std::string("zelmorin ") + version_titre;
    // Compares the numbers, not the texts: a build version "2.0" adds nothing to a title "2.00",
    // while "2.0.1" is shown.
    if (composantes(version_construction) != composantes(version_titre))
        t += " (version de construction " + version_construction + ")";
    return t + "\n";
}

// `commande` and `premier_numero` are written only when -1 is returned; on any exit status they
// keep the caller's values.
int appliquer_options(int argc, char* argv[], int& commande, std::int16_t* premier_numero) {
    const options_programme o = lire_options(argc, argv);
    switch (o.quoi) {
    case options_programme::aide:
        return ecrire(texte_aide());
    case options_programme::version:
        return ecrire(texte_version(ZELMORIN_VERSION));
    case options_programme::refus:
        dire(stderr, o.erreur + ".");
        (void)systeme::ecrire_texte(stderr, std::string(ligne_usage) + "\nEssayez « zelmorin --help ».\n");
        return 2;
    case options_programme::lancer:
    case options_programme::exporter:
        break;
    }
    // Entered only once the whole line has been accepted, so a refusal changes no directory. Each
    // is relative to the one before: "-C a -C b" ends in a/b. A failure stops at that directory.
    for (const std::string& d : o.dossiers) {
        if (const int err = systeme::changer_dossier(d.c_str()); err != 0) {
            dire(stderr, "impossible d'entrer dans le dossier « " + d +
                             " » : " + (err == ENOENT ? "il n'existe pas" : raison_systeme(err)) + ".");
            return 1;
        }
    }
    commande = o.commande;
    if (premier_numero != nullptr) *premier_numero = o.premier_numero;
    return -1;
}
