#pragma once

#include "app/ui/locations/LocationListViewController.h"

class QPushButton;

// The servers of one country, the country pinned above them, with a way back to the countries.
class AdvancedServerSelectionViewController final : public LocationListViewController {
    Q_OBJECT

public:
    explicit AdvancedServerSelectionViewController(ScreenModels models,
                                                   LocationCatalogue *catalogue,
                                                   QWidget *parent = nullptr);

    const std::shared_ptr<CountryItem> &country() const { return m_country; }
    const LocationEntries &allServers() const { return locationIndex().entries(); }
    QPushButton *backButton() const { return m_backButton; }

    void refreshItems() override;
    void updateTable(const std::optional<QString> &filter) override;
    // A country row pins that country and fetches its servers; anything else changes nothing.
    void setData(const QVariant &object) override;
    void backAction();
    void serversDidLoad(const std::optional<LocationEntries> &servers,
                        const std::optional<ApiError> &error);

private:
    std::shared_ptr<CountryItem> m_country;
    QPushButton *m_backButton = nullptr;
};
