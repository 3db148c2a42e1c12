/*
 * Decodes a registered device from two levels of JSON: its own fields, then the application's from
 * the nested "consumer" object.
 */
#include "api/model/Device.h"

#include "api/model/KeyedDecodingContainer.h"
#include "api/model/NumberText.h"
#include "api/model/ServiceDate.h"

Device Device::decode(const KeyedDecodingContainer &container) {
    Device device;
    // The view points into a temporary text that lives until the end of this statement, long
    // enough for the parse.
    const auto id = NumberText::wholeNumber(QStringView(container.requiredText("id")));
    // The dereference below relies on throwError not returning.
    if (!id) container.throwError("id", JsonDecodeError::IntParsingFailed);
    device.id = *id;
    device.token = container.requiredText("token");
    device.deviceName = container.optionalText("machine_name");
    if (const auto created = container.optionalText("created")) {
        // The service writes this timestamp like all its others, on the 24-hour clock.
        device.created = ServiceDate::parse(created->toStdString());
    }
    const KeyedDecodingContainer consumer = container.requiredContainer("consumer");
    device.name = consumer.optionalText("name");
    device.type = deviceTypeFrom(consumer.requiredText("device_type"));
    return device;
}
