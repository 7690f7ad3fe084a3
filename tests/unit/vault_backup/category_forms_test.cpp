// Restored rows keep their category texts unchanged; the store reads them with these rules.
#include <gtest/gtest.h>

#include "vault/category.hpp"

namespace quorv::vault {
namespace {

// Parsing matches case and spaces exactly, and text() gives back the whole input, prefix included.
TEST(SecretCategoryForms, OnlyExactFixedTextsAndTheCustomPrefixRead) {
    struct Case {
        std::string text;
        bool custom;
    };
    // The prefix decides before the rest is looked at: "custom:note" is custom although "note" is
    // a fixed text, and nothing need follow the colon.
    for (const Case& c : {Case{"note", false}, Case{"custom:note", true}, Case{"custom:", true},
                          Case{"custom:custom:x", true}, Case{"api_token", false}}) {
        auto parsed = vault::SecretCategory::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed->kind() == vault::SecretCategory::Kind::custom, c.custom) << c.text;
        EXPECT_EQ(parsed->text(), c.text);
    }
    // The refusal repeats the input unchanged, even when empty.
    for (const char* text : {"", "Note", " note", "note ", "CUSTOM:x", "custom", "ssh-key"})
        EXPECT_EQ(vault::SecretCategory::parse(text).message(), std::string("Unknown category: ") + text)
            << text;
}

}  // namespace
}  // namespace quorv::vault
