/*
 * Polls for test progress and queues pending requests through hooks, and reads the documents that
 * come back. runStatusLoop fetches the request and report documents and passes them to reader
 * hooks such as parseRequests and parseReports. Reports are filed under their request id, with
 * their keys in the RequestKeyStore, while request fields and status go to a sink. Both readers
 * tell fields from the entries around them by element depth. runQueueLoop works at the front of
 * the pending list and removes one request per pass.
 */
#include "gui/xml/StatusDocuments.h"

#include "gui/xml/XmlText.h"

#include <common/XmlText.h>

#include <algorithm>

namespace ZorbixGui
{

// Setting a known name changes its value in place: setting a, b and then a again leaves the order
// a, b. The order matters to operator== and to the written XML.
void TextAttributes::set(const std::string& name, const std::string& value)
{
    for (auto& item : m_items)
    {
        if (item.first == name)
        {
            item.second = value;
            return;
        }
    }
    m_items.emplace_back(name, value);
}

std::optional<std::string> TextAttributes::get(const std::string& name) const
{
    for (const auto& item : m_items)
    {
        if (item.first == name)
        {
            return item.second;
        }
    }
    return std::nullopt;
}

std::string attributesToXML(const std::string& tag, const TextAttributes& attributes)
{
    std::string out = "<" + tag + ">";
    for (const auto& item : attributes.items())
    {
        // Names are written as they are, so they must be valid element names.
        out += "<" + item.first + ">" + VornDiags::Common::encodeXmlText(item.second) + "</" +
               item.first + ">";
    }
    return out + "</" + tag + ">";
}

int adaptiveSleepMillis(int runningTests)
{
    if (runningTests <= 0)
    {
        return 1500;
    }
    // The integer division makes steps: 9 tests give 1500, 25 give 2000, and 60 or more give 3000.
    // The long long keeps the product from overflowing at very large counts.
    long long wait = 1500LL + 250LL * (runningTests / 10);
    return static_cast<int>(std::min(wait, 3000LL));
}

void RequestKeyStore::append(const std::string& id, const std::string& key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_keys[id].push_back(key);
}

bool RequestKeyStore::empty() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_keys.empty();
}

size_t RequestKeyStore::size() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_keys.size();
}

std::optional<std::vector<std::string>> RequestKeyStore::keys(const std::string& id) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_keys.find(id);
    if (it == m_keys.end())
    {
        return std::nullopt;
    }
    // Returned as a copy, so the caller can go through the keys after the lock is released while
    // other threads append.
    return it->second;
}

void RequestKeyStore::remove(const std::string& id)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_keys.erase(id);
}

std::vector<std::string> RequestKeyStore::ids() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The ids come in the map's string order, "10" before "9", not in order of arrival.
    std::vector<std::string> out;
    for (const auto& e : m_keys)
    {
        out.push_back(e.first);
    }
    return out;
}

void parseRequests(const std::string& document, const RequestSink& sink,
                   const DebugPrinter& printer)
{
    if (document.empty())
    {
        return;
    }
    std::vector<std::string> elements;
    std::string currentValue;
    std::string ctrlid;
    XmlEvents events;
    events.start = [&](const std::string& name)
    {
        currentValue.clear();
        elements.push_back(name);
    };
    events.text = [&](const std::string& t) { currentValue += t; };
    events.end = [&](const std::string& name)
    {
        elements.pop_back();
        // After the pop, a field has two elements still open: the outermost one and its request.
        // Text of deeper elements is dropped.
        if (elements.size() == 2)
        {
            // The first _Key names the request, so it must come before the fields meant for it. A
            // second _Key in the same request is passed on as an ordinary field.
            if (ctrlid.empty() && sameName(name, "_Key"))
            {
                ctrlid = trimBlanks(currentValue);
            }
            else if (sink.setAttribute)
            {
                sink.setAttribute(ctrlid, name, trimBlanks(currentValue));
            }
        }
        else if (sameName(name, "request"))
        {
            debugPrint(printer, DebugLevel::DIAG_INFORMATION,
                       "RequestParser::endElement() m_id = " + ctrlid);
            // The status is updated at the end of the request, when its fields have been handed
            // over. Without an isDone hook a request counts as not done.
            bool done = sink.isDone && sink.isDone(ctrlid);
            if (!done && sink.updateStatus)
            {
                sink.updateStatus(ctrlid);
            }
            // The empty id makes the next request's _Key be taken as its id.
            ctrlid.clear();
        }
        currentValue.clear();
    };
    readXmlEvents(document, events);
}

namespace
{
// The report key: the "_Key" text after its last "_".
std::string reportKeyOf(const std::string& fullKey)
{
    // "12_ab_7" gives "7", text without an underscore is returned whole, and a trailing underscore
    // gives an empty key.
    size_t underscore = fullKey.rfind('_');
    return underscore == std::string::npos ? fullKey : fullKey.substr(underscore + 1);
}
} // namespace

