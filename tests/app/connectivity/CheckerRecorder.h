/*
 * Turns the callbacks of a check into short text lines, so that a test can compare a whole run
 * with one list. Starts, step outcomes and ends are appended to the events in call order; an end
 * also fills the list of ends, which the tests poll to learn that a run is over. Nothing is
 * cleared between runs, so a test assigns a fresh recorder before the next one.
 */
#pragma once

#include "app/core/connectivity/ConnectionChecker.h"

#include <optional>
#include <string>
#include <vector>

// The delegate of a check as a list of what it heard: "start api", "api: success", "end: ...".
struct CheckerRecorder final : ConnectionCheckerDelegate {
    void onCheckStart(ConnectionCheckerStep step) override {
        events.push_back("start " + name(step));
    }
    void onCheckComplete(ConnectionCheckerStep step, ConnectionCheckerResult result) override {
        events.push_back(name(step) + ": " + rawValue(result).toStdString());
    }
    void onCheckEnd(ConnectionCheckerResult result) override {
        events.push_back("end: " + rawValue(result).toStdString());
        ends.push_back(result);
    }

    static std::string name(ConnectionCheckerStep step) {
        static const char *const names[] = {"reachability", "internet", "api",
                                            "dns",          "fallback", "port"};
        // Raw step values begin at 1, so 1 takes index 0 and 6 takes index 5; the names must stay
        // in the order of those values.
        return names[rawValue(step) - 1];
    }

    // The outcomes in order, without the starts.
    std::vector<std::string> outcomes() const {
        std::vector<std::string> result;
        for (const auto &event : events) {
            // A match at position 0 is a prefix match, so only lines that begin with "start " are
            // dropped.
            if (event.rfind("start ", 0) != 0) result.push_back(event);
        }
        return result;
    }

    std::vector<std::string> events;
    std::vector<ConnectionCheckerResult> ends;
};
