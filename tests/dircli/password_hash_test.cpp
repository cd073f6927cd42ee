// Password hashes: round trip, wrong passwords, fresh salts, and stored hashes that must be
// refused.
#include "dircli/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace dircli {
namespace {

TEST(PasswordHashTest, RoundTripAndWrongPasswords) {
  const std::string hash = HashPassword("correct horse");
  // "$y$" is the crypt prefix of yescrypt, so a change of the hashing method would show here.
  ASSERT_TRUE(hash.starts_with("$y$")) << hash;
  EXPECT_EQ(hash.find("correct horse"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("correct horse", hash));

  // Near misses: one letter short, a blank added, another case, the last letter changed. Passwords
  // are neither trimmed nor case-folded, unlike names.
  const char* kWrong[] = {"", "correct hors", "correct horse ", "Correct horse", "correct horsf"};
  for (const char* wrong : kWrong) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(VerifyPassword(wrong, hash));
  }
  // A phrase libcrypt would cut at its first zero byte must not match the part before it.
  EXPECT_FALSE(VerifyPassword(std::string("correct horse\0extra", 19), hash));
  // An empty result is how HashPassword reports that it cannot hash a password, here one with a
  // zero byte inside.
  EXPECT_TRUE(HashPassword(std::string("a\0b", 3)).empty());
}

// Equal passwords give different strings, so hashes cannot be compared with each other; a check
// must go through VerifyPassword, which works with either one.
TEST(PasswordHashTest, EachHashHasItsOwnSalt) {
  const std::string first = HashPassword("same");
  const std::string second = HashPassword("same");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_TRUE(VerifyPassword("same", first));
  EXPECT_TRUE(VerifyPassword("same", second));
}

TEST(PasswordHashTest, EmptyPasswordHashesLikeAnyOther) {
  const std::string hash = HashPassword("");
  ASSERT_FALSE(hash.empty());
  EXPECT_TRUE(VerifyPassword("", hash));
  EXPECT_FALSE(VerifyPassword("x", hash));
}

// Every row is tried with "pw", the password that the good hash was made from, so each refusal is
// due to the stored text. The plain text row would pass if the two were simply compared. The last
// row picks "B" when the hash already ends in "A", so the character really changes.
TEST(PasswordHashTest, GarbageAndWeakStoredHashesAreRefused) {
  const std::string good = HashPassword("pw");
  ASSERT_FALSE(good.empty());
  struct Row {
    const char* name;
    std::string stored;
  };
  const Row kRows[] = {
      {"empty", ""},
      {"plain text", "pw"},
      {"garbage", "not a hash at all"},
      {"legacy DES of pw", "abzlUXK5ed5rs"},
      {"method only", "$y$"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"failure token", "*0"},
      {"one character changed", good.substr(0, good.size() - 1) + (good.back() == 'A' ? 'B' : 'A')},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(VerifyPassword("pw", row.stored));
  }
}

}  // namespace
}  // namespace dircli