void parseReports(const std::string& document, RequestKeyStore& keys, const ReportStore& store,
                  const DebugPrinter& printer)
{
    if (document.empty())
    {
        return;
    }
    std::vector<std::string> elements;
    std::string currentValue;
    std::optional<TextAttributes> report;
    XmlEvents events;
    events.start = [&](const std::string& name)
    {
        currentValue.clear();
        elements.push_back(name);
    };
    events.text = [&](const std::string& t) { currentValue += t; };
    events.end = [&](const std::string& name)
    {
        elements.pop_back();
        if (elements.size() == 2)
        {
            if (sameName(name, "_Key"))
            {
                // A _Key begins a fresh report, so fields of the one before do not carry over, and
                // is then stored as its first field.
                report = TextAttributes();
            }
            if (!report)
            {
                // Before the first _Key there is no report to hold a field. The error ends the
                // reading and is logged by the catch around readXmlEvents.
                throw XmlReadError("report field " + name + " before the report's _Key");
            }
            report->set(name, trimBlanks(currentValue));
        }
        else if (sameName(name, "report") && report)
        {
            std::string id = report->value("requestKey");
            std::string key = reportKeyOf(report->value("_Key"));
            // A report that cannot be stored is logged here, and the reading goes on with the next
            // one.
            try
            {
                debugPrint(printer, DebugLevel::DIAG_INFORMATION,
                           "ReportParser::endElement() Id= " + id + " _Key = " + key);
                keys.append(id, key);
                store(id, key, *report);
            }
            catch (const std::exception& e)
            {
                debugPrint(printer, DebugLevel::DIAG_ERROR, "Caught Exception in ReportParser()");
                debugPrint(printer, DebugLevel::DIAG_ERROR,
                           "ReportParser::endElement() Id= " + id + " _Key = " + key +
                               " from this.m_main.getReport(id).setAttribute(key, "
                               "this.m_report);");
                debugPrint(printer, DebugLevel::DIAG_INFORMATION, e.what());
            }
        }
        currentValue.clear();
    };
    try
    {
        readXmlEvents(document, events);
    }
    catch (const std::exception& e)
    {
        debugPrint(printer, DebugLevel::DIAG_ERROR,
                   "Caught Exception in ReportParser from reader.parse()");
        debugPrint(printer, DebugLevel::DIAG_INFORMATION, e.what());
    }
}

void runStatusLoop(const StatusLoopHooks& hooks, const DebugPrinter& printer)
{
    while (hooks.isTestStillRunning())
    {
        try
        {
            // Waiting first keeps rounds that fail at once from spinning. With fewer than ten
            // tests running, a full round waits 1500 + 1500 + 250 = 3250 ms.
            hooks.sleep(adaptiveSleepMillis(hooks.runningTestCount()));
            std::string requestDoc = hooks.getRequestObjects();
            hooks.sleep(adaptiveSleepMillis(hooks.runningTestCount()));
            std::string reportDoc = hooks.getReportObjects();
            if (!reportDoc.empty())
            {
                debugPrint(printer, DebugLevel::DIAG_INFORMATION, reportDoc);
                // Reports are fetched after the requests but read before them, so the reports
                // fetched since a request's state was taken are handled before that state is.
                hooks.readReports(reportDoc);
            }
            hooks.sleep(250);
            if (!requestDoc.empty())
            {
                debugPrint(printer, DebugLevel::DIAG_INFORMATION, requestDoc);
                hooks.readRequests(requestDoc);
            }
            if (hooks.haveKeysToShow())
            {
                hooks.updateResult();
            }
        }
        catch (const std::exception& e)
        {
            // A failed round is logged and the loop goes on. An exception from isTestStillRunning
            // is thrown outside the try and leaves the loop.
            debugPrint(printer, DebugLevel::DIAG_ERROR,
                       "Caught Exception in UpdateStatusThread: Request(String testKey, String "
                       "deviceKey)");
            debugPrint(printer, DebugLevel::DIAG_ERROR, e.what());
        }
    }
}

QueueOutcome runQueueLoop(const QueueLoopHooks& hooks, const DebugPrinter& printer)
{
    QueueOutcome outcome;
    // Taken once, because the list shrinks with every pass. With nothing pending, doneQueueing is
    // still called.
    const int total = hooks.pendingCount();
    // Must come before the first accepted call, or the new job group would empty the entries just
    // made.
    hooks.startJobGroupIfIdle();
    for (int i = 0; i < total; ++i)
    {
        hooks.sleep(250);
        // Asked after the wait and before each request. Requests accepted earlier stay accepted,
        // and doneQueueing is not called.
        if (hooks.cancelled())
        {
            hooks.removeAllPending();
            outcome.cancelled = true;
            return outcome;
        }
        hooks.updateProgress(i + 1, total);
        if (!hooks.firstPendingHasKey())
        {
            // The logged position leaves out refused requests: at i = 3 with one refusal it is 2.
            const int position = i - outcome.refused;
            debugPrint(printer, DebugLevel::DIAG_INFORMATION,
                       "QueueThread::run() queueing request " + std::to_string(position));
            const int id = hooks.queueFirstPending();
            if (id <= 0)
            {
                debugPrint(printer, DebugLevel::DIAG_ERROR,
                           "QueueThread::run() queueing request Failed reqID= " +
                               std::to_string(position) + " result = " + std::to_string(id));
                hooks.refused();
                ++outcome.refused;
            }
            else
            {
                hooks.accepted(id);
                ++outcome.accepted;
            }
        }
        // Comes last because the hooks above work on the first pending request. One that already
        // has a key is dropped here without counting as accepted or refused.
        hooks.removeFirstPending();
    }
    hooks.doneQueueing();
    return outcome;
}

} // namespace ZorbixGui
