/*
 * Decodes a purchase, mixing lenient scalar reads with strict nested records.
 */
#include "api/model/Product.h"

#include "api/model/KeyedDecodingContainer.h"

Product Product::decode(const KeyedDecodingContainer &container) {
    Product product;
    product.id = container.decodeInt("id").value_or(0);
    // A failure in the name or plan ends the whole product, whereas an unreadable id merely became
    // 0.
    product.displayName = container.requiredNested<ProductName>("displayname_localization");
    product.plan = container.requiredNested<Plan>("plan");
    product.isRecurring = container.decodeBool("recurring");
    product.months = container.decodeInt("months");
    return product;
}
