#include "systeme/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Counted and cut as the decoder reads: a sequence that is no character is
// one stand-in, and a cut never falls inside a character.
TEST(Utf8, CompteEtCoupeParCaractere) {
    struct cas {
        std::string_view s;
        std::size_t caracteres;
        std::size_t octets_de_2;      // bytes of the first 2 characters
        std::string_view debut_de_4;  // at most 4 bytes
    } const cas_[] = {
        {"", 0, 0, ""},
        {"abc", 3, 2, "abc"},
        {"D5 n° 2", 7, 2, "D5 n"},
        {"é€x", 3, 5, "é"},
        {"𝄞a", 2, 5, "𝄞"},
        {"\xC0\x80z", 3, 2, "\xC0\x80z"},  // an overlong form: two bytes that start nothing
        {"a\xE2\x82", 2, 3, "a\xE2\x82"},  // cut short at the end
        {"\x80\x80", 2, 2, "\x80\x80"},    // continuations alone
    };
    for (const cas& c : cas_) {
        EXPECT_EQ(utf8::caracteres(c.s), c.caracteres) << c.s;
        EXPECT_EQ(utf8::octets_de(c.s, 2), c.octets_de_2) << c.s;
        EXPECT_EQ(utf8::debut_entier(c.s, 4), c.debut_de_4) << c.s;
    }
    EXPECT_EQ(utf8::octets_de("é", 5), 2u);  // fewer characters than asked: all of them
}

}  // namespace
