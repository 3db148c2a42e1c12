#pragma once

#include "api/model/ServerProfile.h"
#include "app/ui/locations/LocationListViewController.h"

// A list of the service's countries for one profile: all servers, downloading or streaming.
// It fetches on every refresh and keeps its last good answer.
class CountryListViewController : public LocationListViewController {
    Q_OBJECT

public:
    const LocationEntries &allCountries() const { return locationIndex().entries(); }

    void refreshItems() override;
    void updateTable(const std::optional<QString> &filter) override;
    // The catalogue's answer, as the fetch hands it on.
    void countriesDidLoad(const std::optional<LocationEntries> &countries,
                          const std::optional<ApiError> &error);

protected:
    CountryListViewController(ContextItemIdentifier context, LocationCategory category,
                              ServerProfile profile, bool withDetail, ScreenModels models,
                              LocationCatalogue *catalogue, QWidget *parent);

private:
    ServerProfile m_profile;
};

// "All servers": every country; its chevron opens the country's servers.
class AdvancedCountrySelectionViewController final : public CountryListViewController {
    Q_OBJECT

public:
    explicit AdvancedCountrySelectionViewController(ScreenModels models,
                                                    LocationCatalogue *catalogue,
                                                    QWidget *parent = nullptr);
    void showDetailAction(int row) override;
};

class AdvancedDownloadingViewController final : public CountryListViewController {
    Q_OBJECT

public:
    explicit AdvancedDownloadingViewController(ScreenModels models, LocationCatalogue *catalogue,
                                               QWidget *parent = nullptr);
};

// Each entry is a streaming service in a country; the service's order is kept.
class AdvancedStreamingViewController final : public CountryListViewController {
    Q_OBJECT

public:
    explicit AdvancedStreamingViewController(ScreenModels models, LocationCatalogue *catalogue,
                                             QWidget *parent = nullptr);
};
