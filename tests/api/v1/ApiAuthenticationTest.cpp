// Log-in, token restore and log-out of the version-1 client, with the keychain item they
// leave behind.
#include "ApiTestFixture.h"

using json = nlohmann::json;

namespace {

// The helpers block on the client's callbacks, so a test reads as a plain sequence of calls and
// checks.
class ApiAuthenticationTest : public ApiTestFixture {
protected:
    std::optional<ApiError> login(const QString &password = FakeApiV1::kPassword) {
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // an error. With a single optional, success and "not answered yet" would look the same.
        std::optional<std::optional<ApiError>> done;
        api->login(FakeApiV1::kUsername, password, false, false,
                   [&](std::optional<ApiError> error) { done = error; });
        wait([&] { return done.has_value(); });
        // The assertion in wait() leaves wait() alone, so this line still runs after a timeout.
        // value_or then avoids reading an empty optional, and the test has already been marked as
        // failed.
        return done.value_or(std::nullopt);
    }

    std::optional<ApiError> logout() {
        std::optional<std::optional<ApiError>> done;
        api->logout([&](std::optional<ApiError> error) { done = error; });
        wait([&] { return done.has_value(); });
        return done.value_or(std::nullopt);
    }

    std::pair<std::optional<User>, std::optional<ApiError>> setToken(const QString &token,
                                                                     const QString &secret) {
        // The callback's two arguments are kept as one pair, so that both arrive together and the
        // outer optional again marks completion.
        std::optional<std::pair<std::optional<User>, std::optional<ApiError>>> done;
        api->setToken(token, secret, [&](auto user, auto error) { done = {user, error}; });
        wait([&] { return done.has_value(); });
        return *done;
    }

    void expectTokenItem(const QString &account, const QString &password) {
        const auto item = tokenItem();
        // A missing item ends this helper before the dereferences below, but the calling test
        // carries on.
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->account, account);
        EXPECT_EQ(item->password, password.toUtf8());
        // No marker: on Linux reading the item needs no leave of the user.
        EXPECT_EQ(item->comment, QString());
    }
};

}  // namespace

TEST_F(ApiAuthenticationTest, LoginStoresTheTokenInMemoryAndKeychain) {
    service.v1().nextTokens.push_back({"tok-1", "sec-1"});
    EXPECT_FALSE(login().has_value());
    ASSERT_TRUE(api->oauthToken().has_value());
    EXPECT_EQ(api->oauthToken()->token, "tok-1");
    EXPECT_EQ(api->oauthToken()->secret, "sec-1");
    // username() gives the token, not the name used to log in, and the keychain account is the
    // same value.
    EXPECT_EQ(api->username(), QString("tok-1"));
    expectTokenItem("tok-1", "sec-1");
    EXPECT_EQ(service.v1().tokens.count("tok-1"), 1u);
}

TEST_F(ApiAuthenticationTest, FailedLoginsKeepWhatWasThere) {
    // Without a token held beforehand, the checks below could not tell "kept" from "never had
    // one".
    signIn("tok-1", "sec-1");
    // This pair stays on offer during the failures, so a log-in that took a token too early would
    // show up as tok-2.
    service.v1().nextTokens.push_back({"tok-2", "sec-2"});

    EXPECT_EQ(login("wrong"), ApiError(ResponseError::unauthorized));
    EXPECT_EQ(api->oauthToken()->token, "tok-1");

    service.v1().account().migrationRequired = true;
    EXPECT_EQ(login(), ApiError(LoginError::qlUserMigrationRequired));
    EXPECT_EQ(api->oauthToken()->token, "tok-1");
    // The flag belongs to the fake's account and outlasts the call, so it is cleared before the
    // cases that concern the token reply itself.
    service.v1().account().migrationRequired = false;

    // A token held from before stays, and is written again, when the answer is no token.
    Keychain::deleteItem(kTokenService);
    // With the item deleted first, the one found below can come from this log-in alone. The queued
    // reply is a valid 200 without any token in it.
    service.enqueue("POST", "/mv/oauth/access_token", FakeReply::json(200, {{"status", "ok"}}));
    EXPECT_EQ(login(), ApiError(LoginError::noOauthToken));
    EXPECT_EQ(api->oauthToken()->token, "tok-1");
    expectTokenItem("tok-1", "sec-1");

    service.enqueue("POST", "/mv/oauth/access_token",
                    FakeReply::text(400, "MAXIMUM ACTIVATIONS REACHED - UPGRADE REQUIRED"));
    EXPECT_EQ(login(), ApiError(ResponseError::maximumActivationsReached));
}

