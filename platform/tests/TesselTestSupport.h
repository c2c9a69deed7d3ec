// Helpers shared by the controller's tests: an in-memory machine and a controller over it.
#ifndef TESSEL_TESTS_SUPPORT_H
#define TESSEL_TESTS_SUPPORT_H

#include "tessel/Simulation.h"
#include "tessel/Tessel.h"

#include "Eventually.h"
#include "MachineBuilders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace TesselTest
{

namespace Sim = VornDiags::Tessel::Simulation;
using VornDiags::Tessel::DiagnosticController;

using TestSupport::eventually;

using TestSupport::package;
using TestSupport::test;

// A controller initialised on a machine, deleted (and the seam reset) at the end.
class ControllerFixture : public ::testing::Test
{
protected:
    // Also runs when a test never called start: m_c is then still null and the delete does
    // nothing.
    void TearDown() override
    {
        delete m_c;
        m_c = nullptr;
        Sim::reset();
    }

    // The machine and its time scale are in place before the controller is obtained and
    // initialised. A failed ASSERT_EQ returns from start only, so the test body that called it
    // still goes on.
    void start(const Sim::Machine& m, double timeScale = 100)
    {
        Sim::install(m);
        Sim::setTimeScale(timeScale);
        m_c = DiagnosticController::getInstance();
        ASSERT_EQ(m_c->initialize("tessel.cfg"), 0);
    }

    struct Status
    {
        // A field the request leaves unwritten reads as -1.
        int status = -1;
        int passes = -1;
        int requested = -1;
        bool stress = false;
    };
    // Uses EXPECT_EQ because gtest's fatal assertions need a function returning void; a failed
    // query is recorded and the Status is still returned.
    Status status(unsigned int id)
    {
        Status s;
        EXPECT_EQ(m_c->getRequestStatus(id, s.status, s.passes, s.requested, s.stress), 0);
        return s;
    }
    // Each evaluation goes through status(), so one failed query fails the test even if the wanted
    // status comes later.
    bool waitStatus(unsigned int id, int wanted)
    {
        return eventually([&] { return status(id).status == wanted; });
    }

    unsigned int queue(int package, unsigned int device, int testId,
                       const VornDiags::Diag::DiagnosticSettings& settings, bool halt = false)
    {
        // queueTest gets a pointer to this copy, so the caller's const settings can't be changed.
        VornDiags::Diag::DiagnosticSettings copy = settings;
        // Stays 0 unless queueTest sets it.
        unsigned int id = 0;
        m_c->queueTest(package, device, {testId}, &copy, halt, id);
        return id;
    }

    DiagnosticController* m_c = nullptr;
};

// A list left null gives an empty vector.
inline std::vector<std::unique_ptr<VornDiags::Diag::DiagnosticResult>>
takeResults(DiagnosticController* c, int registration)
{
    std::vector<VornDiags::Diag::DiagnosticResult*>* list = nullptr;
    c->getDiagnosticResults(registration, list);
    std::vector<std::unique_ptr<VornDiags::Diag::DiagnosticResult>> out;
    if (list != nullptr)
        for (auto* r : *list)
            out.emplace_back(r);
    // Frees only the vector; its elements now belong to out.
    delete list;
    return out;
}

// Takes ownership of the events as takeResults does of the results.
inline std::vector<std::unique_ptr<VornDiags::Diag::DiagnosticEvent>>
takeEvents(DiagnosticController* c, int registration)
{
    std::vector<VornDiags::Diag::DiagnosticEvent*>* list = nullptr;
    c->getDiagnosticEvents(registration, list);
    std::vector<std::unique_ptr<VornDiags::Diag::DiagnosticEvent>> out;
    if (list != nullptr)
        for (auto* e : *list)
            out.emplace_back(e);
    delete list;
    return out;
}

} // namespace TesselTest

#endif
