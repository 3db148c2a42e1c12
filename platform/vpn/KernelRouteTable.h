#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

// Runs `work` on a thread of its own inside the network namespace named `networkNamespace` (as
// `ip netns` knows it), or at once on this thread when the name is empty: a socket made there
// stays in that namespace. False with the reason when the namespace can't be entered.
bool runInNetworkNamespace(const QString &networkNamespace, const std::function<void()> &work,
                           QString *error = nullptr);

// One of the kernel's routing tables as any user may see it over rtnetlink: its routes now,
// and a word whenever one of them goes. Reading needs no privilege, and the kernel tells of
// a change on its own, so watching costs nothing while nothing changes.
class KernelRouteTable final {
public:
    // `networkNamespace`: the name (as `ip netns` knows it) of the network namespace whose
    // table is meant; empty: the process's own. Another one needs the right to enter it.
    KernelRouteTable(int table, QString networkNamespace = {});
    ~KernelRouteTable();
    KernelRouteTable(const KernelRouteTable &) = delete;
    KernelRouteTable &operator=(const KernelRouteTable &) = delete;

    int table() const { return m_table; }
    // The destinations of the table's routes, both families, as "address/length" in
    // QHostAddress's notation; nothing with the reason when the kernel can't be asked.
    std::optional<QSet<QString>> destinations(QString *error = nullptr) const;

    // `removed` runs on the main thread, once for each burst of the kernel's news, when a
    // route of the table went. Replaces an earlier one; false with the reason when the
    // kernel's news can't be had.
    bool watch(std::function<void()> removed, QString *error = nullptr);
    void stopWatching();
    bool isWatching() const { return m_notifier != nullptr; }

private:
    void readNews();

    const int m_table;
    const QString m_namespace;
    int m_newsFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_removed;
    bool m_reportQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
