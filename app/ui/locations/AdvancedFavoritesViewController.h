#pragma once

#include "app/ui/locations/LocationListViewController.h"

// The stored favourites in sections: private IP, general, downloading, streaming. Never
// sorted: each section keeps the order the settings hand out.
class AdvancedFavoritesViewController final : public LocationListViewController {
    Q_OBJECT

public:
    explicit AdvancedFavoritesViewController(ScreenModels models, LocationCatalogue *catalogue,
                                             QWidget *parent = nullptr);

    void refreshItems() override;
    void updateTable(const std::optional<QString> &filter) override;
    void appendSection(const LocationEntries &locations, LocationCategory category,
                       const std::optional<QString> &filter);
    // Forgets the favourite of that row, then rebuilds.
    void removeTableRow(int row) override;
    // With no favourite stored, how to add one.
    QString emptyListText() const override;

private:
    LocationEntries m_privateLocations;
    LocationEntries m_generalLocations;
    LocationEntries m_downloadingLocations;
    LocationEntries m_streamingLocations;
};
