// What Windows itself reads of an exe's resources, as Explorer shows them:
// the version's texts and the sizes of the icon's images, each on a line of
// its own (UTF-8), and whether the 32-pixel image makes an icon.
//   ressources PROGRAMME.exe
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "texte_windows.h"

namespace {

#pragma pack(push, 2)
// Two-byte packing makes an entry 14 bytes long (4 + 4 + 4 + 2), as in the resource; default
// alignment would pad it to 16 and every entry after the first would be misread.
struct entree_groupe {
    BYTE largeur, hauteur, couleurs, reserve;
    WORD plans, bits;
    DWORD octets;
    WORD id;
};
struct groupe_icones {
    WORD reserve, type, nombre;
    // Declared with one element, but the resource holds as many as nombre says, one after another.
    entree_groupe entrees[1];
};
#pragma pack(pop)

// Returns 1 when the version block can't be read; a text missing from it is just not printed, and
// the result is still 0.
int versions(const wchar_t* exe) {
    DWORD poignee = 0;
    const DWORD n = GetFileVersionInfoSizeW(exe, &poignee);
    if (n == 0) return 1;
    std::vector<unsigned char> info(n);
    if (!GetFileVersionInfoW(exe, 0, n, info.data())) return 1;
    for (const wchar_t* cle : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription",
                               L"LegalCopyright", L"OriginalFilename"}) {
        const std::wstring chemin = std::wstring(L"\\StringFileInfo\\040C04B0\\") + cle;
        void* valeur = nullptr;
        UINT taille = 0;
        // valeur points into info, so it is not freed and must be used while info lives.
        if (VerQueryValueW(info.data(), chemin.c_str(), &valeur, &taille) && taille > 0)
            std::printf("%s=%s\n", utf8(cle).c_str(), utf8(static_cast<const wchar_t*>(valeur)).c_str());
    }
    return 0;
}

int icones(const wchar_t* exe) {
    const HMODULE m = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (m == nullptr) return 1;
    // Looks only for the icon group whose identifier is 1; a program without it gives 1.
    const HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    const auto* g = r ? static_cast<const groupe_icones*>(LockResource(LoadResource(m, r))) : nullptr;
    if (g == nullptr) return 1;
    std::printf("Icone=");
    // A width byte of 0 means 256 pixels, too large for a byte: widths 16, 32, 0 print
    // "16,32,256".
    for (WORD i = 0; i < g->nombre; ++i)
        std::printf("%s%d", i ? "," : "", g->entrees[i].largeur ? g->entrees[i].largeur : 256);
    std::printf("\n");
    // The image Windows picks for 32 pixels, made an icon as Explorer would.
    const int id = LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(const_cast<groupe_icones*>(g)), TRUE,
                                               32, 32, LR_DEFAULTCOLOR);
    const HRSRC ri = FindResourceW(m, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_ICON));
    HICON h = nullptr;
    if (ri != nullptr)
        h = CreateIconFromResourceEx(static_cast<PBYTE>(LockResource(LoadResource(m, ri))),
                                     SizeofResource(m, ri), TRUE, 0x00030000, 32, 32, LR_DEFAULTCOLOR);
    // A "non" is told only by this line: the function still returns 0.
    std::printf("Icone32=%s\n", h != nullptr ? "oui" : "non");
    if (h != nullptr) DestroyIcon(h);
    // Comes last because g and the image's bytes lie in the module's mapping.
    FreeLibrary(m);
    return 0;
}

}  // namespace

int main() {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (argv == nullptr || n != 2) return 2;
    const int v = versions(argv[1]);
    // Runs even if versions failed, so that one run prints all it can.
    const int i = icones(argv[1]);
    return v != 0 || i != 0 ? 1 : 0;
}
