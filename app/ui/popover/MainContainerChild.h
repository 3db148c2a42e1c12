#pragma once

class MainContainerViewController;

// A screen that calls back into the popover's container.
class MainContainerChild {
public:
    virtual ~MainContainerChild() = default;

    MainContainerViewController *mainContainer() const { return m_mainContainer; }
    void setMainContainer(MainContainerViewController *container) { m_mainContainer = container; }

private:
    MainContainerViewController *m_mainContainer = nullptr;
};