TEST_F(ApiAuthenticationTest, LogoutRevokesTheTokenAndLeavesThePlaceholderItem) {
    signIn("tok-1", "sec-1");
    EXPECT_FALSE(logout().has_value());
    EXPECT_FALSE(api->oauthToken().has_value());
    EXPECT_FALSE(api->username().has_value());
    // Logging out overwrites the item with a fixed account and password instead of removing it, so
    // a test for "signed out" cannot rely on the item being absent.
    expectTokenItem("quux", "quux");
    EXPECT_EQ(service.v1().tokens.count("tok-1"), 0u);
}

TEST_F(ApiAuthenticationTest, LogoutAnsweredWithAnErrorStillSignsOutLocally) {
    signIn("tok-1", "sec-1");
    // The token is part of the path, so the reply is queued for exactly the request that revokes
    // tok-1. Its 401 is passed on to the caller, yet the local token goes all the same.
    service.enqueue("DELETE", "/mv/users/me/access_tokens/tok-1", FakeReply::text(401, "no"));
    EXPECT_EQ(logout(), ApiError(ResponseError::unauthorized));
    EXPECT_FALSE(api->oauthToken().has_value());
    expectTokenItem("quux", "quux");
}

TEST_F(ApiAuthenticationTest, LogoutWithoutTokenSendsNothing) {
    // No signIn() comes first. The client answers with a valueNotFound decoding error of its own,
    // sends no request and writes no placeholder item, unlike a log-out that had a token.
    const auto error = logout();
    ASSERT_TRUE(error.has_value());
    ASSERT_TRUE(error->decodingError().has_value());
    EXPECT_EQ(error->decodingError()->kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(error->decodingError()->debugDescription(), "Not logged in Error.");
    EXPECT_TRUE(error->decodingError()->codingPath().isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_FALSE(tokenItem().has_value());
}

TEST_F(ApiAuthenticationTest, SetTokenRestoresASavedTokenOrDropsIt) {
    FakeApiV1::Token saved;
    saved.token = "tok-7";
    saved.secret = "sec-7";
    saved.username = FakeApiV1::kUsername;
    // The token is put straight into the fake, as if issued in an earlier session, so the client
    // meets it for the first time in setToken().
    service.v1().tokens["tok-7"] = saved;
    const auto [user, error] = setToken("tok-7", "sec-7");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->username, FakeApiV1::kUsername);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(api->oauthToken()->token, "tok-7");
    // Restoring writes nothing to the keychain.
    EXPECT_FALSE(tokenItem().has_value());

    // The client still holds tok-7 here. A refused token does not fall back to the earlier one but
    // leaves the client with none.
    const auto [noUser, refused] = setToken("tok-gone", "sec");
    EXPECT_FALSE(noUser.has_value());
    EXPECT_EQ(refused, ApiError(ResponseError::unauthorized));
    EXPECT_FALSE(api->oauthToken().has_value());
}

TEST_F(ApiAuthenticationTest, UpdateUserChecksTheOldPasswordAndFeaturesNeedAToken) {
    int calls = 0;
    api->setActiveFeatures({1}, [&](auto error) {
        EXPECT_FALSE(error.has_value());
        ++calls;
    });
    // There is no wait before this check: without a token the callback has to run before
    // setActiveFeatures() returns, and it reports no error.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(service.requests().isEmpty());

    signIn();
    std::optional<std::optional<ApiError>> done;
    api->updateUser(UserField::password, "New-Pass-1", QString("not it"),
                    [&](auto error) { done = error; });
    wait([&] { return done.has_value(); });
    EXPECT_EQ(*done, ApiError(ResponseError::forbidden));

    // Without the reset the next wait would end at once on the result of the first call.
    done.reset();
    api->updateUser(UserField::password, "New-Pass-1", QString(FakeApiV1::kPassword),
                    [&](auto error) { done = error; });
    wait([&] { return done.has_value(); });
    EXPECT_FALSE(done->has_value());
    // The account's password is read from the fake, which shows that the change arrived there and
    // was not merely reported as done.
    EXPECT_EQ(service.v1().account().password, "New-Pass-1");
}
