#include "host/record/mask_passwords.h"

#include <utility>

#include <gtest/gtest.h>

namespace {

TEST(MaskPasswords, HidesEveryPasswordAndNothingElse) {
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"run", "run"},
        {"postgresql://host:5432/db", "postgresql://host:5432/db"},
        {"postgresql://user@host/db", "postgresql://user@host/db"},
        {"postgresql://user:secret@host/db", "postgresql://user:***@host/db"},
        {"--store=postgresql://user:secret@host/db", "--store=postgresql://user:***@host/db"},
        {"postgresql://:secret@/db", "postgresql://:***@/db"},
        {"postgresql://user:@host", "postgresql://user:***@host"},
        {"postgresql://u:s@ec/re t@host:1,other:2/db", "postgresql://u:***@host:1,other:2/db"},
        {"postgresql://host/db?password=secret&a=b", "postgresql://host/db?password=***&a=b"},
        {"postgresql://host/db?a=b&password=se cret", "postgresql://host/db?a=b&password=***"},
        {"postgresql://u:one@h/db?sslpassword=two", "postgresql://u:***@h/db?sslpassword=***"},
        {"host=h password=secret dbname=d", "host=h password=*** dbname=d"},
        {"PASSWORD = 'se cr\\'et' dbname=d", "PASSWORD = *** dbname=d"},
        {"password=se\\ cret&x dbname=d", "password=*** dbname=d"},
        {"password='not closed", "password=***"},
        {"password=\\", "password=***"},
        {"--store=password=one password=two", "--store=password=*** password=***"},
        {"password= dbname=d", "password= ***"},
        {"password=", "password="},
        {"the password is lost", "the password is lost"},
        {"--meta mail=me@example", "--meta mail=me@example"},
    };
    for (const auto& [text, masked] : rows) {
        EXPECT_EQ(host::maskPasswords(text), masked) << text;
    }
}

}  // namespace
