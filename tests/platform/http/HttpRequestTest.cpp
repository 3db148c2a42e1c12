/*
 * Checks how an HttpRequest turns into an EncodedRequest. The first test hands JSON values
 * straight to urlEncodedParameters(); the others fill in a request, call encoded() and compare the
 * resulting URL, body and headers. The last two go a step further and compare the text that
 * curlCommand() makes of the encoded request. Expectations are exact strings, so key order,
 * escaping and spacing count as much as content.
 */
#include <gtest/gtest.h>

#include "platform/http/HttpRequest.h"

using json = nlohmann::json;

TEST(HttpRequest, UrlEncodingSortsEscapesAndFlattensValues) {
    struct Case {
        json parameters;
        const char *expected;
    };
    // A json object keeps its keys sorted, so b, a comes out as a=1&b=2. Slash and question mark
    // stay as they are, while space, plus, ampersand, equals and hash are escaped. A whole double
    // loses its fraction (48.0 gives 48), booleans become 1 and 0, and null leaves the key with an
    // empty value. An array repeats its key with escaped brackets, and a nested object puts the
    // inner key between them.
    const Case cases[] = {
        {json::object(), ""},
        {{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
        {{{"text", "a b+c/d?e&f=g#h"}}, "text=a%20b%2Bc/d?e%26f%3Dg%23h"},
        {{{"utf8", "Zürich"}}, "utf8=Z%C3%BCrich"},
        {{{"safe", "A-z.0_9~"}}, "safe=A-z.0_9~"},
        {{{"filter", 44}, {"negative", -3}}, "filter=44&negative=-3"},
        {{{"lat", 48.85}, {"whole", 48.0}, {"tiny", 0.1}}, "lat=48.85&tiny=0.1&whole=48"},
        {{{"on", true}, {"off", false}}, "off=0&on=1"},
        {{{"ids", {1, 2}}}, "ids%5B%5D=1&ids%5B%5D=2"},
        {{{"outer", {{"inner", "x"}}}}, "outer%5Binner%5D=x"},
        {{{"nothing", nullptr}}, "nothing="},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HttpRequest::urlEncodedParameters(c.parameters), QByteArray(c.expected))
            << c.parameters.dump();
    }
}

TEST(HttpRequest, UrlEncodingGoesToTheQueryOrTheFormBodyByMethod) {
    struct Case {
        HttpMethod method;
        const char *url;
        HttpHeaders headers;
        const char *expectedUrl;
        const char *expectedBody;  // null: no body
        const char *expectedContentType;
    };
    // GET, HEAD and DELETE carry the parameters in the query, POST and PUT in the body. A query
    // already in the URL is kept and extended: ?a=1 becomes ?a=1&filter=44&x=a%20b. The PUT case
    // shows that a Content-Type set by the caller wins over the form type.
    const Case cases[] = {
        {HttpMethod::get,
         "https://h/mv/servers",
         {},
         "https://h/mv/servers?filter=44&x=a%20b",
         nullptr,
         ""},
        {HttpMethod::get, "https://h/p?a=1", {}, "https://h/p?a=1&filter=44&x=a%20b", nullptr, ""},
        {HttpMethod::head, "https://h/p", {}, "https://h/p?filter=44&x=a%20b", nullptr, ""},
        {HttpMethod::delete_, "https://h/p", {}, "https://h/p?filter=44&x=a%20b", nullptr, ""},
        {HttpMethod::post,
         "https://h/p",
         {},
         "https://h/p",
         "filter=44&x=a%20b",
         "application/x-www-form-urlencoded; charset=utf-8"},
        {HttpMethod::put,
         "https://h/p",
         {{"Content-Type", "application/json"}},
         "https://h/p",
         "filter=44&x=a%20b",
         "application/json"},
    };
    for (const Case &c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = QUrl(c.url);
        request.parameters = {{"filter", 44}, {"x", "a b"}};
        request.headers = c.headers;
        const EncodedRequest encoded = request.encoded();
        EXPECT_EQ(encoded.url.toEncoded(), QByteArray(c.expectedUrl)) << c.url;
        // hasBody is checked apart from body, because an empty QByteArray alone could not tell an
        // absent body from an empty one.
        EXPECT_EQ(encoded.hasBody, c.expectedBody != nullptr) << c.url;
        if (c.expectedBody) {
            EXPECT_EQ(encoded.body, QByteArray(c.expectedBody));
        }
        // Asked for in lower case although it was set as Content-Type: the lookup ignores case. A
        // missing header has to compare equal to an empty string.
        EXPECT_EQ(encoded.header("content-type"), QByteArray(c.expectedContentType));
    }
}

TEST(HttpRequest, EmptyUrlParametersLeaveUrlAndBodyAlone) {
    // POST is in the list because it would otherwise get a form body and its Content-Type; without
    // parameters it gets neither, and the GET URL gains no trailing question mark.
    for (HttpMethod method : {HttpMethod::get, HttpMethod::delete_, HttpMethod::post}) {
        HttpRequest request;
        request.method = method;
        request.url = QUrl("https://h/mv/users/me/access_tokens/abc");
        const EncodedRequest encoded = request.encoded();
        EXPECT_EQ(encoded.url.toEncoded(), "https://h/mv/users/me/access_tokens/abc");
        EXPECT_FALSE(encoded.hasBody);
        EXPECT_TRUE(encoded.headers.isEmpty());
    }
}

TEST(HttpRequest, JsonEncodingAlwaysSendsTheObjectAsBody) {
    // GET and DELETE are here because under URL encoding they would have no body; with JSON
    // encoding the method makes no difference.
    for (HttpMethod method : {HttpMethod::get, HttpMethod::put, HttpMethod::delete_}) {
        HttpRequest request;
        request.method = method;
        request.url = QUrl("https://h/mv/users/me");
        request.encoding = ParameterEncoding::json;
        request.parameters = {{"machine_name", "M"}, {"features_ids", {1, 8}}, {"lat", 1.5}};
        const EncodedRequest encoded = request.encoded();
        EXPECT_EQ(encoded.url.toEncoded(), "https://h/mv/users/me");
        EXPECT_TRUE(encoded.hasBody);
        // The object is written compactly with sorted keys, so features_ids comes first although
        // machine_name was given first.
        EXPECT_EQ(encoded.body, R"({"features_ids":[1,8],"lat":1.5,"machine_name":"M"})");
        EXPECT_EQ(encoded.header("Content-Type"), "application/json");
    }
    // Without parameters the body is still an empty object, neither null nor nothing.
    HttpRequest empty;
    empty.encoding = ParameterEncoding::json;
    EXPECT_EQ(empty.encoded().body, "{}");
}

TEST(HttpRequest, RawBodyGoesAsItStandsWithTheParametersInTheQuery) {
    // The length is given because the first byte is NUL, at which a plain C string would end. The
    // nine bytes are NUL, 0xff, a space and the six letters.
    const QByteArray bytes("\0\xff binary", 9);
    for (ParameterEncoding encoding : {ParameterEncoding::url, ParameterEncoding::json}) {
        HttpRequest request;
        request.method = HttpMethod::post;
        request.url = QUrl("https://h/api/v2/uploads.json");
        request.encoding = encoding;
        request.parameters = {{"filename", "a b.txt"}};
        request.headers = {{"Content-Type", "application/binary"}};
        request.rawBody = bytes;
        const EncodedRequest encoded = request.encoded();
        EXPECT_EQ(encoded.url.toEncoded(), "https://h/api/v2/uploads.json?filename=a%20b.txt");
        EXPECT_TRUE(encoded.hasBody);
        EXPECT_EQ(encoded.body, bytes);
        // The caller's header is the only one: JSON encoding adds no type of its own when a raw
        // body is set.
        EXPECT_EQ(encoded.headers.size(), 1);
        EXPECT_EQ(encoded.header("Content-Type"), "application/binary");
    }
}

TEST(HttpRequest, CurlCommandRepeatsMethodHeadersBodyAndUrl) {
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = QUrl("https://h/mv/oauth/access_token");
    request.encoding = ParameterEncoding::json;
    request.headers = {{"Accept", "application/json"}, {"Authorization", "OBFUSCATED"}};
    // The quote in the value is escaped twice. JSON turns a"b into a\"b, and the double-quoted
    // shell argument then needs a backslash before both the backslash and the quote, giving
    // a\\\"b.
    request.parameters = {{"x_auth_username", "a\"b"}};
    EXPECT_EQ(request.encoded().curlCommand(),
              "$ curl -v \\\n\t-X POST \\\n\t-H \"Accept: application/json\" \\\n\t"
              "-H \"Authorization: OBFUSCATED\" \\\n\t-H \"Content-Type: application/json\" "
              "\\\n\t-d \"{\\\"x_auth_username\\\":\\\"a\\\\\\\"b\\\"}\" \\\n\t"
              "\"https://h/mv/oauth/access_token\"");
}

TEST(HttpRequest, CurlCommandWithholdsWhatTheRequestGoesWithout) {
    HttpRequest request;
    request.method = HttpMethod::delete_;
    request.url = QUrl("https://h/mv/users/me/access_tokens/t");
    request.headers = {{"Authorization", "OBFUSCATED"}};
    // curl sends an Accept header of its own unless told not to; -H with a name and nothing after
    // the colon removes it. With no body there is no -d either.
    request.withheldHeaders = {"Accept"};
    EXPECT_EQ(request.encoded().curlCommand(),
              "$ curl -v \\\n\t-X DELETE \\\n\t-H \"Authorization: OBFUSCATED\" \\\n\t"
              "-H \"Accept:\" \\\n\t\"https://h/mv/users/me/access_tokens/t\"");
}
