/*
 * Holds the session's state in memory: the pending list, maps from request id to request, report
 * and widget rows, the job group and the counters. Each public operation takes the same recursive
 * mutex, so one method can call another while holding it, as the removal methods do. Getters
 * return copies of containers or shared pointers; the objects pointed to remain shared with the
 * session. Moving a request from pending to queued takes several separate calls, and the lock is
 * released between them.
 */
#include "gui/ui/SessionManager.h"

#include <algorithm>

namespace ZorbixGui
{

SessionManager& SessionManager::getInstance()
{
    // Built on the first call; the language guarantees one initialisation even when several
    // threads arrive together.
    static SessionManager session;
    return session;
}

// This count only grows: no method lowers or resets it, and removing a request leaves it alone.
void SessionManager::incrementQueuedCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++queuedTests;
}

// Grows like the queued count; each completion should belong to a request counted there, or the
// running count goes wrong.
void SessionManager::incrementCompletedCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++completedTests;
}

void SessionManager::incrementJobGroupCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_noOfTests;
}

// Resets the number alone; the id list and the progress map of the job group have clearing methods
// of their own.
void SessionManager::clearJobGroupCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_noOfTests = 0;
}

// The lock is needed even to read one int, because another thread may be incrementing it.
int SessionManager::getJobGroupCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_noOfTests;
}

int SessionManager::getQueuedCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return queuedTests;
}

int SessionManager::getCompletedCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return completedTests;
}

bool SessionManager::isTestStillRunning() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Both counters are read under one lock and so belong together: 3 queued and 2 completed gives
    // true, 3 and 3 gives false.
    return completedTests < queuedTests;
}

// With 5 queued and 3 completed the result is 2. Calling the two getters in turn could mix values
// from different moments.
int SessionManager::getRunningTestCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return queuedTests - completedTests;
}

void SessionManager::setStartTime(std::int64_t milliseconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_startTime = milliseconds;
}

// Returns 0 until a start time has been set.
std::int64_t SessionManager::getStartTime() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_startTime;
}

// The key function of the pending index. A null request gets an empty key and a missing attribute
// counts as empty text; device "d1" with test "t2" gives "d1~t2". It must build keys the same way
// as hasRequestQueued, or look-ups would miss.
std::string SessionManager::pendingPairKey(const RequestPtr& request)
{
    if (!request)
        return std::string();
    return pairKeyOf(request->getAttribute("deviceKey").value_or(""),
                     request->getAttribute("testKey").value_or(""));
}

// Makes no duplicate check of its own; a caller that wants one asks hasRequestQueued first.
void SessionManager::addPendingRequest(const RequestPtr& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pendingRequests.add(request);
}

bool SessionManager::hasRequestQueued(const Request& request) const
{
    const auto device = request.getAttribute("deviceKey");
    const auto test = request.getAttribute("testKey");
    // A request lacking either key is reported as not queued, although the index would file it
    // under a key with an empty half.
    if (!device || !test)
        return false;
    // Locked only now, since the attributes read above belong to the argument and not to the
    // session.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pendingRequests.hasPair(pairKeyOf(*device, *test));
}

int SessionManager::getPendingReqSize() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_pendingRequests.size());
}

// Only looks at the head, despite its name; a caller that takes the request must also remove it,
// for example with removePendingRequest(0).
SessionManager::RequestPtr SessionManager::popPendingRequest() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pendingRequests.empty() ? nullptr : m_pendingRequests.front();
}

void SessionManager::removePendingRequest(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A negative index is ignored, because the cast would turn -1 into a huge position.
    if (index >= 0)
        m_pendingRequests.removeAt(static_cast<std::size_t>(index));
}

bool SessionManager::removePendingPair(const std::string& pairKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pendingRequests.removePair(pairKey);
}

void SessionManager::removeAllPendingRequest()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pendingRequests.clear();
}

// The list is a copy, so callers can walk it while the pending list changes.
std::vector<SessionManager::RequestPtr> SessionManager::getAllPendingRequests() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pendingRequests.all();
}

void SessionManager::addQueuedRequest(const std::string& id, const RequestPtr& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A second request under the same id replaces the first.
    m_requestMap[id] = request;
}

SessionManager::RequestPtr SessionManager::getQueuedRequest(const std::string& id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Uses find because operator[] would insert a null entry for an unknown id.
    const auto found = m_requestMap.find(id);
    return found == m_requestMap.end() ? nullptr : found->second;
}

// The result follows the map's order, sorted by id, not the order of queueing.
std::vector<SessionManager::RequestPtr> SessionManager::getAllQueuedRequest() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<RequestPtr> all;
    for (const auto& entry : m_requestMap)
        all.push_back(entry.second);
    return all;
}

int SessionManager::getNumberOfQueuedRequests() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_requestMap.size());
}

// Drops the request alone; its report and rows stay. An unknown id changes nothing.
void SessionManager::removeRequest(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_requestMap.erase(id);
}

void SessionManager::removeQueuedRequest(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_requestMap.erase(id);
}

// Null means either that the id is not in the current job group list or that its request is no
// longer in the map.
SessionManager::RequestPtr SessionManager::getCurrentQueuedRequest(const std::string& id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (std::find(m_currentJobGroupList.begin(), m_currentJobGroupList.end(), id) ==
        m_currentJobGroupList.end())
        return nullptr;
    // Locks the mutex a second time on this thread, which would not work if it were not recursive.
    return getQueuedRequest(id);
}

void SessionManager::addReport(const std::string& id, const CollectionPtr& collection)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_reportMap[id] = collection;
}

