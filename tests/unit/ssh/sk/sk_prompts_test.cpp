// A security-key signature asking through a real TablePrompter: the touch notice and its end as
// "ssh-auth-notice", the PIN as a hidden "ssh-auth-prompt" question answered like the front end
// answers, the signature made on another thread as the in-process agent makes it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "prompts/prompter.hpp"
#include "runtime/runtime.hpp"
#include "sk_fixture.hpp"
#include "ssh/sk/sk_prompts.hpp"

namespace quorv::ssh::sk {
namespace {

using namespace std::chrono_literals;

// Events may arrive from the signing thread while the test thread reads them, so the list is
// touched only under the mutex.
class SkPromptsTest : public ::testing::Test {
  protected:
    SkPromptsTest() {
        announce = [this](std::string_view, std::string_view event, std::string payload) -> Status {
            std::lock_guard lock(mutex);
            sent.emplace_back(std::string(event), std::move(payload));
            return ok_status();
        };
        prompter.set_announcer(announce);
        test::clear_provider_env();
    }
    // The environment outlives the test, so a PIN left set would change the next test that signs
    // in this process.
    ~SkPromptsTest() override { test::clear_provider_env(); }

    // A copy is returned, so callers can loop over it without holding the lock while new events
    // arrive.
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex);
        return sent;
    }
    // Looks once per millisecond and returns as soon as the event is there; the 10s are just the
    // limit for a failing run.
    bool wait_for(std::string_view event) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < give_up) {
            for (const auto& [name, payload] : events())
                if (name == event) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The order of these members matters: the prompter is built on tables, so tables comes first,
    // and rt is declared after the mutex and the list, so it is destroyed before them.
    prompts::Prompts tables;
    // The id is fixed so that the test can name the question it answers; with one question per
    // test there is no clash.
    prompts::TablePrompter prompter{tables, [] { return std::string("pin-1"); }};
    prompts::Announcer announce;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> sent;
    runtime::Runtime rt{2, 1};
    test::TempDir dir;
};

// The provider refuses the first attempt with -3 because no PIN came along. That leads to the
// question, and its answer goes into a second attempt, which succeeds.
TEST_F(SkPromptsTest, ThePinIsAskedAsAHiddenQuestionAndTheNoticesGoOut) {
    const std::string text = test::make_sk_key(dir.path() / "k", "ecdsa-sk", FAKE_SK_PROVIDER);
    auto key = read_sk_private_key(text, std::nullopt);
    ASSERT_TRUE(key.ok()) << key.message();
    test::set_provider_env("QUORV_FAKE_SK_PIN", "8642");

    SkSignSettings settings;
    settings.provider = {SkProviderChoice::Kind::library, FAKE_SK_PROVIDER};
    settings.description = "~/.ssh/id_ecdsa_sk";
    settings.prompts = sk_prompts_for({&prompter, announce, "h.test", 2222, rt.executor()});
    const std::vector<std::uint8_t> data = {9, 8, 7};
    // Signing blocks until the PIN is answered, so it needs its own thread while this one plays
    // the front end. The lambda refers to key, data and settings, which therefore have to live
    // until the future is done.
    auto signing =
        std::async(std::launch::async, [&] { return sign_with_security_key(*key, data, settings); });

    // The answer must not be sent before the question exists, so the test waits for its
    // announcement first.
    ASSERT_TRUE(wait_for("ssh-auth-prompt"));
    const std::string question = "Enter PIN for sk-ecdsa-sha2-nistp256@openssh.com key ~/.ssh/id_ecdsa_sk:";
    std::string asked;
    for (const auto& [name, payload] : events())
        if (name == "ssh-auth-prompt") asked = payload;
    EXPECT_EQ(asked, R"({"promptId":"pin-1","host":"h.test","port":2222,"kind":"passphrase","title":")" +
                         question + R"(","instructions":"","fields":[{"text":")" + question +
                         R"(","echo":false}]})");
    prompts::answer_auth_prompt(tables, "pin-1", std::vector<std::string>{"8642"});
    auto blob = signing.get();
    ASSERT_TRUE(blob.ok()) << blob.message();
    EXPECT_TRUE(test::verify_sk_signature(*key, data, *blob));

    std::vector<std::string> notices;
    for (const auto& [name, payload] : events())
        if (name == "ssh-auth-notice") notices.push_back(payload);
    const std::string touch =
        "Confirm user presence for key sk-ecdsa-sha2-nistp256@openssh.com " + key->fingerprint();
    // Two attempts give two pairs. The first touch notice ends with an empty text, as that attempt
    // failed for want of a PIN; the second ends with the confirmation.
    EXPECT_EQ(notices, (std::vector<std::string>{
                           R"({"host":"h.test","port":2222,"text":")" + touch + R"(","done":null})",
                           R"({"host":"h.test","port":2222,"text":null,"done":""})",
                           R"({"host":"h.test","port":2222,"text":")" + touch + R"(","done":null})",
                           R"({"host":"h.test","port":2222,"text":null,"done":"User presence confirmed"})",
                       }));
}

// The provider wants a PIN here too, but with a null prompter nobody can be asked, so signing ends
// as "cancelled" instead of waiting. The notice callback is left unset as well.
TEST_F(SkPromptsTest, WithoutAPrompterThePinCannotBeAsked) {
    const std::string text = test::make_sk_key(dir.path() / "k", "ed25519-sk", FAKE_SK_PROVIDER);
    auto key = read_sk_private_key(text, std::nullopt);
    ASSERT_TRUE(key.ok()) << key.message();
    test::set_provider_env("QUORV_FAKE_SK_PIN", "8642");
    SkSignSettings settings;
    settings.provider = {SkProviderChoice::Kind::library, FAKE_SK_PROVIDER};
    settings.prompts = sk_prompts_for({nullptr, {}, "h.test", 22, rt.executor()});
    EXPECT_FALSE(settings.prompts.show_notice);
    EXPECT_EQ(sign_with_security_key(*key, std::vector<std::uint8_t>{1}, settings).message(), "cancelled");
}

}  // namespace
}  // namespace quorv::ssh::sk
