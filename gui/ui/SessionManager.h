// What the program knows about the test requests of this process: pending and queued
// requests, their report collections, their rows in the status table and the results
// tree, device and test details, the current job group and the completion counters.
// Every operation holds the one re-entrant session lock, so the display, queueing and
// status threads may call any of them at once.
#pragma once

#include "gui/bridge/Report.h"
#include "gui/bridge/Request.h"
#include "gui/xml/PendingRequestIndex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

// A row owned by a widget (status-table row, results-tree row); the session holds a
// reference and disposes it when its request is removed. Disposal happens on the display
// thread, where removals are made.
class SessionRow
{
public:
    virtual ~SessionRow() = default;
    virtual bool isDisposed() const = 0;
    virtual void dispose() = 0;
};

class SessionManager
{
public:
    using RequestPtr = std::shared_ptr<Request>;
    using CollectionPtr = std::shared_ptr<ReportCollection>;
    using RowPtr = std::shared_ptr<SessionRow>;
    // Slot 0: the request's top row; slot p: the row of pass p (empty until made).
    using ReportTreeEntry = std::vector<RowPtr>;
    using Details = std::map<std::string, std::string>;

    static SessionManager& getInstance();

    SessionManager() = default;
    virtual ~SessionManager() = default;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Counters.
    void incrementQueuedCount();
    void incrementCompletedCount();
    void incrementJobGroupCount();
    void clearJobGroupCount();
    int getJobGroupCount() const;
    int getQueuedCount() const;
    int getCompletedCount() const;
    // Completed fewer than queued.
    bool isTestStillRunning() const;
    // Queued minus completed.
    int getRunningTestCount() const;
    void setStartTime(std::int64_t milliseconds);
    std::int64_t getStartTime() const;

    // Pending requests.
    void addPendingRequest(const RequestPtr& request);
    // Whether the pending list holds a request equal to it (test and device key).
    bool hasRequestQueued(const Request& request) const;
    int getPendingReqSize() const;
    // The first pending request, which stays in the list; null when there is none.
    RequestPtr popPendingRequest() const;
    void removePendingRequest(int index);
    // Removes the first pending request whose device key "~" test key is pairKey; false
    // when there is none. Constant time, so clearing a selection stays linear.
    bool removePendingPair(const std::string& pairKey);
    void removeAllPendingRequest();
    std::vector<RequestPtr> getAllPendingRequests() const;

    // Queued requests and report collections.
    void addQueuedRequest(const std::string& id, const RequestPtr& request);
    RequestPtr getQueuedRequest(const std::string& id) const;
    std::vector<RequestPtr> getAllQueuedRequest() const;
    int getNumberOfQueuedRequests() const;
    void removeRequest(const std::string& id);
    void removeQueuedRequest(const std::string& id);
    // The queued request when the id belongs to the current job group.
    RequestPtr getCurrentQueuedRequest(const std::string& id) const;
    void addReport(const std::string& id, const CollectionPtr& collection);
    CollectionPtr getReport(const std::string& id) const;
    std::vector<CollectionPtr> getAllReport() const;
    void removeReport(const std::string& id);

    // Widgets of a request.
    void addStatusTblEntry(const std::string& id, const RowPtr& row);
    RowPtr getStatusTblEntry(const std::string& id) const;
    void removeStatusTblEntry(const std::string& id);
    void addReportTblEntry(const std::string& id, const ReportTreeEntry& entry);
    std::optional<ReportTreeEntry> getReportTblEntry(const std::string& id) const;
    // Sets one slot of a request's report-tree entry; false when the request has no entry
    // or the slot is out of range.
    bool setReportTblSlot(const std::string& id, std::size_t slot, const RowPtr& row);
    void removeReportTblEntry(const std::string& id);

    // Details.
    void addAdditionalDeviceEntries(const std::string& deviceKey, const Details& entries);
    std::optional<Details> getAdditionalDeviceEntries(const std::string& deviceKey) const;
    void addDetails(const std::string& key, const Details& details);
    std::optional<Details> getDetails(const std::string& key) const;

    // Job group.
    void addToCurrentJobGroupList(const std::string& id);
    void removePrevQueuedRequest();
    std::vector<std::string> getCurrentJobGroup() const;
    std::map<std::string, int> getJobGroupHashMap() const;
    void setJobGroupProgress(const std::string& id, int percent);
    void clearJobGroupHashMap();
    bool checkIfCurrentJobGroup(const std::string& id) const;

    // Removal: disposes the request's top row and status row (unless already disposed)
    // and forgets the request; the counters keep counting it. An empty id does nothing.
    void removeCompletedTestFromSession(const std::string& id);
    // Removes each collection whose "done" is "true", in array order.
    void removeAllCompletedTestFromSession(const std::vector<CollectionPtr>& collections);

private:
    static std::string pendingPairKey(const RequestPtr& request);

    mutable std::recursive_mutex m_mutex; // the session lock: guards every field below
    // In order, indexed by pair key: look-ups and removals by pair take constant time.
    PendingRequestIndex<RequestPtr> m_pendingRequests{&pendingPairKey};
    std::map<std::string, RequestPtr> m_requestMap;
    std::map<std::string, CollectionPtr> m_reportMap;
    std::map<std::string, RowPtr> m_statusTblEntries;
    std::map<std::string, ReportTreeEntry> m_reportTblEntries;
    std::map<std::string, Details> m_additionalDeviceEntries;
    std::map<std::string, Details> m_deviceTestEntries;
    std::vector<std::string> m_currentJobGroupList;
    std::map<std::string, int> m_jobGroupHashMap;
    int completedTests = 0;
    int queuedTests = 0;
    int m_noOfTests = 0;
    std::int64_t m_startTime = 0;
};

} // namespace ZorbixGui
