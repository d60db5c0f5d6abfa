// What the tests of the files share.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "survey/survey.h"
#include "systeme/systeme.h"

// An editor saving its copy over a file: renamed over the name, or, where
// the system refuses to replace a file another program holds open
// (Windows), the file moved aside first, which the sharing allows.
inline void remplacer(const std::string& copie, const std::string& nom) {
    std::error_code ec;
    std::filesystem::rename(copie, nom, ec);
    if (!ec) return;
    std::filesystem::rename(nom, nom + ".bak", ec);
    std::filesystem::rename(copie, nom);
}

// A new directory in the system's temporary one, empty when none could be made.
inline std::string dossier_temporaire(const char* prefixe) {
    unsigned char octets[8];
    if (systeme::octets_aleatoires(octets, sizeof octets) != 0) return {};
    std::string nom = prefixe;
    for (unsigned char o : octets) nom += static_cast<char>('a' + o % 26);
    const std::filesystem::path p = std::filesystem::temp_directory_path() / nom;
    std::error_code ec;
    return std::filesystem::create_directory(p, ec) ? p.generic_string() : std::string();
}

// A file deleted while open, as Windows does it: the name stays until the
// last handle is closed, and the file says it is marked for deletion. Wine
// keeps the name but never sets the mark, so the seam's query is given a
// stand-in that reports it once, the next time it is asked about that file
// (the check before the next find, or at quit), for as long as this object
// lives.
class suppression_marquee {
public:
    explicit suppression_marquee(const std::string& nom) : avant_(systeme::supprime_pendant_ouverture) {
        systeme::etat_fichier e;
        a_dire_ = systeme::etat_nom(nom.c_str(), e) == 0;
        id_ = e.id;
        systeme::supprime_pendant_ouverture = [](const systeme::fichier& f) {
            systeme::etat_fichier e;
            if (!a_dire_ || systeme::etat(f, e) != 0 || !(e.id == id_)) return false;
            a_dire_ = false;
            return true;
        };
        std::filesystem::remove(nom);
    }
    ~suppression_marquee() { systeme::supprime_pendant_ouverture = avant_; }
    suppression_marquee(const suppression_marquee&) = delete;
    suppression_marquee& operator=(const suppression_marquee&) = delete;

private:
    bool (*avant_)(const systeme::fichier&);
    static inline bool a_dire_ = false;
    static inline systeme::identite id_;
};

#ifndef _WIN32
// While it lives, the process has one file descriptor left free: enough to
// open one file, not two. `pret` is false when the limit could not be set.
class un_descripteur_libre {
public:
    un_descripteur_libre() {
        const int libre = dup(0);
        if (libre < 0) return;
        close(libre);
        if (getrlimit(RLIMIT_NOFILE, &avant_) != 0) return;
        rlimit serre = avant_;
        serre.rlim_cur = static_cast<rlim_t>(libre) + 1;
        pret = setrlimit(RLIMIT_NOFILE, &serre) == 0;
    }
    ~un_descripteur_libre() {
        if (pret) setrlimit(RLIMIT_NOFILE, &avant_);
    }
    un_descripteur_libre(const un_descripteur_libre&) = delete;
    un_descripteur_libre& operator=(const un_descripteur_libre&) = delete;
    bool pret = false;

private:
    rlimit avant_{};
};
#endif
