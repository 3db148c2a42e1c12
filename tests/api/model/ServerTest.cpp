/*
 * Checks how a server record is decoded, encoded, compared and built from a favorite, along with
 * the protocol names its configurations use. Most tests feed a short JSON text through a helper
 * that reports a decoding failure and hands back the server, then compare the getters with a table
 * of expected values. Tests that expect a failure call the decoder directly instead. Place and
 * statistics can each come from a nested object or from flat keys, and the tables pin down which
 * source is used when both are there.
 */
#include "ModelTestSupport.h"
#include "api/model/FavoriteItem.h"
#include "api/model/Server.h"

#include <algorithm>
#include <limits>

namespace {

// A failed decoding is recorded with its description and gives a null pointer, so a caller should
// assert the result before it reads a field.
std::shared_ptr<Server> server(const char *json) {
    auto result = decodeJson<Server>(json);
    EXPECT_TRUE(result) << json << ": "
                        << (result.error ? result.error->description().toStdString() : "");
    return result ? *result.value : nullptr;
}

// Sets just the identifier and the API name, which is all that the equality and order tests need.
std::shared_ptr<Server> named(qint64 id, const QString &name) {
    auto s = std::make_shared<Server>(id);
    s->setApiName(name);
    return s;
}

}  // namespace

TEST(Server, DecodesFromFlatFieldsWithDefaults) {
    // The identifier arrives as text and still reads as 17. The host name comes from the key
    // dnsname.
    const auto s = server(
        R"({"id": "17", "dnsname": "de1.example.net", "ip": "10.1.2.3", "countrycode": "DE",
            "city": "Berlin"})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id(), 17);
    EXPECT_EQ(s->hostname(), "de1.example.net");
    EXPECT_EQ(s->ip(), "10.1.2.3");
    EXPECT_EQ(s->countryCode(), "DE");
    EXPECT_EQ(s->location()->city, "Berlin");
    EXPECT_EQ(s->location()->language, std::nullopt);
    EXPECT_EQ(s->statistics(), (Server::Statistics{0, 0}));
    EXPECT_TRUE(s->configurations().empty());
    EXPECT_FALSE(s->isFull());
    EXPECT_EQ(s->apiName(), "");
    // With no display name and an empty API name there is nothing to show, and the description
    // below keeps an empty slot after "Name:".
    EXPECT_EQ(s->name(), "");
    EXPECT_EQ(s->ipv6(), std::nullopt);
    EXPECT_EQ(s->section(), LocationSection::general);
    EXPECT_EQ(s->description(), "Name: , IP: 10.1.2.3, Host: de1.example.net, Location: DE");
}

TEST(Server, PlaceComesFromTheNestedLocationElseTheFlatKeys) {
    struct Case {
        const char *json;
        bool decodes;
        QString countryCode;
        QString city;
        double distance;
        double latitude;
    };
    // Without a nested location both countrycode and city are needed, and the city must be text. A
    // null location counts as absent and leads to the flat keys. A nested location that is present
    // but unreadable fails the server, even when the flat keys would do.
    const Case cases[] = {
        {R"({"id": 5})", false, "", "", 0, 0},
        {R"({"countrycode": "DE"})", false, "", "", 0, 0},
        {R"({"countrycode": "DE", "city": 7})", false, "", "", 0, 0},
        {R"({"location": null, "countrycode": "DE", "city": "Köln", "distance": "4.5",
            "latitude": 50.9})",
         true, "DE", "Köln", 4.5, 50.9},
        // A nested place wins, even without a code; the flat keys are then ignored.
        {R"({"location": {"city": "Wien"}, "countrycode": "DE", "city": "Köln", "distance": 3,
            "latitude": 1})",
         true, "", "Wien", 0, 0},
        {R"({"location": {"countrycode": "AT", "language": 1}, "countrycode": "DE",
            "city": "Köln"})",
         false, "", "", 0, 0},
        {R"({"location": "AT", "countrycode": "DE", "city": "Köln"})", false, "", "", 0, 0},
    };
    for (const auto &c : cases) {
        const auto result = decodeJson<Server>(c.json);
        ASSERT_EQ(bool(result), c.decodes) << c.json;
        // Rows that expect a failure have no place to compare, so their remaining columns are
        // unused.
        if (!result) continue;
        const auto &place = *(*result.value)->location();
        EXPECT_EQ(place.countrycode, c.countryCode) << c.json;
        EXPECT_EQ(place.city, c.city) << c.json;
        EXPECT_EQ(place.distance, c.distance) << c.json;
        EXPECT_EQ(place.latitude, c.latitude) << c.json;
    }
}

