#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

// JSON that comes from outside the program (a reply of the service or of another host, a
// file), made a document only within limits: a text whose arrays and objects nest deeper than
// `maxDepth`, or that holds more than `maxValues` values, is refused before anything is built
// from it. No reply of the program's peers comes near either, and a document costs many times
// its text: a 30 MiB "[[[[…" would take gigabytes, and so would "[{},{},…". Nothing here throws.
class OutsideJson final {
public:
    static constexpr std::size_t maxDepth = 64;
    static constexpr std::size_t maxValues = 1'000'000;

    enum class Fault { notJson, tooDeep, tooManyValues };

    struct Parsed {
        std::optional<nlohmann::json> document;
        std::optional<Fault> fault;

        explicit operator bool() const { return document.has_value(); }
        // Why there is no document, in the program's own words (never a piece of the text).
        QString faultText() const { return fault ? describe(*fault) : QString(); }
    };

    OutsideJson() = delete;

    static Parsed parse(const QByteArray &text);
    static QString describe(Fault fault);
    // The document, when the text makes one within the limits; otherwise an empty one
    // (discarded), as nlohmann's parse gives for a text that is no JSON.
    static nlohmann::json document(const QByteArray &text);
};
