/*
 * Reads a token and its secret under one of two key sets, chosen by the decoder's version and not
 * by the keys present.
 */
#include "api/model/OAuthToken.h"

#include "api/model/ApiJsonDecoder.h"
#include "api/model/KeyedDecodingContainer.h"

OAuthToken OAuthToken::decode(const KeyedDecodingContainer &container) {
    OAuthToken token;
    if (ApiJsonDecoder::readsVersion2Keys(container.decoder())) {
        token.id = container.requiredText("id");
        token.token = container.requiredText("token");
        token.secret = container.requiredText("tokenSecret");
        return token;
    }
    // The id stays none on this path.
    token.token = container.requiredText("oauth_token");
    token.secret = container.requiredText("oauth_token_secret");
    return token;
}
