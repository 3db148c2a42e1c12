#pragma once

// The controller's seams filled with the program's own services (analytics, attribution, the
// banner default, the browser, the feedback window's default), as the program runs the launch
// without its screens. Tests that run the launch as the program does start from these.
#include "app/banner/Banners.h"
#include "app/controller/AppSeams.h"
#include "app/feedback/FeedbackWindow.h"
#include "app/links/DefaultBrowser.h"
#include "app/tracking/InstallAttribution.h"
#include "app/tracking/UsageAnalytics.h"
#include "platform/defaults/UserDefaults.h"

#include <memory>

inline std::unique_ptr<AppSeams> makeProgramSeams(UserDefaults &defaults) {
    auto seams = std::make_unique<AppSeams>(defaults);
    seams->setAnalytics(std::make_unique<UsageAnalytics>(defaults));
    seams->setAttribution(std::make_unique<InstallAttribution>(defaults));
    seams->setBanners(std::make_unique<Banners>());
    seams->setBrowser(std::make_unique<DefaultBrowser>());
    seams->setFeedbackWindow(std::make_unique<FeedbackWindow>());
    return seams;
}
