// What zelmorin asks of the operating system for the process itself: its
// command line, its standard streams and console, and its stop requests.
// Part of the seam that systeme.h opens; posix.cpp and windows.cpp answer it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace systeme {

// The command line in UTF-8: argv itself on POSIX; on Windows the words of
// the process's own wide command line, as argv arrives there in the ANSI
// code page, which cannot hold every name.
void arguments(int argc, char** argv, std::vector<std::string>& mots);

// Whether standard input and output are both a terminal (on Windows, a
// console).
bool entree_sortie_terminal();

// Whether the console is the program's own, made for it when Explorer or a
// shortcut started it and closed with its window when it ends: on Windows,
// no other program shares it; never on POSIX. Tests put a stand-in here.
extern bool (*console_a_soi)();

// Waits for a key pressed on the console of standard input; returns at once
// where standard input is not a console.
void attendre_une_touche();

// Whether the stream is a terminal (on Windows, a console), where a long
// message is wrapped for the reader.
bool flux_terminal(std::FILE* flux);

// What the process sets up before anything else: past a file size limit a
// write fails with EFBIG, which the program reports, rather than ending it.
void preparer_processus();

// Writes UTF-8 text on a standard stream, then flushes it: on a Windows
// console as the characters it means (the C runtime would take its bytes in
// the ANSI code page), anywhere else as its bytes.
int ecrire_texte(std::FILE* flux, std::string_view texte);

// Makes `flux` write its bytes as they are: on Windows the C runtime would
// otherwise turn each LF into CR LF, and a CR LF into CR CR LF.
int sortie_en_octets(std::FILE* flux);

// Stop requests: once they are listened to, SIGTERM, SIGHUP, SIGINT and
// SIGQUIT (on Windows Ctrl+C, Ctrl+Break, closing the console window,
// logging off and shutting down) no longer end the program but are kept,
// and arret_demande() gives the number of the last one: the POSIX signal
// number, so that the exit status is 128 + n on both (Ctrl+C 2, Ctrl+Break
// 21, a closed window 1, logging off or a shutdown 15). On Windows a closing waits,
// up to what the system allows, for the program to end by itself.
// reveil_arret() is what a wait may also watch to wake up on a request: a
// descriptor that becomes readable, or an event HANDLE that is set; -1
// before ecouter_arrets.
int ecouter_arrets();
void rendre_arrets();
int arret_demande();
void oublier_arret();
std::intptr_t reveil_arret();

}  // namespace systeme
