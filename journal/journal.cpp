// The field journal: formatting a find's line, checking that ESSAI.CSV is a
// journal, and appending to it as the record file is appended to.

#include "journal/journal.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t longueur_entete = sizeof entete_journal - 1;

// Where the file system has no locks (some network mounts), the line is
// still appended in a single write.
int verrouiller(int fd, int op) {
    while (flock(fd, op) != 0) {
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
        if (errno != EINTR) return errno;
    }
    return 0;
}

ssize_t lire_a(int fd, char* dst, std::size_t n, off_t pos) {
    ssize_t lu;
    do {
        lu = pread(fd, dst, n, pos);
    } while (lu < 0 && errno == EINTR);
    return lu;
}

// 0 when the file is empty or its first line is the header (as a
// spreadsheet may have saved it again); journal_etranger when it is not; an
// errno value when it cannot be read.
int verifier_entete(int fd) {
    char debut[512];  // the longest header a spreadsheet writes fits
    const ssize_t lu = lire_a(fd, debut, sizeof debut, 0);
    if (lu < 0) return errno;
    if (lu == 0) return 0;
    const std::size_t k = static_cast<std::size_t>(lu);
    const void* lf = std::memchr(debut, '\n', k);
    std::size_t n;
    if (lf != nullptr) {
        n = static_cast<std::size_t>(static_cast<const char*>(lf) - debut);
    } else {
        // The whole first line must lie in what was read: a longer one is not the header.
        struct stat st;
        if (fstat(fd, &st) != 0) return errno;
        if (st.st_size > lu) return journal_etranger;
        n = k;
    }
    return colonnes_entete(std::string_view(debut, n)) == colonnes_sans_id ? 0 : journal_etranger;
}

// Closes the open file when the name no longer refers to it, so that the
// file now there is opened; 0, or the errno value of a name that cannot be
// looked at (the open file is then kept).
int suivre_le_nom(journal_terrain& j) {
    struct stat au_nom, ouvert;
    if (stat(j.nom, &au_nom) != 0) {
        if (errno != ENOENT) return errno;
    } else if (fstat(j.fd, &ouvert) != 0) {
        return errno;
    } else if (au_nom.st_dev == ouvert.st_dev && au_nom.st_ino == ouvert.st_ino) {
        return 0;
    }
    fermer_journal(j);
    j.changement = changement_fichier::remplace;
    return 0;
}

int ouvrir(journal_terrain& j) {
    if (j.nom == nullptr) return EINVAL;
    // Looked at before it is opened: opening a device can act on it. A
    // directory is a name that cannot be opened now, anything else not a
    // regular file is no journal.
    struct stat avant;
    if (stat(j.nom, &avant) == 0 && !S_ISREG(avant.st_mode)) {
        if (S_ISDIR(avant.st_mode)) return EISDIR;
        j.etranger = true;
        return journal_etranger;
    }
    // O_NONBLOCK: a FIFO put under that name since must not hold the
    // program; it is refused below like any file that is not a journal.
    constexpr int mode = O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = open(j.nom, mode | O_CREAT | O_EXCL, 0666);
    const bool cree = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open(j.nom, mode | O_CREAT, 0666);
    if (fd < 0) return errno;

    int err = 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = journal_etranger;
    } else if (fcntl(fd, F_SETFL, O_APPEND) != 0) {
        err = errno;
    } else if (cree) {
        err = synchroniser_repertoire(j.nom);
    } else {
        err = verifier_entete(fd);
    }
    if (err != 0) {
        close(fd);
        if (err == journal_etranger) j.etranger = true;
        return err;
    }
    j.fd = fd;
    if (cree && j.changement == changement_fichier::remplace) j.changement = changement_fichier::recree;
    return 0;
}

// Writes `texte` at the end under the exclusive lock, after the header when
// the file is empty and after a line end (or the LF of a lone CR) when its
// last line lacks one, then syncs. On failure (sync included) the file is
// cut back to its former size; when that fails too, journal_incertain.
int ecrire(const appels_fichier& a, int fd, const std::string& ligne) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    const off_t taille = st.st_size;
    std::string texte;
    if (taille == 0) {
        texte.assign(entete_journal, longueur_entete);
        texte += "\r\n";
    } else {
        const char* avant = fin_de_ligne_manquante(fd, taille);
        if (avant == nullptr) return errno;
        texte = avant;
    }
    texte += ligne;

    bool incertaine = false;
    const int err = ajouter_et_synchroniser(a, fd, texte.data(), texte.size(), taille, incertaine);
    // The line may be there: never say it is not.
    return incertaine ? journal_incertain : err;
}

}  // namespace

