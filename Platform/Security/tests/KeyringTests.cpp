/*
 * Exercises the secret store functions against a real keyring, and only when GLIMSORA_TEST_KEYRING
 * is set. Each test reads and writes the same fixed item through the functions under test. The
 * lock test is the exception: it locks the default collection through libsecret directly. The
 * tests check round trips of arbitrary bytes, replacement, deletion, that both attributes tell
 * items apart, and that a locked collection fails with Kind::locked.
 */
#include "Platform/Security/Keychain.hpp"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs only inside the test keyring that with-test-keyring starts.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A GTEST_SKIP in SetUp keeps the test body from running at all.
        if (std::getenv("GLIMSORA_TEST_KEYRING") == nullptr) {
            GTEST_SKIP() << "needs the test keyring (run through with-test-keyring)";
        }
    }

    // Locks the default collection behind the library's back, as a user's keyring manager would.
    // Unlocking it again needs the password at a prompt, which no test can answer.
    static void lockDefaultCollection() {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
        ASSERT_EQ(error, nullptr) << error->message;
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_EQ(error, nullptr) << error->message;
        ASSERT_NE(collection, nullptr);
        // The list only points at the collection, and g_list_free frees just its cells, so the
        // collection's reference is dropped on its own line.
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        g_object_unref(collection);
        g_object_unref(service);
        // The error is checked only after both references are released, so a failed lock does not
        // leak them.
        ASSERT_EQ(error, nullptr) << error->message;
    }

    const secrets::GenericPassword item{"com.durnvexel.glimsora.tests", "Session"};
};

} // namespace

TEST_F(KeyringTest, SavesReadsBackReplacesAndDeletes) {
    // The item must be absent when the test starts, or this first expectation fails.
    EXPECT_TRUE(secrets::readGenericPassword(item).isNotFound());

    // The explicit length keeps everything after the embedded NUL: 17 bytes of JSON, the NUL, 6
    // letters and one high byte make 25. Built from the literal alone, the string would stop at
    // 17, and the round trip would not cover NUL or non-UTF-8 bytes.
    const std::string first("{\"token\":\"first\"}\0binary\xff", 25);
    ASSERT_FALSE(secrets::saveGenericPassword(item, first, "Test item").has_value());
    auto read = secrets::readGenericPassword(item);
    ASSERT_TRUE(read.isFound());
    EXPECT_EQ(*read.data(), first);

    // A shorter value saved over the longer one must read back exactly, with no leftover bytes of
    // the first.
    ASSERT_FALSE(secrets::saveGenericPassword(item, "second", "Test item").has_value());
    read = secrets::readGenericPassword(item);
    ASSERT_TRUE(read.isFound());
    EXPECT_EQ(*read.data(), "second");

    ASSERT_FALSE(secrets::deleteGenericPassword(item).has_value());
    EXPECT_TRUE(secrets::readGenericPassword(item).isNotFound());
    // Deleting what is not there is no failure.
    EXPECT_FALSE(secrets::deleteGenericPassword(item).has_value());
}

// Each of the other two items shares one attribute with `item` and differs in the other.
TEST_F(KeyringTest, ItemsAreToldApartByServiceAndAccount) {
    const secrets::GenericPassword otherAccount{item.service, "Other"};
    const secrets::GenericPassword otherService{"com.durnvexel.other", item.account};
    ASSERT_FALSE(secrets::saveGenericPassword(item, "mine", "Test item").has_value());
    ASSERT_FALSE(secrets::saveGenericPassword(otherAccount, "account", "Test item").has_value());
    ASSERT_FALSE(secrets::saveGenericPassword(otherService, "service", "Test item").has_value());

    EXPECT_EQ(*secrets::readGenericPassword(item).data(), "mine");
    // Deleting `item` must leave both neighbours, so deletion has to match on both attributes, not
    // on either one.
    ASSERT_FALSE(secrets::deleteGenericPassword(item).has_value());
    EXPECT_EQ(*secrets::readGenericPassword(otherAccount).data(), "account");
    EXPECT_EQ(*secrets::readGenericPassword(otherService).data(), "service");
}

TEST_F(KeyringTest, ALockedCollectionIsAFailureAndNeverAPrompt) {
    // Saved while the collection is still unlocked, so the item exists when the reads below need
    // an unlock.
    ASSERT_FALSE(secrets::saveGenericPassword(item, "kept", "Test item").has_value());
    lockDefaultCollection();

    // Reading now needs an unlock that only a prompt could give, so the expected result is a
    // locked failure.
    const auto read = secrets::readGenericPassword(item);
    ASSERT_NE(read.failure(), nullptr);
    EXPECT_EQ(read.failure()->kind, secrets::Failure::Kind::locked) << read.failure()->message;
    // Saving over the existing item also needs the unlock, and fails the same way.
    const auto save = secrets::saveGenericPassword(item, "new", "Test item");
    ASSERT_TRUE(save.has_value());
    EXPECT_EQ(save->kind, secrets::Failure::Kind::locked) << save->message;
}
