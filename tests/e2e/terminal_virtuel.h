// A program run in a pseudo-terminal whose output feeds libvterm: the tests
// read back what a terminal would show (text, colours, cursor) and type keys
// as the bytes a terminal sends.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace e2e {

using namespace std::chrono_literals;

struct lancement {
    std::string programme;
    std::vector<std::string> arguments;
    std::string term = "xterm-256color";
    std::string locale = "C.UTF-8";      // as LC_ALL; empty: none
    std::vector<std::string> variables;  // more of the environment ("LANG=C"), after the rest
    int lignes = 25, colonnes = 80;
    std::string avant;            // shown on the main screen before the program starts
    bool entree_terminal = true;  // false: standard input is /dev/null
    std::string dossier;          // working directory, kept; empty: a fresh one, removed afterwards
    // Run as a shell runs a job: in a process group of its own, in the
    // foreground of the terminal, under a parent that stays in the session.
    // Only then do SIGTSTP, SIGTTIN and SIGTTOU stop it.
    bool comme_un_travail = false;
    // The terminal's file left non-blocking, as a program that crashed with
    // it so may leave it: a write the terminal cannot take at once fails.
    bool non_bloquant = false;
};

class terminal_virtuel {
public:
    // Starts the program in l.dossier, or in a fresh temporary directory
    // removed afterwards.
    explicit terminal_virtuel(const lancement& l);
    ~terminal_virtuel();
    terminal_virtuel(const terminal_virtuel&) = delete;
    terminal_virtuel& operator=(const terminal_virtuel&) = delete;

    // --- keys -------------------------------------------------------------------
    void envoyer(std::string_view octets);
    // The bytes an xterm sends for the key, as libvterm generates them.
    void touche(VTermKey k, VTermModifier m = VTERM_MOD_NONE);
    // Bytes another process writes to the same terminal (a wall message).
    void ecrire_etranger(std::string_view octets);

    // --- waiting: each returns false when the delay runs out -------------------
    bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai = 5s);
    bool attendre_texte(std::string_view texte, std::chrono::milliseconds delai = 5s);
    // Until the program has exited and all it wrote has been read.
    bool attendre_fin(std::chrono::milliseconds delai = 5s);
    // Reads whatever comes within `duree`.
    void laisser_venir(std::chrono::milliseconds duree);

    // --- the screen, columns and rows counted from 1 -----------------------------
    std::string ligne(int l) const;                  // the whole row, UTF-8, blanks kept
    std::string texte(int col, int l, int n) const;  // n cells from (col, l)
    bool contient(std::string_view texte) const;
    std::string tout() const;  // every row, for failure messages
    VTermScreenCell cellule(int col, int l) const;
    int encre(int col, int l) const;  // palette index; -1 default colour, -2 RGB
    int fond(int col, int l) const;
    bool curseur_visible() const { return curseur_visible_; }
    int forme_curseur() const { return forme_curseur_; }
    bool ecran_alterne() const { return ecran_alterne_; }
    int curseur_col() const;
    int curseur_ligne() const;

    // --- the program --------------------------------------------------------------
    std::size_t octets_recus() const { return recu_.size(); }
    // What the program wrote from byte `depuis` on, escaped, for failure messages.
    std::string octets_depuis(std::size_t depuis) const;
    void redimensionner(int lignes, int colonnes);
    void signaler(int sig);  // to the program itself
    bool arrete() const;     // stopped by a signal
    // The terminal's own settings (the pseudo-terminal's termios).
    bool reglages(termios& t) const;
    void raccrocher();  // closes the terminal, as when its window is closed
    bool termine() const { return fini_; }
    int statut() const { return statut_; }  // as waitpid gives it
    pid_t pid() const { return pid_programme_; }
    const std::string& dossier() const { return dossier_; }
    std::string lire_fichier(const std::string& nom) const;

private:
    void pomper(int delai_ms);
    void verifier_fin();
    static int sur_propriete(VTermProp p, VTermValue* v, void* moi);
    static void sur_sortie(const char* s, std::size_t n, void* moi);

    VTerm* vt_ = nullptr;
    VTermScreen* ecran_ = nullptr;
    int maitre_ = -1;
    pid_t pid_ = -1;            // the child waited for
    pid_t pid_programme_ = -1;  // the program: pid_, or the job under it
    bool fini_ = false, sortie_close_ = false;
    int statut_ = 0;
    std::string recu_;  // everything the program wrote
    bool curseur_visible_ = true, ecran_alterne_ = false;
    int forme_curseur_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    int lignes_, colonnes_;
    std::string dossier_;
    bool garder_dossier_ = false;
};

std::string en_utf8(char32_t u);

}  // namespace e2e