SessionManager::CollectionPtr SessionManager::getReport(const std::string& id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_reportMap.find(id);
    return found == m_reportMap.end() ? nullptr : found->second;
}

// Sorted by id, like the queued requests.
std::vector<SessionManager::CollectionPtr> SessionManager::getAllReport() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<CollectionPtr> all;
    for (const auto& entry : m_reportMap)
        all.push_back(entry.second);
    return all;
}

void SessionManager::removeReport(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_reportMap.erase(id);
}

void SessionManager::addStatusTblEntry(const std::string& id, const RowPtr& row)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_statusTblEntries[id] = row;
}

SessionManager::RowPtr SessionManager::getStatusTblEntry(const std::string& id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_statusTblEntries.find(id);
    return found == m_statusTblEntries.end() ? nullptr : found->second;
}

// Gives up the session's reference without disposing the row; removeCompletedTestFromSession is
// the method that disposes.
void SessionManager::removeStatusTblEntry(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_statusTblEntries.erase(id);
}

void SessionManager::addReportTblEntry(const std::string& id, const ReportTreeEntry& entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_reportTblEntries[id] = entry;
}

// The entry is a copy, so changing it does not reach the session; setReportTblSlot is the way to
// replace a row.
std::optional<SessionManager::ReportTreeEntry>
SessionManager::getReportTblEntry(const std::string& id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_reportTblEntries.find(id);
    if (found == m_reportTblEntries.end())
        return std::nullopt;
    return found->second;
}

bool SessionManager::setReportTblSlot(const std::string& id, std::size_t slot, const RowPtr& row)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_reportTblEntries.find(id);
    // The entry never grows here: with 3 slots, 0 to 2 are accepted and 3 gives false. It must
    // therefore get its full size in addReportTblEntry.
    if (found == m_reportTblEntries.end() || slot >= found->second.size())
        return false;
    // The row previously in the slot is released, not disposed.
    found->second[slot] = row;
    return true;
}

void SessionManager::removeReportTblEntry(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_reportTblEntries.erase(id);
}

void SessionManager::addAdditionalDeviceEntries(const std::string& deviceKey,
                                                const Details& entries)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_additionalDeviceEntries[deviceKey] = entries;
}

// An absent device gives nullopt, which differs from a device stored with an empty map.
std::optional<SessionManager::Details>
SessionManager::getAdditionalDeviceEntries(const std::string& deviceKey) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_additionalDeviceEntries.find(deviceKey);
    if (found == m_additionalDeviceEntries.end())
        return std::nullopt;
    return found->second;
}

void SessionManager::addDetails(const std::string& key, const Details& details)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_deviceTestEntries[key] = details;
}

std::optional<SessionManager::Details> SessionManager::getDetails(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_deviceTestEntries.find(key);
    if (found == m_deviceTestEntries.end())
        return std::nullopt;
    return found->second;
}

// Ids are kept in the order added, and one added twice appears twice.
void SessionManager::addToCurrentJobGroupList(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_currentJobGroupList.push_back(id);
}

// Clears the id list only. The requests stay in m_requestMap, so getQueuedRequest still finds them
// while getCurrentQueuedRequest returns null.
void SessionManager::removePrevQueuedRequest()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_currentJobGroupList.clear();
}

std::vector<std::string> SessionManager::getCurrentJobGroup() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_currentJobGroupList;
}

std::map<std::string, int> SessionManager::getJobGroupHashMap() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_jobGroupHashMap;
}

// The percentage is stored unchecked. The first call for an id also makes checkIfCurrentJobGroup
// true for it, even at 0.
void SessionManager::setJobGroupProgress(const std::string& id, int percent)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_jobGroupHashMap[id] = percent;
}

void SessionManager::clearJobGroupHashMap()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_jobGroupHashMap.clear();
}

// Decided by the progress map, whereas getCurrentQueuedRequest uses the id list; an id that is
// only in the list gives false here.
bool SessionManager::checkIfCurrentJobGroup(const std::string& id) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_jobGroupHashMap.count(id) != 0;
}

// Rows are disposed before the maps are erased, since erasing first would lose the references
// needed to reach them. The lock is held throughout, so other threads wait while dispose runs.
void SessionManager::removeCompletedTestFromSession(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (id.empty())
        return;
    const auto entry = m_reportTblEntries.find(id);
    // An entry may have no slots or a null top row, so both are checked first. Only slot 0 is
    // disposed here; the pass rows are merely released with the entry.
    if (entry != m_reportTblEntries.end() && !entry->second.empty() && entry->second[0] &&
        !entry->second[0]->isDisposed())
        entry->second[0]->dispose();
    const auto row = m_statusTblEntries.find(id);
    if (row != m_statusTblEntries.end() && row->second && !row->second->isDisposed())
        row->second->dispose();
    // Erasing an id that a map lacks does nothing, so a request with only some of these entries is
    // handled too. The job group list and the progress map keep the id.
    m_reportMap.erase(id);
    m_reportTblEntries.erase(id);
    m_requestMap.erase(id);
    m_statusTblEntries.erase(id);
    removeQueuedRequest(id);
}

void SessionManager::removeAllCompletedTestFromSession(
    const std::vector<CollectionPtr>& collections)
{
    // Held over the whole loop, so no other thread sees the session between two removals; each
    // inner call locks it again.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const CollectionPtr& collection : collections)
    {
        // Null collections and those whose "done" is missing or not exactly "true" are skipped. A
        // missing "_Key" becomes an empty id, which the removal ignores.
        if (collection && collection->getAttribute("done").value_or("") == "true")
            removeCompletedTestFromSession(collection->getAttribute("_Key").value_or(""));
    }
}

} // namespace ZorbixGui
