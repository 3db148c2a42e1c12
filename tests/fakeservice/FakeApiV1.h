#pragma once

#include "FakeReply.h"
#include "FakeRequest.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The version-1 API of the service under "/mv/", with accounts, access tokens and server
// lists held in memory. Requests are checked as the service checks them: the OAuth
// PLAINTEXT Authorization header must carry the consumer key and a signature made of the
// consumer secret and, for calls on an account, a token and its secret that a log-in issued.
//
// Every field is public so that a test or the demo can shape the service before and between
// requests.
class FakeApiV1 final {
public:
    struct Account {
        int id = 0;
        QString username;
        QString email;
        QString password;
        // The log-in answers 202: the account must first be migrated.
        bool migrationRequired = false;
        int maxDevices = 5;
        std::vector<int> planFeatureIds{1, 2, 4, 8};
    };

    struct Token {
        QString token;
        QString secret;
        QString username;
        QString machineName;
        QString machineId;
        QString deviceType = "mac";
        QString created = "2025-05-20 09:30:00";
        // What the last features call set on this token.
        std::optional<std::vector<int>> featureIds;
        QString featuresMachineName;
    };

    // The filter numbers of the server-list calls.
    struct Filters {
        int smartServersCandidates = 51;
        int generalCountriesAll = 44;
        int generalServersCandidatesPerCountry = 45;
        int generalServersPerCountry = 50;
        int downloadingCountriesAll = 46;
        int downloadingServersCandidatesPerCountry = 47;
        int streamingCountriesAll = 48;
        int streamingServersCandidatesPerCountry = 49;
        int defaultFavorites = 52;
    };

    FakeApiV1();

    QString consumerKey = "quorlin-test-consumer-key";
    QString consumerSecret = "quorlin-test-consumer-secret";

    // By user name.
    std::map<QString, Account> accounts;
    // By access token: the tokens issued and not revoked.
    std::map<QString, Token> tokens;
    // Token and secret that the next log-ins issue, in order; then made up.
    std::deque<std::pair<QString, QString>> nextTokens;
    // The answer of "users/me/authtoken".
    QString authToken = "wt-5d41402abc4b2a76b9719d911017c592";

    Filters filters;
    // The "status" answer; "consumer_configuration" names this service's probe page.
    nlohmann::json status;
    // Every server in the short form of the list calls.
    nlohmann::json servers = nlohmann::json::array();
    // The country lists of the three country filters, by filter number.
    std::map<int, nlohmann::json> countries;
    nlohmann::json favorites = nlohmann::json::array();

    static constexpr const char *kUsername = "alex@example.com";
    static constexpr const char *kPassword = "Correct-Horse-7";

    Account &account(const QString &username = kUsername) { return accounts.at(username); }
    // The tokens issued to an account, by access token.
    std::vector<Token> tokensOf(const QString &username) const;

    // The whole server record, as "servers/<id>" gives it.
    static nlohmann::json longServer(const nlohmann::json &server);
    nlohmann::json userJson(const Account &account) const;

    // Where the service is reached ("localhost:PORT"), for the links in its answers.
    void setOrigin(const QString &origin);

    // The answer to a request, or none when the path is not one of this API's.
    std::optional<FakeReply> handle(const FakeRequest &request);

private:
    struct Caller {
        bool consumerValid = false;
        const Token *token = nullptr;
    };

    Caller authenticate(const FakeRequest &request) const;
    std::pair<QString, QString> issueToken();

    FakeReply login(const FakeRequest &request, const Caller &caller);
    FakeReply createUser(const FakeRequest &request);
    FakeReply updateUser(const FakeRequest &request, const Token &token);
    FakeReply setFeatures(const FakeRequest &request, const Token &token, const QString &path);
    FakeReply revoke(const Token &token, const QString &path);
    FakeReply devices(const Token &token) const;
    FakeReply serverList(const FakeRequest &request) const;
    FakeReply server(const QString &id) const;

    QString m_origin = "localhost";
    int m_issued = 0;
    int m_nextAccountId = 4711;
};