bool position_grille(const char* alphabet, char lettre, std::int16_t chiffre, const resultat_carre& r,
                     double& est, double& nord) {
    const int inter = position_lettre(alphabet, lettre);
    if (inter < 0) return false;
    est = inter + r.x;
    nord = r.premier_cas ? (chiffre - 1) + r.y : (chiffre - 1) - r.y;
    return true;
}

std::string horodatage_local(std::time_t t) {
    std::tm tm{};
    long decalage = 0;
    if (localtime_r(&t, &tm) != nullptr) {
        decalage = tm.tm_gmtoff;
    } else if (gmtime_r(&t, &tm) == nullptr) {
        tm = std::tm{};
    }
    const char signe = decalage < 0 ? '-' : '+';
    const long minutes = (decalage < 0 ? -decalage : decalage) / 60;
    char texte[64];
    std::snprintf(texte, sizeof texte, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, signe, minutes / 60,
                  minutes % 60);
    return texte;
}

std::string texte_mesure(double v) {
    char texte[32];
    const auto [fin, ec] = std::to_chars(texte, texte + sizeof texte, v);
    return ec == std::errc{} ? std::string(texte, fin) : std::string();
}

std::string texte_millimetres(double v) {
    char texte[400];  // the widest double in fixed notation holds 309 digits
    const auto [fin, ec] = std::to_chars(texte, texte + sizeof texte, v, std::chars_format::fixed, 3);
    if (ec != std::errc{}) return std::string();
    std::string s(texte, fin);
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string champ_csv(std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
    std::string s = "\"";
    for (char c : v) {
        if (c == '"') s += '"';
        s += c;
    }
    s += '"';
    return s;
}

std::size_t colonnes_entete(std::string_view l) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (l.substr(0, bom.size()) == bom) l.remove_prefix(bom.size());
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    std::size_t n = 0;
    std::size_t pos = 0;
    while (true) {
        if (n == colonnes_journal.size()) return 0;
        const std::string_view nom = colonnes_journal[n];
        const bool entre_guillemets = pos < l.size() && l[pos] == '"';
        const std::size_t debut = pos + entre_guillemets;
        if (l.substr(debut, nom.size()) != nom) return 0;
        pos = debut + nom.size();
        if (entre_guillemets) {
            if (pos >= l.size() || l[pos] != '"') return 0;
            ++pos;
        }
        ++n;
        if (pos == l.size()) break;
        if (l[pos++] != ',') return 0;
    }
    return n == colonnes_sans_id || n == colonnes_journal.size() ? n : 0;
}

namespace {

bool formule(std::string_view v) {
    const std::size_t k = v.find_first_not_of('\'');
    return k != std::string_view::npos && std::string_view("=+-@\t\r").find(v[k]) != std::string_view::npos;
}

}  // namespace

std::string champ_tableur(std::string_view v) {
    return formule(v) ? champ_csv("'" + std::string(v)) : champ_csv(v);
}

std::string texte_de_cellule(std::string_view champ) {
    if (!champ.empty() && champ.front() == '\'' && formule(champ)) champ.remove_prefix(1);
    return std::string(champ);
}

std::string ligne_journal(const objet_journal& o) {
    const std::string champs[] = {
        horodatage_local(o.horodatage), champ_csv(o.carre ? o.carre : ""), std::to_string(o.numero),
        std::to_string(o.xcarre),       std::to_string(o.ycarre),          champ_csv(o.designation),
        champ_csv(o.lettre_origine),    std::to_string(o.chiffre_origine), texte_mesure(o.point_depart),
        texte_mesure(o.point_fin),      texte_mesure(o.diagonale),         texte_mesure(o.branche),
        texte_millimetres(o.est),       texte_millimetres(o.nord),
    };
    std::string ligne = champs[0];
    for (std::size_t i = 1; i < std::size(champs); ++i) {
        ligne += ',';
        ligne += champs[i];
    }
    ligne += "\r\n";
    return ligne;
}

int ajout_journal(journal_terrain& j, const objet_journal& o) {
    j.changement = changement_fichier::aucun;
    if (j.etranger) return journal_etranger;
    if (j.fd >= 0) {
        if (const int err = suivre_le_nom(j)) return err;
    }
    if (j.fd < 0) {
        if (const int err = ouvrir(j)) return err;
    }
    const std::string ligne = ligne_journal(o);
    if (const int err = verrouiller(j.fd, LOCK_EX)) return err;
    const int err = ecrire(j.appels != nullptr ? *j.appels : appels_systeme, j.fd, ligne);
    (void)verrouiller(j.fd, LOCK_UN);
    return err;
}

void fermer_journal(journal_terrain& j) {
    if (j.fd >= 0) close(j.fd);
    j.fd = -1;
}
