// Inside the export room only: what its writers share.
#pragma once

#include <string>
#include <string_view>

// The name-based UUID (version 5, SHA-1) of `nom` in zelmorin's namespace.
std::string uuid_v5(std::string_view nom);
// The whole of `s` read as a finite number ("2.5", "-1e3"), whatever the locale.
bool nombre_fini(std::string_view s, double& v);
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool utf8_valide(std::string_view s);
// `s` for a message on the operator's terminal: control characters (C0, DEL
// and the UTF-8 C1 ones) shown as "?", so that no escape sequence reaches it.
std::string affichable(std::string_view s);
// `s` read as Windows-1252, in UTF-8.
std::string windows_1252_vers_utf8(std::string_view s);