TEST(Server, StatisticsComeFromTheNestedRecordElseTheFlatCounts) {
    struct Case {
        const char *counts;
        qint64 currentUsers;
        qint64 maxUsers;
        qint64 load;
    };
    // The nested counts must both be whole JSON numbers; "5" or 1.5 makes that record unreadable,
    // and the flat keys are tried next. The flat keys accept numeric text, but Max_Users and
    // totalusers must both be there, or the counts stay 0/0. The capitals matter: a flat maxusers
    // is ignored. In the third row the nested record is dropped and the flat 2 of 8 gives a load
    // of 25.
    const Case cases[] = {
        {R"("statistics": {"totalusers": 5, "maxusers": 10})", 5, 10, 50},
        {R"("statistics": {"totalusers": "5", "maxusers": 10})", 0, 0, 0},
        {R"("statistics": {"totalusers": "5", "maxusers": 10}, "Max_Users": 8, "totalusers": 2)", 2,
         8, 25},
        {R"("statistics": {"totalusers": 1.5, "maxusers": 10})", 0, 0, 0},
        {R"("statistics": {"maxusers": 10})", 0, 0, 0},
        {R"("statistics": null, "Max_Users": "200", "totalusers": 50)", 50, 200, 25},
        {R"("Max_Users": "200", "totalusers": 50)", 50, 200, 25},
        {R"("Max_Users": 200)", 0, 0, 0},
        {R"("totalusers": 50)", 0, 0, 0},
        {R"("maxusers": 10, "totalusers": 5)", 0, 0, 0},
        {R"("statistics": [1, 2], "Max_Users": 3, "totalusers": 1)", 1, 3, 33},
    };
    for (const auto &c : cases) {
        // Country code and city are put in front because a server without a place would not decode
        // at all, which would hide what happens to the counts.
        const std::string json =
            std::string(R"({"countrycode": "DE", "city": "Berlin", )") + c.counts + "}";
        const auto s = server(json.c_str());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->statistics().currentUsers, c.currentUsers) << json;
        EXPECT_EQ(s->statistics().maxUsers, c.maxUsers) << json;
        EXPECT_EQ(s->statistics().load(), c.load) << json;
    }
}

TEST(Server, LoadIsATruncatedUnclampedPercentage) {
    constexpr qint64 maximum = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 current;
        qint64 max;
        qint64 load;
    };
    // The result is current * 100 / max, cut toward zero: 2 of 3 gives 66, not 67. A maximum of
    // zero or less gives 0 instead of a division. The rows with the largest qint64 guard against
    // overflow: maximum of maximum must still be 100, although the plain product would not fit,
    // and results beyond the range stop at its ends.
    const Case cases[] = {
        {1, 3, 33},
        {2, 3, 66},
        {250, 200, 125},
        {0, 10, 0},
        {5, 0, 0},
        {5, -4, 0},
        {-5, 10, -50},
        {maximum, 1, maximum},
        {maximum, maximum, 100},
        {-maximum, 1, std::numeric_limits<qint64>::min()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((Server::Statistics{c.current, c.max}.load()), c.load)
            << c.current << "/" << c.max;
    }
}

TEST(Server, LenientScalarFields) {
    struct Case {
        const char *fields;
        qint64 id;
        bool full;
    };
    // An unreadable or missing identifier becomes -1. The full flag accepts true, 1 and "1"; other
    // values such as "yes" or 1.5 read as false and do not fail the server.
    const Case cases[] = {
        {R"("id": "abc")", -1, false},   {R"("id": 7, "full": 1)", 7, true},
        {R"("full": "yes")", -1, false}, {R"("full": "1")", -1, true},
        {R"("full": true)", -1, true},   {R"("id": 1.5, "full": 1.5)", -1, false},
    };
    for (const auto &c : cases) {
        const std::string json =
            std::string(R"({"countrycode": "DE", "city": "Berlin", )") + c.fields + "}";
        const auto s = server(json.c_str());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->id(), c.id) << json;
        EXPECT_EQ(s->isFull(), c.full) << json;
    }
    const auto s = server(
        R"({"countrycode": "DE", "city": "B", "name": "de-1", "displayName": "Berlin #1",
            "ipv6": "2001:db8::1", "ip": 5})");
    EXPECT_EQ(s->apiName(), "de-1");
    // The display name takes precedence over the API name when both are given.
    EXPECT_EQ(s->name(), "Berlin #1");
    EXPECT_EQ(s->ipv6(), QStringLiteral("2001:db8::1"));
    // A numeric ip is replaced by empty text, in contrast to the optional texts of a
    // configuration, which fail on a number.
    EXPECT_EQ(s->ip(), "");
}

