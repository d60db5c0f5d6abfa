// A stable id for the lines of a journal from before the id column: a
// name-based UUID, version 5, of what the line holds.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "export/export.h"
#include "export/interne.h"
#include "journal/csv.h"

namespace {

// n must stay between 1 and 31: with 0 the right shift would be by 32, undefined for a 32-bit
// value. The calls here pass 1, 5 and 30.
std::uint32_t rotation(std::uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

// Folds the 64 bytes at m into h. Blocks must come in message order, since each starts from the h
// the one before it left.
void bloc_sha1(std::uint32_t (&h)[5], const unsigned char* m) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<std::uint32_t>(m[4 * i]) << 24 | static_cast<std::uint32_t>(m[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(m[4 * i + 2]) << 8 | static_cast<std::uint32_t>(m[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = rotation(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d), k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d, k = 0xCA62C1D6;
        }
        const std::uint32_t t = rotation(a, 5) + f + e + k + w[i];
        // Runs left to right, each variable taking its neighbour's old value; t is computed first
        // because it needs a and e from before the shift.
        e = d, d = c, c = rotation(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

// SHA-1 of a text: the hash that version 5 names.
std::array<std::uint8_t, 20> sha1(std::string_view message) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::size_t i = 0;
    for (; i + 64 <= message.size(); i += 64)
        bloc_sha1(h, reinterpret_cast<const unsigned char*>(message.data() + i));
    // The last bytes, a 1 bit, zeros, and the length in bits.
    unsigned char fin[128] = {};
    // Between 0 and 63, so the 0x80 byte after the remainder still fits in the first block.
    const std::size_t reste = message.size() - i;
    std::memcpy(fin, message.data() + i, reste);
    fin[reste] = 0x80;
    // The 9 is the 0x80 byte plus eight of length: a remainder of 55 still fits one block, 56
    // needs a second.
    const std::size_t taille = reste + 9 <= 64 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    // Big-endian: the lowest byte of the length goes last.
    for (int k = 0; k < 8; ++k) fin[taille - 1 - k] = static_cast<unsigned char>(bits >> (8 * k));
    bloc_sha1(h, fin);
    if (taille == 128) bloc_sha1(h, fin + 64);
    std::array<std::uint8_t, 20> r;
    for (int k = 0; k < 20; ++k) r[k] = static_cast<std::uint8_t>(h[k / 4] >> (24 - 8 * (k % 4)));
    return r;
}

// zelmorin's own namespace: 608ce7a5-58d1-4c53-b4d2-af075d796ee5.
constexpr std::uint8_t espace_de_noms[16] = {0x60, 0x8c, 0xe7, 0xa5, 0x58, 0xd1, 0x4c, 0x53,
                                             0xb4, 0xd2, 0xaf, 0x07, 0x5d, 0x79, 0x6e, 0xe5};

}  // namespace

// Hashes the 16 namespace bytes followed by nom, and keeps the first 16 of the 20 hash bytes.
std::string uuid_v5(std::string_view nom) {
    std::string message(reinterpret_cast<const char*>(espace_de_noms), sizeof espace_de_noms);
    message.append(nom);
    std::array<std::uint8_t, 20> h = sha1(message);
    // The high half becomes the version, 5; below, the top two bits of byte 8 become the variant,
    // 10, so its first digit is 8, 9, a or b.
    h[6] = static_cast<std::uint8_t>((h[6] & 0x0F) | 0x50);
    h[8] = static_cast<std::uint8_t>((h[8] & 0x3F) | 0x80);
    static constexpr char hexa[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hexa[h[i] >> 4];
        s += hexa[h[i] & 0xF];
    }
    return s;
}

// verifier calls this before texte_de_cellule changes the typed columns; hashing them afterwards
// could give the same line another id.
std::string identifiant_derive(const std::array<std::string, nombre_colonnes>& champs) {
    std::string nom;
    for (std::size_t i = 0; i < colonnes_sans_id; ++i) {
        if (i > 0) nom += ',';
        nom += champ_csv(champs[i]);
    }
    return uuid_v5(nom);
}