TEST(Server, ConfigurationsDecodeLenientlyButFailOnNonTextOptionals) {
    // The four entries cover a nearly empty one, one with an identifier given as text and a null
    // optional, and two with unusable types. All four must stay in the list, in their order.
    const auto s = server(
        R"({"countrycode": "DE", "city": "B", "configurations": [{"type": "wireguard"},
            {"id": "3", "name": "ike", "type": "ipsec", "dns1": "1.1.1.1", "port": "500",
             "localdns": null}, {"type": "WireGuard"}, {"type": 4}]})");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->configurations().size(), 4u);
    const auto &first = s->configurations()[0];
    EXPECT_EQ(first.id, 0);
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(first.type, APIProtocol::wireguard);
    EXPECT_EQ(first.dns1, "");
    EXPECT_EQ(first.port, std::nullopt);
    const auto &second = s->configurations()[1];
    EXPECT_EQ(second.id, 3);
    EXPECT_EQ(second.type, APIProtocol::ipsec);
    EXPECT_EQ(second.dns1, "1.1.1.1");
    EXPECT_EQ(second.port, QStringLiteral("500"));
    EXPECT_EQ(second.localdns, std::nullopt);
    // Raw values match by exact case, so "WireGuard" is not recognised. It becomes none, as does
    // the number 4, and the entry is kept.
    EXPECT_EQ(s->configurations()[2].type, APIProtocol::none);
    EXPECT_EQ(s->configurations()[3].type, APIProtocol::none);

    // One bad configuration fails the whole server: a numeric port, an object as clientdata, an
    // object in place of the list, or a number in place of an entry.
    for (const char *json :
         {R"({"countrycode": "DE", "city": "B", "configurations": [{"port": 500}]})",
          R"({"countrycode": "DE", "city": "B", "configurations": [{"clientdata": {}}]})",
          R"({"countrycode": "DE", "city": "B", "configurations": {"type": "ipsec"}})",
          R"({"countrycode": "DE", "city": "B", "configurations": [5]})"}) {
        EXPECT_FALSE(decodeJson<Server>(json)) << json;
    }
    // Null is treated like a missing list and gives an empty one.
    EXPECT_TRUE(server(R"({"countrycode": "DE", "city": "B", "configurations": null})")
                    ->configurations()
                    .empty());
}

TEST(Server, ConfigurationEncodesInKeyOrderWithPresentOptionalsOnly) {
    Server::Configuration configuration;
    configuration.id = 4;
    configuration.name = "ike";
    configuration.type = APIProtocol::ipsec;
    configuration.dns1 = "a";
    // Unset optionals are left out, while the plain texts dns2 and dns3 are written even when
    // empty.
    EXPECT_EQ(configuration.encode().dump(),
              R"({"id":4,"name":"ike","type":"ipsec","dns1":"a","dns2":"","dns3":""})");
    configuration.port = "500";
    configuration.clientdata = "c";
    configuration.localdns = "l";
    // The optionals follow the plain fields in a fixed order of their own, clientdata before port,
    // whatever order they were assigned in.
    EXPECT_EQ(configuration.encode().dump(),
              R"({"id":4,"name":"ike","type":"ipsec","dns1":"a","dns2":"","dns3":"",)"
              R"("clientdata":"c","port":"500","localdns":"l"})");
}

TEST(Server, EqualityByIdAndOrderByName) {
    // Equality ignores the name, and the order below ignores the identifier. Two servers can
    // therefore be unequal while neither sorts before the other.
    EXPECT_TRUE(*named(1, "a") == *named(1, "b"));
    EXPECT_FALSE(*named(1, "a") == *named(2, "a"));
    // Names are compared character by character, not as numbers: "1" comes before "9", so Server
    // 10 precedes Server 9. Case is not folded either, which puts "Zeta" before "alpha".
    EXPECT_TRUE(*named(1, "Server 10") < *named(2, "Server 9"));
    EXPECT_FALSE(*named(1, "same") < *named(2, "same"));
    EXPECT_FALSE(*named(2, "same") < *named(1, "same"));
    EXPECT_TRUE(*named(1, "Zeta") < *named(2, "alpha"));
    // Composed and decomposed forms are the same name; order is by scalar value.
    EXPECT_FALSE(*named(1, QStringLiteral("Caf\u00e9")) < *named(2, QStringLiteral("Cafe\u0301")));
    EXPECT_FALSE(*named(2, QStringLiteral("Cafe\u0301")) < *named(1, QStringLiteral("Caf\u00e9")));
    // This pair tells scalar order from UTF-16 order. U+1F600 is stored as surrogates starting
    // with D83D, which is below FB01, so comparing code units would give the opposite answer.
    EXPECT_TRUE(*named(1, QStringLiteral("\uFB01")) < *named(2, QString::fromUcs4(U"\U0001F600")));

    auto withDisplay = named(3, "zzz");
    withDisplay->setDisplayName(QStringLiteral("aaa"));
    // The order uses the shown name: "aaa" decides here, not the API name "zzz".
    EXPECT_TRUE(*withDisplay < *named(4, "b"));

    std::vector<std::shared_ptr<Server>> list = {named(1, "c"), named(2, "a"), named(3, "b")};
    // The comparison must dereference; comparing the shared pointers would sort by address.
    std::sort(list.begin(), list.end(), [](const auto &l, const auto &r) { return *l < *r; });
    EXPECT_EQ(list[0]->id(), 2);
    EXPECT_EQ(list[2]->id(), 1);
}

TEST(Server, EquatableStringAndFavoriteConstruction) {
    EXPECT_EQ(Server(1234).equatableString(), "Server:1234");
    EXPECT_EQ(Server(-1).equatableString(), "Server:-1");

    FavoriteItem item;
    item.id = 9;
    item.ip = "10.9.9.9";
    item.countryCode = "NL";
    item.name = "nl-9";
    item.serviceId = 4;
    item.section = LocationSection::streaming;
    const auto s = Server::fromFavorite(item);
    EXPECT_EQ(s->id(), 9);
    EXPECT_EQ(s->ip(), "10.9.9.9");
    EXPECT_EQ(s->apiName(), "nl-9");
    EXPECT_EQ(s->countryCode(), "NL");
    EXPECT_EQ(s->hostname(), "");
    EXPECT_EQ(s->displayName(), std::nullopt);
    // The streaming section of the favorite is not carried over; the new server starts in the
    // general one.
    EXPECT_EQ(s->section(), LocationSection::general);
    EXPECT_EQ(s->statistics(), (Server::Statistics{0, 0}));

    const auto bare = Server::fromFavorite(FavoriteItem{});
    EXPECT_EQ(bare->apiName(), "");
    EXPECT_EQ(bare->ip(), "");
}

TEST(Server, ListDecodesAsAWhole) {
    const auto list = decodeJsonArray<Server>(
        R"([{"id": 1, "countrycode": "DE", "city": "B"}, {"id": 2, "countrycode": "FR", "city": "P"}])");
    ASSERT_TRUE(list);
    EXPECT_EQ(list.value->size(), 2u);

    // One broken element fails the whole list rather than being skipped. The path in the error
    // counts from zero, so [1].city points at the missing city of the second server.
    const auto broken = decodeJsonArray<Server>(
        R"([{"id": 1, "countrycode": "DE", "city": "B"}, {"id": 2, "countrycode": "FR"}])");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error->kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(broken.error->codingPath(), "[1].city");
}

TEST(APIProtocol, RawValuesAndNames) {
    struct Case {
        APIProtocol protocol;
        const char *raw;
        const char *display;
        bool needsManager;
    };
    // The raw value has to survive the way to text and back for each protocol. The manager is
    // needed by ipsec and l2tp, not by wireguard, although wireguard is supported. Protocols
    // without a display name of their own share "Not Supported", so that text cannot identify a
    // protocol.
    const Case cases[] = {
        {APIProtocol::ipsec, "ipsec", "IKEv2", true},
        {APIProtocol::l2tp, "l2tp", "L2TP", true},
        {APIProtocol::openvpn, "openvpn", "Not Supported", false},
        {APIProtocol::openvpn_tcp, "openvpn_tcp", "Not Supported", false},
        {APIProtocol::open_proxy, "open_proxy", "Not Supported", false},
        {APIProtocol::pptp, "pptp", "Not Supported", false},
        {APIProtocol::wireguard, "wireguard", "Wireguard", false},
        {APIProtocol::none, "none", "Not Supported", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rawValue(c.protocol), c.raw);
        EXPECT_EQ(apiProtocolFromRawValue(QString::fromLatin1(c.raw)), c.protocol);
        EXPECT_EQ(displayName(c.protocol), c.display);
        EXPECT_EQ(needsVPNManager(c.protocol), c.needsManager);
        EXPECT_EQ(paramDict(c.protocol).value("protocol").toString(), c.raw);
    }
    EXPECT_EQ(apiProtocolFromRawValue(u"IPSEC"), std::nullopt);
    EXPECT_EQ(defaultApiProtocol(), APIProtocol::ipsec);
    // The order is part of the expectation, with the default protocol first.
    EXPECT_EQ(supportedApiProtocols(),
              (std::vector<APIProtocol>{APIProtocol::ipsec, APIProtocol::wireguard}));
}
